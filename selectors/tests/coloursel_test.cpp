// The colour selector: the number fields and their texts, Cancel and the backups, opacity,
// the menus, tear-off copies that outlive their selector, picking from a drawn frame on
// llvmpipe, and a golden frame.
#include <cstring>
#include "gadget/colour.h"
#include "gadget/slider.h"
#include "gadget/string.h"
#include "intuition/input.h"
#include "selector_fixture.h"

namespace {

using namespace seltest;

// Opens colour selectors on a colour held by the fixture. The selector edits that colour and its
// HSI twin through pointers, so tests read the results straight from the two fields, and both
// outlive the windows that point at them.
class ColourSelector : public SelectorTest {
protected:
    t_Window *Open(T_RGBA start, const char *name = "Paint")
    {
        colour = start;
        // Both models must agree at the start, because the selector is given the two of them and
        // shows texts for each.
        RGBToHSI(&colour, &hsi);
        T_COLOURSEL_INIT init{owner, &colour, &hsi, 2, kItem, name, 7};
        t_Window *w = AddColourSelector(&init);
        RunFrame();
        picks.clear();
        return w;
    }
    // Enters a number as a user would: the text is put in the field's buffer, then the message
    // that Enter sends from a string gadget makes the selector read it.
    static void Type(t_Window *w, uint32_t item, const char *text)
    {
        T_COLOUR_HANDLER *h = GetColourHandler(w);
        // The texts lie in item order with opacity in the slot after the channels. COLOURSEL_RED +
        // 5 gives index 5, and the opacity item gives COLOURSEL_FIELDS.
        const uint32_t k = item == COLOURSEL_OPACITY ? COLOURSEL_FIELDS : item - COLOURSEL_RED;
        std::snprintf(h->texts[k], COLOURSEL_TEXT_SIZE, "%s", text);
        SendWindowMessage(w, item, ACT_LMOUSE_DBL, FindGadgetByItemCode(w, item));
    }
    // The texts in buffer order: red, green, blue, hue, saturation, intensity, then opacity in
    // percent. Copying them to strings lets a test compare the whole set at once.
    static std::vector<std::string> Texts(t_Window *w)
    {
        T_COLOUR_HANDLER *h = GetColourHandler(w);
        return std::vector<std::string>(std::begin(h->texts), std::end(h->texts));
    }

    // The values being edited. A torn-off copy keeps pointing here after its selector has closed.
    T_RGBA colour{};
    T_HSIA hsi{};
};

TEST_F(ColourSelector, TypedNumbersSetTheirModelAndTheOtherModelsTexts)
{
    t_Window *w = Open({0, 0, 0, 255});
    ASSERT_NE(w, nullptr);
    T_COLOUR_HANDLER *h = GetColourHandler(w);
    ASSERT_NE(h, nullptr);
    // Compared as four bytes, so the tag needs no terminator.
    EXPECT_EQ(std::memcmp(h->tag, "COLH", 4), 0);
    EXPECT_EQ(h->mode, 2u);
    EXPECT_EQ(h->user, 7u);
    EXPECT_EQ(Texts(w), (std::vector<std::string>{"0", "0", "0", "0", "0", "0", "100"}));
    Type(w, COLOURSEL_RED, "255");
    EXPECT_EQ(Texts(w), (std::vector<std::string>{"255", "0", "0", "359", "255", "255", "100"}))
        << "hue clamped to 359; the red text keeps what was typed";
    EXPECT_EQ(colour.r, 255.0f);
    // One entry gives exactly one preview, with the handler as its data.
    EXPECT_EQ(OwnerPicks(ACT_REQUESTER_PREVIEW), (std::vector<Pick>{{"Owner", kItem, ACT_REQUESTER_PREVIEW, h}}));
    // Index 5 is intensity. Halving it from 255 to 128 takes pure red down to 128 with it, which
    // shows that the change went from HSI to RGB.
    Type(w, COLOURSEL_RED + 5, "128");
    EXPECT_EQ(hsi.i, 128.0f);
    EXPECT_EQ(colour.r, 128.0f) << "intensity sets RGB through HSIToRGB";
    Type(w, COLOURSEL_RED + 1, "900");
    EXPECT_EQ(Texts(w)[1], "900") << "typed values are not limited; only the other model's texts are written";
    EXPECT_EQ(colour.g, 900.0f);
    // Green at 900 would give an intensity beyond the range, yet the intensity text stops at 255.
    // The limit applies to the derived texts, not to the typed value.
    EXPECT_EQ(Texts(w)[5], "255");
    CloseRequester(w);
    RunFrame();
}

TEST_F(ColourSelector, CancelGivesTheOwnerBackEveryValueAndSendsNoPreview)
{
    // Fractions are used on purpose: the texts show whole numbers, so a restore that went through
    // them would give 10 or 11 for 10.5 and fail the comparison.
    t_Window *w = Open({10.5f, 20.25f, 30, 40});
    const T_RGBA rgb0 = colour;
    const T_HSIA hsi0 = hsi;
    Type(w, COLOURSEL_RED + 2, "200");
    Type(w, COLOURSEL_OPACITY, "10");
    // Proves that the edits reached the colour. Without this the comparison after Cancel would
    // pass even if typing had done nothing.
    ASSERT_NE(std::memcmp(&colour, &rgb0, sizeof(colour)), 0);
    picks.clear();
    SendWindowMessage(w, REQ_ITEM_CANCEL, ACT_LMOUSE_UP, nullptr);
    // Compared byte for byte, so the backup must be a copy of the floats and not a value converted
    // back from the other model.
    EXPECT_EQ(std::memcmp(&colour, &rgb0, sizeof(colour)), 0);
    EXPECT_EQ(std::memcmp(&hsi, &hsi0, sizeof(hsi)), 0);
    EXPECT_TRUE(OwnerPicks(ACT_REQUESTER_PREVIEW).empty());
    EXPECT_EQ(OwnerPicks(ACT_REQUESTER_CANCEL).size(), 1u);
    EXPECT_FALSE(Shown(w));
    RunFrame();

    w = Open({1, 2, 3, 4});
    Type(w, COLOURSEL_RED, "99");
    // Unlike Cancel, the backup swatch leaves the selector open, so the test closes it itself.
    SendWindowMessage(w, COLOURSEL_BACKUP, ACT_LMOUSE_UP, nullptr);
    EXPECT_EQ(colour.r, 1.0f) << "the backup swatch restores too, with a preview";
    EXPECT_FALSE(OwnerPicks(ACT_REQUESTER_PREVIEW).empty());
    CloseRequester(w);
    RunFrame();
}

TEST_F(ColourSelector, TheSliderAndTheOpacityFieldSetBothAlphas)
{
    t_Window *w = Open({0, 0, 0, 255});
    t_gadget *slider = FindGadgetByItemCode(w, COLOURSEL_SLIDER);
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(static_cast<T_SLIDER *>(slider->typedata)->value, 255);
    // The value is written directly and the message sent by hand, in place of a drag. The slider
    // is made the current gadget first, as it would be after a real press.
    static_cast<T_SLIDER *>(slider->typedata)->value = 128;
    SetCurrentGadget(w, slider);
    SendWindowMessage(w, COLOURSEL_SLIDER, ACT_LMOUSE_UP, slider);
    // 128 of 255 is 50.2 percent, shown as 50.
    EXPECT_EQ(Texts(w)[6], "50");
    EXPECT_EQ(colour.a, 128.0f);
    EXPECT_EQ(hsi.a, 128.0f);
    Type(w, COLOURSEL_OPACITY, "50");
    // The way back is exact: 50 percent of 255 is 127.5, not the 128 the slider gave for the same
    // text. Alpha is therefore not rounded to a whole number.
    EXPECT_EQ(colour.a, 127.5f);
    EXPECT_EQ(hsi.a, 127.5f);
    CloseRequester(w);
    RunFrame();
}

TEST_F(ColourSelector, ALongPasteStaysInsideTheFieldsBuffer)
{
    t_Window *w = Open({0, 0, 0, 255});
    T_COLOUR_HANDLER *h = GetColourHandler(w);
    // The bound is inclusive because the last round takes the opacity field, which is kept apart
    // from the channel array.
    for (uint32_t k = 0; k <= COLOURSEL_FIELDS; k++) {
        t_gadget *field = k < COLOURSEL_FIELDS ? h->fields[k] : h->opacity;
        ASSERT_NE(field, nullptr);
        T_STRING_GADGET *s = GetStringGadget(field);
        EXPECT_EQ(s->capacity, COLOURSEL_TEXT_SIZE) << "the buffer's size, whatever the maximum";
        // Typing starts at the end of the text already there, so the new digits extend it.
        s->cursor = int16_t(std::strlen(s->text));
        for (int i = 0; i < 300; i++) {
            InsertStringGadgetByte(s, '7');
        }
        // However many digits come in, the last byte stays free for the terminator.
        EXPECT_EQ(std::strlen(h->texts[k]), COLOURSEL_TEXT_SIZE - 1);
    }
    EXPECT_EQ(colour.r, 0.0f) << "nothing outside the texts changed";
    CloseRequester(w);
    RunFrame();
}

TEST_F(ColourSelector, TheMenusHoldTheChannelsLayoutAndTearOff)
{
    t_Window *w = Open({0, 0, 0, 255});
    T_COLOUR_HANDLER *h = GetColourHandler(w);
    // Lists a menu's item codes in order. The cast from node to menu works because the node is the
    // menu's first member. Entries without a code show up as 0.
    auto codes = [](t_Menu *m) {
        std::vector<uint32_t> out;
        for (t_Node *n = m->items.head; n->succ != nullptr; n = n->succ) {
            out.push_back(reinterpret_cast<t_Menu *>(n)->itemcode);
        }
        return out;
    };
    EXPECT_STREQ(h->menus[0].node.name, "Mode");
    EXPECT_EQ(codes(&h->menus[0]),
              (std::vector<uint32_t>{0x9040, 0x9041, 0x9042, 0x9043, 0x9044, 0x9045, 0x900B, 0x900C, 0, 0x8007}));
    EXPECT_EQ(codes(&h->menus[1]), (std::vector<uint32_t>{0x9040, 0x9041, 0x9042, 0x9043, 0x9044, 0x9045, 0, 0x8007}));
    EXPECT_EQ(codes(&h->menus[2]), std::vector<uint32_t>{0x8007});
    // The bar, the box and the number fields have a menu each, as their choices differ: the layout
    // codes 0x900B and 0x900C are in the bar's menu and not in the box's.
    EXPECT_EQ(h->bar->contextmenu, &h->menus[0]);
    EXPECT_EQ(h->box->contextmenu, &h->menus[1]);
    EXPECT_EQ(h->fields[0]->contextmenu, &h->menus[2]);

    // The channel items run on from 0x9040, so 0x9045 selects channel 5. The mode, the box and the
    // bar must all follow, or they would show different channels.
    SendWindowMessage(w, 0x9045, 0x10, nullptr);
    EXPECT_EQ(h->mode, 5u);
    EXPECT_EQ(static_cast<T_COLOUR_GADGET *>(h->box->typedata)->channel, 5);
    EXPECT_EQ(static_cast<T_COLOUR_GADGET *>(h->bar->typedata)->channel, 5);
    // The layout message carries no gadget here, so the bar is made current before it is sent.
    SetCurrentGadget(w, h->bar);
    SendWindowMessage(w, COLOURSEL_HORIZONTAL, 0x10, nullptr);
    // Masked with both direction bits, so the test also fails if the vertical one were left set
    // beside the horizontal.
    EXPECT_EQ(h->bar->flags & GADGET_FLAGS_XY, GADGET_FLAGS_HORIZONTAL);
    CloseRequester(w);
    RunFrame();
}

TEST_F(ColourSelector, ASecondOpenOfTheSameColourComesForwardAndGivesNull)
{
    t_Window *w = Open({0, 0, 0, 255});
    ASSERT_NE(w, nullptr);
    // Mode and user value differ from the first opening, yet it still counts as the same selector.
    // The second opening below shows that the colour decides and not the name.
    T_COLOURSEL_INIT again{owner, &colour, &hsi, 0, kItem, "Paint", 0};
    EXPECT_EQ(AddColourSelector(&again), nullptr);
    EXPECT_EQ(IGetActiveWindow(), w);
    T_RGBA other{};
    T_HSIA otherhsi{};
    T_COLOURSEL_INIT second{owner, &other, &otherhsi, 0, kItem, "Paint", 0};
    t_Window *w2 = AddColourSelector(&second);
    EXPECT_NE(w2, nullptr) << "another colour under the same name opens";
    // Closed and run through a frame before the function ends, because this selector points at the
    // two locals above.
    CloseRequester(w2);
    CloseRequester(w);
    RunFrame();
}

TEST_F(ColourSelector, TornOffCopiesEditTheSameColourAndOutliveTheSelector)
{
    t_Window *w = Open({0, 0, 0, 255}, "Paint");
    T_COLOUR_HANDLER *h = GetColourHandler(w);
    SetCurrentGadget(w, h->box);
    SendWindowMessage(w, COLOURSEL_TEAR_OFF, 0x10, nullptr);
    t_Window *box = nullptr;
    // The tear-off message returns no window, so the copy is looked for among the owner's
    // children: one that has a colour handler and is not the selector itself.
    for (t_Node *n = owner->children.head; n->succ != nullptr; n = n->succ) {
        box = reinterpret_cast<t_Window *>(n) != w && GetColourHandler(reinterpret_cast<t_Window *>(n)) != nullptr
                  ? reinterpret_cast<t_Window *>(n)
                  : box;
    }
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(R(box->pos.x, box->pos.y, box->pos.w, box->pos.h), R(100, 100, 142, 148));
    T_COLOUR_HANDLER *copy = GetColourHandler(box);
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy->box, nullptr);
    // Only the sizes matter here, so both rectangles are given the origin 0, 0.
    EXPECT_EQ(R(0, 0, int16_t(copy->box->width), int16_t(copy->box->height)), R(0, 0, box->user.w, box->user.h))
        << "the box fills the window";
    EXPECT_EQ(static_cast<T_COLOUR_GADGET *>(copy->box->typedata)->rgb, &colour) << "the same colour";
    EXPECT_EQ(copy->box->contextmenu, &copy->menus[1]) << "its own menus";
    // A shared name would dangle once the selector closed and released its own.
    EXPECT_NE(copy->name.text, h->name.text) << "its own name";

    SetCurrentGadget(w, h->fields[0]);
    // Called directly, the function wants a record and refuses without one. The message sent above
    // carried no data and still made a copy.
    t_Window *field = TearOffColourGadget(h->fields[0], nullptr);
    EXPECT_EQ(field, nullptr) << "no record, no copy";
    const T_COLOUR_TEAROFF record{100, 100, 0x3C, w};
    field = TearOffColourGadget(h->fields[0], &record);
    ASSERT_NE(field, nullptr);
    EXPECT_GE(field->pos.w, 60);
    EXPECT_GE(field->pos.h, 45);
    T_COLOUR_HANDLER *fieldcopy = GetColourHandler(field);
    // The field must edit the buffer of the copy's handler. If it still pointed at the selector's,
    // it would write to memory that goes with that window.
    EXPECT_EQ(GetStringGadget(fieldcopy->fields[0])->text, fieldcopy->texts[0]) << "the copy's own text";
    CloseRequester(field);

    // The frame after closing lets the selector go completely, so what follows runs on the copy
    // alone.
    CloseRequester(w);
    RunFrame();
    ASSERT_TRUE(Shown(box)) << "a copy outlives its selector";
    picks.clear();
    // The shared colour is changed behind the copy's back. The message from its box must then
    // bring its texts up to date and tell the owner.
    colour.r = 77;
    SendWindowMessage(box, COLOURSEL_BOX, ACT_LMOUSE_UP, copy->box);
    EXPECT_EQ(std::string(copy->texts[0]), "77");
    EXPECT_EQ(OwnerPicks(ACT_REQUESTER_PREVIEW).size(), 1u);
    EXPECT_STREQ(box->node.name, "Paint");
    RunFrame();
    CloseRequester(box);
    RunFrame();
}

// Escape accepts here, whereas in the file selector it cancels. The edits are already in the
// owner's colour, so closing keeps them.
TEST_F(ColourSelector, EscapeSendsOkAndCloses)
{
    t_Window *w = Open({5, 5, 5, 255});
    ISetActiveWindow(w);
    // With no current gadget the key is left to the window's own handling.
    SetCurrentGadget(w, nullptr);
    Key(KEYCODE_ESCAPE);
    EXPECT_EQ(OwnerPicks(ACT_REQUESTER_OK).size(), 1u);
    EXPECT_FALSE(Shown(w));
    RunFrame();
}

// Runs the same helpers on the GL backend, because these tests read pixels from frames that were
// really drawn.
class ColourSelectorFrame : public ColourSelector {
protected:
    void SetUp() override { StartSelectors(gpu::Backend::Gl); }
};

TEST_F(ColourSelectorFrame, PickingTakesTheColourUnderThePointer)
{
    // The pointer is shown: the pick reads the frame under it, not the pick image drawn there.
    t_Window *w = Open({0, 0, 0, 255});
    ASSERT_NE(w, nullptr);
    owner->UserAreaColour = 0xFF3070B0u;
    T_RGBA desktop{}, user{};
    // The preference may lack an alpha, so it is set to opaque before conversion. Expected values
    // go through the same conversion as the colours in use and compare exactly.
    IntToRGBA(_IntBase.prefs.colours.DESKTOP | 0xFF000000u, &desktop);
    IntToRGBA(owner->UserAreaColour, &user);
    const int16_t x = 630, y = 470;   // the desktop, beside the owner
    // Inside the owner's user area, clear of the selector.
    const int16_t ox = int16_t(owner->user.x + 10), oy = int16_t(owner->user.y + owner->user.h - 20);
    // If the selector covered this point, the pick would take the selector's colour instead and
    // the failure would be misleading.
    ASSERT_FALSE(ox >= w->pos.x && ox < w->pos.x + w->pos.w && oy >= w->pos.y && oy < w->pos.y + w->pos.h);
    // A marker no step can pick by chance. It is written before each step, so finding it
    // afterwards proves that nothing was taken.
    const T_RGBA none{1, 2, 3, 4};
    struct Step {
        std::function<void()> act;
        const T_RGBA *taken;
        bool picking;
        const char *why;
    };
    // The order matters, as each step starts from the state the one before left. The first Escape
    // comes after a left click has ended picking but while the cancel handler is still there, and
    // the last one comes during picking.
    const Step steps[] = {
        {[&] { SendWindowMessage(w, COLOURSEL_PICK, ACT_LMOUSE_UP, nullptr); }, &none, true, "the pick button"},
        {[&] { Click(ACT_RMOUSE_DOWN, x, y); }, &desktop, true, "a right click takes and goes on"},
        {[&] { Click(ACT_RMOUSE_DOWN, ox, oy); }, &user, true, "over the owner: its user area colour"},
        {[&] { Click(ACT_LMOUSE_DOWN, x, y); }, &desktop, false, "a left click takes and ends"},
        {[&] { Key(KEYCODE_ESCAPE); }, &none, false, "Escape then drops the cancel handler"},
        {[&] { SendWindowMessage(w, COLOURSEL_PICK, ACT_LMOUSE_UP, nullptr); }, &none, true, "picking again"},
        {[&] { Key(KEYCODE_ESCAPE); }, &none, false, "Escape ends without taking"},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.why);
        colour = none;
        s.act();
        EXPECT_EQ(colour.r, s.taken->r);
        EXPECT_EQ(colour.g, s.taken->g);
        EXPECT_EQ(colour.b, s.taken->b);
        // The mouse capture and the handler's own flag must agree. A capture left behind would
        // keep the pointer's messages from other windows.
        EXPECT_EQ(CurrentWindowManager()->capture == w, s.picking);
        EXPECT_EQ(GetColourHandler(w)->picking != 0, s.picking);
    }
    EXPECT_EQ(FindNode(w->handlers.head, COLOURSEL_CANCEL_NAME), nullptr);
    EXPECT_TRUE(Shown(w)) << "Escape went to the cancel handler, not the selector";
    CloseRequester(w);
    RunFrame();
}

TEST_F(ColourSelectorFrame, ThePickImageShowsOverAWindowWhilePicking)
{
    // The frame is read back after the pointer is drawn.
    t_Node *capture = FindNode(_IntBase.displaylist->head, "Test capture");
    ASSERT_NE(capture, nullptr);
    // Taken out before it is queued again, since a node can be linked in one place at a time.
    SubNode(capture);
    AddQueue(_IntBase.displaylist, capture);
    t_Window *w = Open({0, 0, 0, 255});
    ASSERT_NE(w, nullptr);
    owner->UserAreaColour = 0xFF3070B0u;
    const int16_t x = int16_t(owner->user.x + 30), y = int16_t(owner->user.y + owner->user.h - 30);
    SendWindowMessage(w, COLOURSEL_PICK, ACT_LMOUSE_UP, nullptr);
    platform::SetPointerPosition(x, y);
    RunFrame();
    // The pick image, hot spot (7, 7): its upper stroke runs down column 7 from row 0, its
    // centre is clear.
    RunFrameDrawing([] {}, {int16_t(x - 7), int16_t(y - 7), 16, 16});
    // Rows are 16 pixels wide, so column 7, row 2 is element 39. Alpha is forced on because the
    // window colour it is compared with is opaque.
    const auto at = [](int col, int row) { return Captured()[size_t(row) * 16 + size_t(col)] | 0xFF000000u; };
    EXPECT_NE(at(7, 2), owner->UserAreaColour) << "the stroke above the hot spot";
    EXPECT_EQ(at(7, 7), owner->UserAreaColour) << "the window shows through the centre";
    EXPECT_EQ(at(1, 1), owner->UserAreaColour) << "and round the cross";
    Key(KEYCODE_ESCAPE);
    CloseRequester(w);
    RunFrame();
}

TEST_F(ColourSelectorFrame, MatchesTheGoldenImage)
{
    // A pointer drawn over the crop would make the image depend on where the mouse stands.
    reinterpret_cast<T_MOUSEDISPLAY_HANDLER *>(_IntBase.screens[0].mousedisplay)->flags |= MDF_HIDDEN;
    t_Window *w = Open({200, 60, 40, 160});
    ASSERT_NE(w, nullptr);
    IMoveWindow(w, 100, 60, 1);
    RunFrame();
    RunFrame();
    const T_RPOS p = w->pos;
    // The crop has a margin of 4 pixels on each side, hence 8 more in both directions, and must
    // stay within 320 by 240.
    ASSERT_LE(p.w + 8, 320);
    ASSERT_LE(p.h + 8, 240);
    RunFrameDrawing([] {}, {int16_t(p.x - 4), int16_t(p.y - 4), int16_t(p.w + 8), int16_t(p.h + 8)});
    ExpectGolden("coloursel_golden.tga", Captured(), uint16_t(p.w + 8), uint16_t(p.h + 8));
    CloseRequester(w);
    RunFrame();
}

}  // namespace
