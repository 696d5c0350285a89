// Requesters: the results of real button clicks and of the title bar's close button in their
// orders, the record and its window, and callees that remove the requester while its
// messages are being forwarded (run outside any pass, so that a freed record is seen).
#include <functional>
#include "exec/execbase.h"
#include "intuition/requester.h"
#include "intuition/titlebar.h"
#include "requester_fixture.h"

namespace {

using namespace inttest;

// Both receivers of a requester's results, the Owner window function and the Callback, end in
// Note, which appends to one static trail and then runs a hook the test may have set. One shared
// trail makes the order between the two sides comparable as a plain vector. Init and Open build
// the requester on the window that SetUp opened, AddButton gives it a gadget, and the test then
// clicks, sends a key or calls RequesterMessage itself. The trail is cleared right before that
// step, so that it holds the step's messages alone.
struct Said {
    std::string who;               // "owner" or "callback"
    uint32_t item, message;
    bool operator==(const Said &) const = default;
};

// Prints in hex, so that a failed comparison reads like the tables, as in owner:77:800e, and sets
// the caller's stream back to decimal.
std::ostream &operator<<(std::ostream &o, const Said &s)
{
    return o << s.who << ":" << std::hex << s.item << ":" << s.message << std::dec;
}

constexpr uint32_t kItem = 0x77;
constexpr uint32_t kResults = IDCMP_REQUESTER_OK | IDCMP_REQUESTER_CANCEL | IDCMP_REQUESTER_RETRY |
                              IDCMP_REQUESTER_ABORT | IDCMP_REQUESTER_PREVIEW | IDCMP_REQUESTER_TERMINATE;

class Requesters : public RequesterTest {
protected:
    // A return inside the base set-up leaves only that function, so a skip or fatal failure has to
    // be asked for again before a window is opened.
    void SetUp() override
    {
        RequesterTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        said.clear();
        datas.clear();
        oncallback = onowner = nullptr;
        owner = OpenOwner("Owner", {40, 40, 400, 300});
        ASSERT_NE(owner, nullptr);
        RunFrame();
    }
    // The hooks hold pointers from the finished test. They go before the base tear-down, so that a
    // message sent while it runs cannot call them.
    void TearDown() override
    {
        oncallback = onowner = nullptr;
        RequesterTest::TearDown();
    }

    // A window that hears the results only and notes them in the shared trail.
    static t_Window *OpenOwner(const char *name, T_RPOS r)
    {
        T_WINDOWOBJINIT init{};
        init.x = r.x, init.y = r.y, init.w = r.w, init.h = r.h;
        init.idcmp = kResults;
        init.message = Owner;
        return static_cast<t_Window *>(CreateObject(&CurrentWindowManager()->handler, const_cast<char *>(name), &init));
    }
    T_REQUESTER_INIT Init(uint16_t options, uint32_t mask, const char *name)
    {
        T_REQUESTER_INIT init{};
        init.owner = owner;
        init.x = 100, init.y = 100, init.w = 220, init.h = 120;
        init.flags = WF_TITLE | WF_CLOSE;
        init.item = kItem;
        init.name = name;
        init.data = &word;
        init.callback = Callback;
        init.mask = mask;
        init.options = options;
        return init;
    }
    T_REQUESTER *Open(uint16_t options = REQF_MODAL, uint32_t mask = kResults | IDCMP_KEY, const char *name = "Ask")
    {
        const T_REQUESTER_INIT init = Init(options, mask, name);
        return NewRequester(&init);
    }
    // The code decides what a click means: a REQ_ITEM_ code becomes a result, another is reported
    // as it is. Run a frame before pressing the button, because Press aims by its screen position.
    static t_gadget *AddButton(T_REQUESTER *r, const char *label, uint32_t code)
    {
        T_GADGETOBJECTINIT init{};
        init.type = GADGET_TYPE_BUTTON;
        init.x = 10, init.y = 10, init.base_width = 80, init.base_height = 20;
        init.item_code = code;
        return static_cast<t_gadget *>(CreateObject(&r->window->gadgets->handler, const_cast<char *>(label), &init));
    }
    // Compares addresses along the owner's child list and does not read through w, so it may be
    // asked about a window already freed. It needs a living owner and does not find a requester
    // opened with REQF_NOT_CHILD.
    bool IsOpen(const t_Window *w) const { return IsChildOf(owner, w); }

    t_Window *owner = nullptr;
    uint32_t word = 0;
    static inline std::vector<Said> said;
    static inline std::vector<void *> datas;
    static inline std::function<void(t_Window *, uint32_t)> oncallback, onowner;

private:
    // Notes the message before the hook runs, so it is in the trail even when the hook removes the
    // window. After the hook w may be gone, and nothing here touches it.
    static uint32_t Note(const char *who, const std::function<void(t_Window *, uint32_t)> &then, t_Window *w,
                         uint32_t item, uint32_t message, void *data)
    {
        said.push_back({who, item, message});
        datas.push_back(data);
        if (then) {
            then(w, message);
        }
        return 0;
    }
    static uint32_t Owner(t_Window *w, uint32_t item, uint32_t message, void *data)
    {
        return Note("owner", onowner, w, item, message, data);
    }
    static uint32_t Callback(t_Window *w, uint32_t item, uint32_t message, void *data)
    {
        return Note("callback", oncallback, w, item, message, data);
    }
};

TEST_F(Requesters, TheRecordAndItsWindowInFrontOfTheOwner)
{
    char name[] = "Ask";
    T_REQUESTER_INIT init = Init(REQF_MODAL, 0, name);
    // Set beforehand, so that the check below proves that opening clears it.
    owner->state |= WS_REQUESTER_CLOSED;
    T_REQUESTER *r = NewRequester(&init);
    ASSERT_NE(r, nullptr);
    name[0] = 'X';
    t_Window *w = r->window;
    EXPECT_STREQ(r->tag, "REQ");
    EXPECT_STREQ(w->node.name, "Ask") << "the window is named by the record's own copy";
    EXPECT_EQ(w->node.name, r->name.text);
    EXPECT_EQ(w->flags & (WF_IN_FRONT | WF_CHILD | WF_BORDER | WF_TITLE | WF_CLOSE),
              uint32_t(WF_IN_FRONT | WF_CHILD | WF_BORDER | WF_TITLE | WF_CLOSE));
    EXPECT_EQ(w->mask, 0x74u);
    EXPECT_EQ(w->message, RequesterMessage);
    EXPECT_EQ(w->appdata, r);
    EXPECT_EQ(GetRequester(w), r);
    EXPECT_EQ(w->iconbank, nullptr);
    EXPECT_NE(w->gadgets, nullptr);
    EXPECT_EQ(w->parent, owner);
    EXPECT_TRUE(IsOpen(w));
    EXPECT_EQ(r->owner, owner);
    EXPECT_EQ(r->item, kItem);
    EXPECT_NE(owner->state & WS_BUSY, 0u) << "modal";
    EXPECT_EQ(owner->state & WS_REQUESTER_CLOSED, 0u);
    CloseRequester(w);
    EXPECT_FALSE(IsOpen(w));
    EXPECT_EQ(owner->state & WS_BUSY, 0u);

    T_REQUESTER *top = Open(REQF_NOT_CHILD);
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->window->parent, nullptr);
    EXPECT_EQ(top->window->flags & WF_CHILD, 0u);
    EXPECT_EQ(IFindWindow("Ask"), top->window) << "top-level";
    EXPECT_EQ(owner->state & WS_BUSY, 0u) << "not modal";
    EXPECT_EQ(GetRequester(owner), nullptr);
    CloseRequester(top->window);

    // Options 0 asks for a child window, which has nowhere to go without an owner: the call gives
    // null and leaves an entry in the log.
    init.owner = nullptr;
    init.options = 0;
    EXPECT_EQ(NewRequester(&init), nullptr) << "a child needs an owner";
    EXPECT_TRUE(Logged("NewRequester"));
}

// Each row opens a modal requester with one button and clicks it (or its close button).
TEST_F(Requesters, ButtonsAndTheCloseButtonGiveTheirResultsInOrder)
{
    constexpr uint32_t kClose = 0;   // the title bar's close button in place of a gadget
    struct Case {
        uint32_t button;
        uint32_t mask;
        std::vector<Said> expect;
        bool closes;
        const char *why;
    };
    const uint32_t all = kResults | IDCMP_KEY;
    // OK, Retry and Abort go to the owner first, Cancel and preview to the callback first. A click
    // on OK is traced as 0x800e to the owner, 0x800e to the callback and, as the requester closes,
    // 0x8014 to the callback alone. Taking IDCMP_REQUESTER_TERMINATE out of the mask drops just
    // that third entry. The close button gives no result first, and there 0x8014 reaches both
    // sides.
    const Case cases[] = {
        {REQ_ITEM_OK, all, {{"owner", kItem, 0x800e}, {"callback", kItem, 0x800e}, {"callback", kItem, 0x8014}}, true,
         "OK: owner, callback, then terminate to the callback"},
        {REQ_ITEM_OK, all & ~IDCMP_REQUESTER_TERMINATE, {{"owner", kItem, 0x800e}, {"callback", kItem, 0x800e}}, true,
         "terminate only through the callback's mask"},
        {REQ_ITEM_CANCEL, all, {{"callback", kItem, 0x800f}, {"owner", kItem, 0x800f}, {"callback", kItem, 0x8014}}, true,
         "Cancel: callback first"},
        {REQ_ITEM_PREVIEW, all, {{"callback", kItem, 0x8012}, {"owner", kItem, 0x8012}}, false,
         "preview: callback, owner, and it stays open"},
        {REQ_ITEM_RETRY, all, {{"owner", kItem, 0x8010}, {"callback", kItem, 0x8010}, {"callback", kItem, 0x8014}}, true,
         "Retry: owner first"},
        {REQ_ITEM_ABORT, all, {{"owner", kItem, 0x8011}, {"callback", kItem, 0x8011}, {"callback", kItem, 0x8014}}, true,
         "Abort: owner first"},
        {0x8006, all, {{"callback", 0x8006, ACT_LMOUSE_UP}}, false, "another item reaches the callback unchanged"},
        {kClose, all, {{"callback", kItem, 0x8014}, {"owner", kItem, 0x8014}}, true,
         "the close button: terminate once to each side"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        T_REQUESTER *r = Open(REQF_MODAL, c.mask);
        ASSERT_NE(r, nullptr);
        t_Window *w = r->window;
        t_gadget *g = AddButton(r, "Button", c.button);
        RunFrame();
        said.clear();
        datas.clear();
        if (c.button == kClose) {
            auto *close = reinterpret_cast<t_TitleBar_Object *>(FindTitleBar(w)->objects.head);
            const int16_t x = int16_t(close->area.x + close->area.w / 2), y = int16_t(close->area.y + close->area.h / 2);
            MoveTo(x, y);
            Click(ACT_LMOUSE_DOWN, x, y);
            Click(ACT_LMOUSE_UP, x, y);
        } else {
            Press(g);
        }
        EXPECT_EQ(said, c.expect);
        // A failed EXPECT_EQ does not stop the test, so the loop is bounded by both lengths.
        for (size_t i = 0; i < datas.size() && i < c.expect.size(); i++) {
            // The OK row expects the address of word three times, the 0x8006 row the gadget. After
            // a close g is only compared, not read.
            EXPECT_EQ(datas[i], c.expect[i].item == kItem ? static_cast<void *>(&word) : static_cast<void *>(g))
                << "the data of results is the requester's, of other reports the gadget";
        }
        EXPECT_EQ(IsOpen(w), !c.closes);
        EXPECT_EQ((owner->state & WS_BUSY) == 0, c.closes) << "the owner is busy exactly while it is open";
        EXPECT_EQ((owner->state & WS_REQUESTER_CLOSED) != 0, c.button == REQ_ITEM_CANCEL);
        // The preview and 0x8006 rows leave the requester open, and the next row has to start with
        // an owner that is not busy.
        if (!c.closes) {
            CloseRequester(w);
        }
        owner->state &= ~WS_REQUESTER_CLOSED;
    }
}

TEST_F(Requesters, KeysAndMovesReachTheCallbackOnly)
{
    T_REQUESTER *r = Open();
    ASSERT_NE(r, nullptr);
    RunFrame();
    said.clear();
    Key('q', QUAL_CHAR | QUAL_CHAR_FIRST | QUAL_CHAR_LAST);
    // The default mask has IDCMP_KEY but nothing for moves, and the owner's idcmp has neither, so
    // the key is the only entry expected.
    IMoveWindow(r->window, 120, 110, 1);
    EXPECT_EQ(said, (std::vector<Said>{{"callback", 'q', ACT_KEY}})) << "the move is not in the callback's mask";
    CloseRequester(r->window);
}

// A callee removes the requester while its result is forwarded; driven outside any pass, so
// that a record read after its removal is a fault AddressSanitizer sees.
TEST_F(Requesters, ACalleeThatRemovesTheRequesterStopsTheForwarding)
{
    struct Case {
        uint32_t item, message;    // what the requester window hears
        bool byowner;              // else the callback removes it
        uint32_t on;               // the message on which it does
        bool close;                // CloseRequester, else RemoveWindow
        std::vector<Said> expect;
        const char *why;
    };
    // Each trail ends at the message on which the requester is removed. In the fourth row OK goes
    // to the owner, then to the callback, which removes the window, so the 0x8014 that normally
    // follows is absent.
    const Case cases[] = {
        {REQ_ITEM_CANCEL, ACT_LMOUSE_UP, false, 0x800f, true, {{"callback", kItem, 0x800f}},
         "the callback closes it on Cancel: the owner hears nothing"},
        {REQ_ITEM_CANCEL, ACT_LMOUSE_UP, false, 0x800f, false, {{"callback", kItem, 0x800f}},
         "the same with the window removed"},
        {REQ_ITEM_OK, ACT_LMOUSE_UP, true, 0x800e, true, {{"owner", kItem, 0x800e}},
         "the owner closes it on OK: the callback hears nothing"},
        {REQ_ITEM_OK, ACT_LMOUSE_UP, false, 0x800e, false, {{"owner", kItem, 0x800e}, {"callback", kItem, 0x800e}},
         "the callback removes it on OK: no terminate and no second close"},
        {0, ACT_TERMINATE, false, 0x8014, true, {{"callback", kItem, 0x8014}},
         "the callback closes it on terminate"},
        {'x', ACT_KEY, false, ACT_KEY, false, {{"callback", 'x', ACT_KEY}}, "a key whose callback removes it"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        T_REQUESTER *r = Open();
        ASSERT_NE(r, nullptr);
        t_Window *w = r->window;
        ISetActiveWindow(w);
        RunFrame();
        // Acts on the row's one message. Any other is merely noted and then shows as an extra
        // entry in the comparison.
        auto remove = [&c, w](t_Window *, uint32_t message) {
            if (message != c.on) {
                return;
            }
            if (c.close) {
                CloseRequester(w);
            } else {
                RemoveWindow(w);
            }
        };
        (c.byowner ? onowner : oncallback) = remove;
        said.clear();
        // Calls the message function directly instead of clicking. When it returns, record and
        // window are gone, so r is not used again and w only as an address.
        RequesterMessage(w, c.item, c.message, nullptr);
        // The hook still holds the removed window; left in place it could fire on the next row's
        // requester.
        onowner = oncallback = nullptr;
        EXPECT_EQ(said, c.expect);
        EXPECT_FALSE(IsOpen(w));
        EXPECT_EQ(owner->state & WS_BUSY, 0u) << "the record went with its window";
        EXPECT_EQ(IGetActiveWindow(), owner) << "the owner is active again";
    }
}

TEST_F(Requesters, TheRecordGoesWithItsWindowHoweverItGoes)
{
    T_REQUESTER *r = Open();
    ASSERT_NE(r, nullptr);
    CloseRequester(r->window);   // what the first window of a kind keeps for the next one
    const uint32_t before = AvailableMem(MEMTYPE_MAIN);
    r = Open();
    ASSERT_NE(r, nullptr);
    // Removes the bare window instead of calling CloseRequester: the record and the owner's busy
    // state must go the same way.
    RemoveWindow(r->window);
    EXPECT_EQ(owner->state & WS_BUSY, 0u);
    if (_ExecBase.execmemoff == 0) {
        EXPECT_EQ(AvailableMem(MEMTYPE_MAIN), before) << "record, name and handlers freed";
    }

    // The owner's removal closes its child requester with one terminate to the callback.
    r = Open();
    ASSERT_NE(r, nullptr);
    said.clear();
    // The requester is a child and goes with its parent. Only the callback is expected to hear of
    // it, although terminate is in the owner's idcmp.
    RemoveWindow(owner);
    EXPECT_EQ(said, (std::vector<Said>{{"callback", kItem, 0x8014}}));
    owner = nullptr;
}

// The requester has no parent, so removing the owner must leave it open and usable. With a living
// owner an OK click gives three entries; here the owner's 0x800e is missing and the callback's two
// remain. The final look-up is by name, since IsOpen would need the owner.
TEST_F(Requesters, ATopLevelRequesterOutlivesItsOwner)
{
    T_REQUESTER *r = Open(REQF_MODAL | REQF_NOT_CHILD);
    ASSERT_NE(r, nullptr);
    t_gadget *ok = AddButton(r, "OK", REQ_ITEM_OK);
    RemoveWindow(owner);
    owner = nullptr;
    RunFrame();
    said.clear();
    Press(ok);
    EXPECT_EQ(said, (std::vector<Said>{{"callback", kItem, 0x800e}, {"callback", kItem, 0x8014}}))
        << "the removed owner is not told";
    EXPECT_EQ(IFindWindow("Ask"), nullptr);
}

}  // namespace
