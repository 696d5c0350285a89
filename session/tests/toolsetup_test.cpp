// Tool set-ups: the ".icfg" file field by field in the three storage modes, the round trip
// of window places, maximised windows, detached menus and priorities, the save rules, the
// configuration block, and every damaged file refused.
#include <gtest/gtest.h>

#include <cstring>

#include "exec/byteorder.h"
#include "exec/execbase.h"
#include "exec/files.h"
#include "intuition/menu.h"
#include "session/tests/session_fixture.h"

namespace {

using namespace sessiontest;

constexpr uint32_t kFileCode = 100;     // the item code of the torn-off title

struct Config {
    uint32_t width;
    uint32_t colour;
};

class ToolSetups : public SessionTest {
protected:
    void SetUp() override
    {
        SessionTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        folder = UseSessionFolder();
    }
    // The set-up file as stored for the mode (the enciphered form for 1 and 2).
    fs::path FileOf(const char *name, uint32_t mode) const
    {
        return folder / (std::string(name) + (mode == 0 ? ".icfg" : ".icfg.crf"));
    }
    // Plain bytes become the mode's file, as the exec file layer stores it.
    void Store(const char *name, uint32_t mode, const std::string &bytes) const
    {
        const std::string path = inttest::Sys((folder / (std::string(name) + ".icfg")).string());
        SaveFile(path.c_str(), bytes.data(), uint32_t(bytes.size()), mode);
        ASSERT_EQ(_ExecBase.lastfileerror, RERR_NONE);
    }
    // A main window with a "File" title whose item holds a value, torn off at (350, 300).
    t_Window *OpenMainWithMenu(const char *name, T_RPOS at)
    {
        t_Window *w = Open(name, at, WF_MOVE | WF_RESIZE);
        EXPECT_NE(NewMenuHandler(w), nullptr);
        T_MENUOBJECTINIT rec{};
        rec.type = MENU_TITLE;
        rec.itemcode = kFileCode;
        rec.icon = NO_ICON;
        auto *title = static_cast<t_Menu *>(CreateObject(&w->menus->handler, const_cast<char *>("File"), &rec));
        rec.type = MENU_ITEM;
        rec.itemcode = 1;
        CreateObject(&w->menus->handler, const_cast<char *>("Open"), &rec);
        RecalcUserSize(w);
        file = title;
        return w;
    }
    static T_RPOS Pos(const t_Window *w) { return w->pos; }
    // A new set-up of the name holding the window as object `id`, saved.
    static T_TOOL_SETUP *SavedWith(const char *name, uint32_t configsize, t_Window *w, uint16_t id)
    {
        T_TOOL_SETUP *setup = CreateToolSetup(name, configsize, 0);
        EXPECT_NE(setup, nullptr);
        AddToolSetupObject(setup, w, TSK_WINDOW, id);
        EXPECT_NE(SaveResource(&setup->resource), 0u);
        return setup;
    }

    fs::path folder;
    t_Menu *file = nullptr;
};

bool Same(const T_RPOS &a, const T_RPOS &b)
{
    return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h;
}

uint32_t Word(int16_t v)
{
    return uint32_t(int32_t(v));
}

std::string Bytes(const uint8_t *p, size_t n)
{
    return std::string(reinterpret_cast<const char *>(p), n);
}

// One command as the file holds it.
std::string Command(uint16_t code, uint16_t kind, uint32_t a, uint32_t b, uint32_t v1, uint32_t v2)
{
    uint8_t c[20];
    PutLe16(c, code);
    PutLe16(c + 2, kind);
    PutLe32(c + 4, a);
    PutLe32(c + 8, b);
    PutLe32(c + 12, v1);
    PutLe32(c + 16, v2);
    return Bytes(c, sizeof(c));
}

// A maximised window with a torn-off menu and a kept-in-front window with a priority:
// the saved bytes follow the layout field by field, and opening the set-up again and
// replaying it restores each window, in every storage mode.
TEST_F(ToolSetups, RoundTripRestoresPlacesInEveryMode)
{
    for (uint32_t mode = 0; mode < 3; ++mode) {
        SCOPED_TRACE(mode);
        const std::string name = "Tool" + std::to_string(mode);
        t_Window *a = OpenMainWithMenu("Main", {30, 40, 200, 150});
        t_Window *b = Open("Side", {300, 50, 120, 80});
        DetachMenu(a, file, 350, 300);
        file->value = 0x12345;   // wider than a byte
        MaxiFFWindow(a, 1);
        b->node.pri = 5;
        b->flags |= WF_IN_FRONT;

        T_TOOL_SETUP *setup = CreateToolSetup(name.c_str(), sizeof(Config), mode);
        ASSERT_NE(setup, nullptr);
        const Config config{640, 0x00FF8000};
        ASSERT_TRUE(WriteToolConfig(setup, &config, sizeof(config)));
        AddToolSetupObject(setup, a, TSK_WINDOW, 1);
        AddToolSetupObject(setup, b, TSK_WINDOW, 2);
        const uint32_t aflags = a->flags, astate = a->state, bflags = b->flags, bstate = b->state;
        const uint32_t apri = Word(a->node.pri);
        ASSERT_NE(SaveResource(&setup->resource), 0u) << AllLogged();
        EXPECT_EQ(setup->count, 0u) << "the set-up keeps the commands it was made with";
        EXPECT_TRUE(RemoveResource(&setup->resource));
        ASSERT_TRUE(fs::exists(FileOf(name.c_str(), mode)));

        if (mode == 0) {
            uint8_t head[20];
            PutLe32(head, 0x5B53435D);
            PutLe16(head + 4, 261);
            PutLe16(head + 6, 0);
            PutLe32(head + 8, 12 + 8 + 8 + 10 * 20);
            PutLe32(head + 12, 10);
            PutLe32(head + 16, 8);
            std::string want = Bytes(head, sizeof(head));
            EXPECT_EQ(want.substr(0, 4), "]CS[");
            want += Bytes(reinterpret_cast<const uint8_t *>(&config), sizeof(config));
            want += Command(0, 0, 0, 1, aflags, astate);
            want += Command(4, 0, 0, 1, 30, 40);
            want += Command(5, 0, 0, 1, 200, 150);
            want += Command(8, 0, 0, 1, apri, 0);
            want += Command(7, 0, 0, 1, 0, 0);
            want += Command(2, 1, 1, kFileCode, 350 | 300u << 16, 0x12345);
            want += Command(0, 0, 0, 2, bflags, bstate);
            want += Command(4, 0, 0, 2, 300, 50);
            want += Command(5, 0, 0, 2, 120, 80);
            want += Command(8, 0, 0, 2, 5, 1);
            EXPECT_EQ(ReadFile(FileOf(name.c_str(), mode)), want);
        }

        // The application opens again: new windows elsewhere, the same ids.
        RemoveWindow(a);
        RemoveWindow(b);
        RunFrame();
        a = OpenMainWithMenu("Main", {0, 0, 100, 100});
        b = Open("Side", {0, 0, 50, 50});
        file->value = 0;
        setup = OpenToolSetup(("Somewhere\\" + name + ".cfg").c_str(), mode);
        ASSERT_NE(setup, nullptr) << "the name's path and extension are dropped";
        EXPECT_EQ(setup->count, 10u);
        EXPECT_EQ(setup->storagemode, mode);
        EXPECT_STREQ(setup->resource.node.name, name.c_str());
        AddToolSetupObject(setup, a, TSK_WINDOW, 1);
        AddToolSetupObject(setup, b, TSK_WINDOW, 2);
        ExecuteToolSetup(setup, GenericToolSetupHandler);

        EXPECT_NE(a->state & WS_MAXIMISED, 0u) << "comes back maximised";
        EXPECT_TRUE(Same(a->restore, {30, 40, 200, 150}));
        t_Window *torn = FindWindowInTree(&a->children, "File");
        ASSERT_TRUE(IsWindow(torn)) << "the menu is torn off again";
        EXPECT_EQ(torn->pos.x, 350);
        EXPECT_EQ(torn->pos.y, 300);
        EXPECT_EQ(file->value, 0x12345u) << "the item's value word is back whole";
        EXPECT_EQ(b->node.pri, 5);
        EXPECT_NE(b->flags & WF_IN_FRONT, 0u);
        EXPECT_TRUE(Same(Pos(b), {300, 50, 120, 80}));
        MaxiFFWindow(a, 0);
        EXPECT_TRUE(Same(Pos(a), {30, 40, 200, 150})) << "restoring returns to the old place";

        Config read{};
        EXPECT_TRUE(ReadToolConfig(setup, &read, sizeof(read)));
        EXPECT_EQ(std::memcmp(&read, &config, sizeof(config)), 0);
        EXPECT_TRUE(RemoveResource(&setup->resource));
        RemoveWindow(a);
        RemoveWindow(b);
        RunFrame();
    }
    EXPECT_TRUE(IsListEmpty(&_ApplicationBase.toolsetups));
}

// An attached child window keeps its offset in the parent and gets it back.
TEST_F(ToolSetups, AttachedWindowKeepsItsOffset)
{
    t_Window *outer = Open("Outer", {100, 100, 300, 200});
    t_Window *inner = Open("Inner", {10, 20, 50, 40}, WF_CLIP_PARENT, ~0u, outer);
    ASSERT_TRUE(IsWindow(inner));
    const T_RPOS placed = inner->pos;
    T_TOOL_SETUP *setup = SavedWith("Attached", 0, inner, 3);
    RemoveResource(&setup->resource);
    IMoveWindow(inner, 30, 30, 0);
    setup = OpenToolSetup("Attached", 0);
    ASSERT_NE(setup, nullptr);
    AddToolSetupObject(setup, inner, TSK_WINDOW, 3);
    ExecuteToolSetup(setup, GenericToolSetupHandler);
    EXPECT_TRUE(Same(inner->pos, placed));
    EXPECT_EQ(inner->relative.x, 10);
    EXPECT_EQ(inner->relative.y, 20);
    RemoveResource(&setup->resource);
}

// The replay's own rules: a maximise command for object id 0 is ignored, one for a known
// id maximises; code 0 and unknown ids do nothing.
TEST_F(ToolSetups, GenericHandlerSkipsMaximiseOfIdZero)
{
    t_Window *w = Open("Zero", {10, 10, 100, 80});
    t_Window *v = Open("One", {20, 20, 100, 80});
    T_TOOL_SETUP *setup = CreateToolSetup("Generic", 0, 0);
    AddToolSetupObject(setup, w, TSK_WINDOW, 0);
    AddToolSetupObject(setup, v, TSK_WINDOW, 1);
    struct Case {
        T_AS_COMMAND command;
        t_Window *window;
        bool maximised;
        const char *why;
    };
    const Case cases[] = {
        {{TSC_MAXIMISE, TSK_WINDOW, 0, 0, 0, 0}, w, false, "id 0 is never maximised"},
        {{TSC_WINDOW_STATE, TSK_WINDOW, 0, 1, 0, WS_MAXIMISED}, v, false, "code 0 is not replayed"},
        {{TSC_MAXIMISE, TSK_WINDOW, 0, 9, 0, 0}, v, false, "an unknown id does nothing"},
        {{TSC_MAXIMISE, TSK_MENU, 0, 1, 0, 0}, v, false, "a menu command is no window command"},
        {{TSC_MAXIMISE, TSK_WINDOW, 0, 1, 0, 0}, v, true, "a known id is maximised"},
    };
    for (const Case &c : cases) {
        T_AS_COMMAND command = c.command;
        GenericToolSetupHandler(setup, &command);
        EXPECT_EQ((c.window->state & WS_MAXIMISED) != 0, c.maximised) << c.why;
    }
    RemoveResource(&setup->resource);
}

// A second window of the same kind and id re-points the node; a new id adds one.
TEST_F(ToolSetups, SameKindAndIdRepointsTheNode)
{
    t_Window *first = Open("First", {10, 10, 100, 80});
    t_Window *second = Open("Second", {20, 20, 100, 80});
    T_TOOL_SETUP *setup = CreateToolSetup("Objects", 0, 0);
    T_TOOL_SETUP_OBJECT *node = AddToolSetupObject(setup, first, TSK_WINDOW, 4);
    EXPECT_EQ(AddToolSetupObject(setup, second, TSK_WINDOW, 4), node);
    EXPECT_EQ(node->object, second);
    EXPECT_STREQ(node->node.name, "Second");
    EXPECT_EQ(CountListEntries(&setup->objects), 1u);
    EXPECT_NE(AddToolSetupObject(setup, first, TSK_WINDOW, 5), node);
    EXPECT_EQ(CountListEntries(&setup->objects), 2u);
    RemoveResource(&setup->resource);
}

// The save rules: nothing is written while sessions are locked; windows without the
// activatable flag are not kept; a set-up without a block stores S = 0 and copies nothing.
TEST_F(ToolSetups, SaveRules)
{
    t_Window *w = Open("Kept", {10, 10, 100, 80});
    T_TOOL_SETUP *setup = SavedWith("Rules", 0, w, 1);
    const std::string saved = ReadFile(FileOf("Rules", 0));
    ASSERT_EQ(saved.size(), 12u + 8 + 4 * 20);
    EXPECT_EQ(Le32(reinterpret_cast<const uint8_t *>(saved.data()) + 16), 0u) << "S = 0";

    _ApplicationBase.sessionslocked = 1;
    IMoveWindow(w, 50, 50, 1);
    SaveResource(&setup->resource);
    EXPECT_EQ(ReadFile(FileOf("Rules", 0)), saved) << "locked sessions keep the file byte for byte";
    _ApplicationBase.sessionslocked = 0;

    w->flags &= ~WF_ACTIVATABLE;
    ASSERT_NE(SaveResource(&setup->resource), 0u);
    EXPECT_EQ(ReadFile(FileOf("Rules", 0)).size(), 12u + 8) << "no command for a window the set-up does not keep";
    w->flags |= WF_ACTIVATABLE;
    RemoveResource(&setup->resource);

    setup = OpenToolSetup("Rules", 0);
    ASSERT_NE(setup, nullptr);
    EXPECT_EQ(setup->configsize, 0u);
    uint32_t untouched = 0xABCD;
    log.clear();
    EXPECT_FALSE(ReadToolConfig(setup, &untouched, sizeof(untouched)));
    EXPECT_EQ(untouched, 0xABCDu);
    EXPECT_FALSE(Logged("ReadToolConfig")) << "an empty block is no error";
    RemoveResource(&setup->resource);
    EXPECT_EQ(OpenToolSetup("Missing", 0), nullptr) << "no file: the application makes a new one";
}

// The block: a record of another size is refused (the application keeps its defaults); an
// open set-up is shared and counted.
TEST_F(ToolSetups, BlockCopiesOnlyAtItsOwnSize)
{
    T_TOOL_SETUP *setup = CreateToolSetup("Block", sizeof(Config), 0);
    const Config config{800, 3};
    WriteToolConfig(setup, &config, sizeof(config));
    ASSERT_NE(SaveResource(&setup->resource), 0u);
    RemoveResource(&setup->resource);
    setup = OpenToolSetup("Block", 0);
    ASSERT_NE(setup, nullptr);
    EXPECT_EQ(OpenToolSetup("Block", 0), setup);
    EXPECT_EQ(setup->resource.usecount, 2u);
    uint8_t bigger[12];
    std::memset(bigger, 0x5A, sizeof(bigger));
    EXPECT_FALSE(ReadToolConfig(setup, bigger, sizeof(bigger)));
    EXPECT_EQ(bigger[0], 0x5A);
    EXPECT_TRUE(Logged("ReadToolConfig: Block holds 8 bytes, not 12"));
    const Config other{1, 2};
    EXPECT_TRUE(WriteToolConfig(setup, &other, sizeof(other)));
    Config read{};
    EXPECT_TRUE(ReadToolConfig(setup, &read, sizeof(read)));
    EXPECT_EQ(read.width, 1u);
    RemoveResource(&setup->resource);
    RemoveResource(&setup->resource);
}

// Every truncation, a wrong identifier, type or version and counts or sizes too large for
// the file are refused with null in each storage mode, and nothing joins the list.
TEST_F(ToolSetups, DamagedFilesAreRefusedInEveryMode)
{
    t_Window *w = Open("Win", {10, 10, 100, 80});
    T_TOOL_SETUP *setup = SavedWith("Good", 4, w, 1);
    RemoveResource(&setup->resource);
    const std::string good = ReadFile(FileOf("Good", 0));
    ASSERT_EQ(good.size(), 12u + 8 + 4 + 4 * 20);

    auto patched = [&](size_t at, uint32_t value, size_t width) {
        std::string bad = good;
        uint8_t bytes[4];
        PutLe32(bytes, value);
        bad.replace(at, width, reinterpret_cast<const char *>(bytes), width);
        return bad;
    };
    struct Case {
        std::string bytes;
        const char *why;
    };
    std::vector<Case> cases = {
        {patched(0, 0x5B53435E, 4), "a wrong identifier"},
        {patched(4, 262, 2), "another type"},
        {patched(4, 300, 2), "a type outside the range"},
        {patched(6, 1, 2), "a newer version"},
        {patched(8, uint32_t(good.size() + 20), 4), "a header size past the file"},
        {patched(12, 5, 4), "one command more than the file holds"},
        {patched(12, 0xFFFFFFFF, 4), "a count whose size overflows"},
        {patched(12, 0x0CCCCCCD, 4), "a count whose size wraps to a small number"},
        {patched(16, 0xFFFFFFF0, 4), "a block size past the file"},
        {patched(16, 0, 4), "a block size that does not add up"},
    };
    for (size_t n = 0; n < good.size(); ++n) {
        cases.push_back({good.substr(0, n), "a truncation"});
    }
    for (uint32_t mode = 0; mode < 3; ++mode) {
        for (const Case &c : cases) {
            Store("Bad", mode, c.bytes);
            EXPECT_EQ(OpenToolSetup("Bad", mode), nullptr) << c.why << " (" << c.bytes.size() << " bytes, mode " << mode << ")";
        }
        Store("Bad", mode, good);
        setup = OpenToolSetup("Bad", mode);
        ASSERT_NE(setup, nullptr) << "the good bytes load in mode " << mode;
        EXPECT_EQ(setup->count, 4u);
        RemoveResource(&setup->resource);
        fs::remove(FileOf("Bad", mode));
    }
    EXPECT_TRUE(IsListEmpty(&_ApplicationBase.toolsetups));
}

}  // namespace
