// The gadget type table: its entries, the types that create nothing, the list-entry path
// and the labels. Each type's issue extends the table's cases with its own entry.
#include <gtest/gtest.h>
#include <cstring>
#include "exec/memory.h"
#include "gadget_fixture.h"

namespace {

using gadgettest::GadgetTest;

// Dereferences the result without a check. GetGadgetType answers null past the last type, so use
// this for numbers up to GADGET_TYPE_LAST only.
const T_GADGET_TYPE &Entry(uint32_t n)
{
    return *GetGadgetType(n);
}

TEST_F(GadgetTest, TheTableHasAnEntryPerTypeAndEntryZeroStaysEmpty)
{
    InitGadgetSystem();   // without the fixture's test type
    EXPECT_EQ(_IntBase.gadgettypes.capacity, GADGET_TYPE_ENTRIES);
    // Compared byte by byte with an empty entry, so all of its function pointers have to be null.
    const T_GADGET_TYPE zero{};
    EXPECT_EQ(std::memcmp(&Entry(0), &zero, sizeof(zero)), 0) << "entry 0 belongs to no type";
    // The first number past the table's last type.
    EXPECT_EQ(GetGadgetType(25), nullptr);
    EXPECT_EQ(Entry(GADGET_TYPE_COLOUR_FLAT).init, Entry(GADGET_TYPE_COLOUR_BAR).init);
    EXPECT_EQ(Entry(GADGET_TYPE_COLOUR_FLAT).init, Entry(GADGET_TYPE_COLOUR_BOX).init) << "12 to 14 share one";
    EXPECT_EQ(Entry(GADGET_TYPE_VU_16).init, Entry(GADGET_TYPE_VU_32).init) << "so do 3 and 4";
    for (uint32_t n = 1; n <= GADGET_TYPE_LAST; n++) {
        const T_GADGET_TYPE &e = Entry(n);
        EXPECT_NE(e.init, nullptr) << "type " << n << " can be created";
        // The two list types are the exception: CreateObject can also add a line to them, which
        // takes a function to make the entry and one to fill it.
        const bool lists = n == GADGET_TYPE_DROP_BOX || n == GADGET_TYPE_LIST_BOX;
        if (!lists) {
            EXPECT_EQ(e.newentry, nullptr) << "type " << n << " makes no entries";
            EXPECT_EQ(e.initentry, nullptr) << "type " << n;
        } else {
            EXPECT_NE(e.newentry, nullptr) << "type " << n << " makes its entries";
        }
        // Compares two truth values, so an entry with just one of the two functions fails,
        // whichever it is.
        EXPECT_EQ(e.newentry == nullptr, e.initentry == nullptr) << "type " << n << ": both entry functions or none";
    }
}

TEST_F(GadgetTest, TypesWithoutAnInitFunctionCreateNothing)
{
    // Empties the entry of a real type in the live table, which gives a number within range but
    // nothing to create it with. The other cases fail on the number itself.
    auto *slot = static_cast<T_GADGET_TYPE *>(GetTableEntry(&_IntBase.gadgettypes, GADGET_TYPE_TEXT));
    *slot = T_GADGET_TYPE{};   // a type whose init function does not exist
    struct Case { uint16_t type; const char *why; };
    const Case cases[] = {
        {0, "type 0"},
        {GADGET_TYPE_TEXT, "a type without an init function"},
        {25, "above 24"},
        {0xFFFF, "far above"},
    };
    for (const Case &c : cases) {
        // Measured anew for each case, and compared for equality afterwards: a node, name or text
        // left behind by the failed creation would show as less free memory.
        const uint32_t before = AvailableMem(MEMTYPE_MAIN);
        T_GADGETOBJECTINIT init{};
        init.type = c.type;
        init.text = "kept nowhere";
        EXPECT_EQ(CreateObject(&handler->handler, const_cast<char *>("Nothing"), &init), nullptr) << c.why;
        EXPECT_TRUE(Listed().empty()) << c.why << ": nothing stays in the list";
        EXPECT_EQ(AvailableMem(MEMTYPE_MAIN), before) << c.why << ": nothing stays allocated";
        EXPECT_EQ(handler->currentgadget, nullptr) << c.why;
    }
    // A block of zeros carries no record to create from, and the handler answers 0 as well.
    T_HANDLER_BLOCK block = {0, 0, 0};
    EXPECT_EQ(GadgetHandlerControl(&handler->handler, HCMD_INIT, &block), 0u) << "no record";
}

// A list type of the tests: its record keeps the entries it makes.
struct TestList {
    t_List entries;
    T_TEXTURE_BANK *bank;
    uint16_t icon;
};
// Shared by the three functions below, because InitTestEntry gets no record to write to. A test
// has to reset it and initialise its list before use.
TestList testlist;

// The nonzero return value is what CreateObject hands to its caller. A type whose init function
// returns 0 gives the caller the gadget instead.
uintptr_t InitTestList(t_gadget *g, T_GADGETOBJECTINIT *init)
{
    g->width = init->base_width;
    g->height = init->base_height;
    g->type = GADGET_TYPE_LIST_BOX;
    g->typedata = &testlist;
    return reinterpret_cast<uintptr_t>(&testlist);
}

// The record is the one the caller put in entry_list. The entry is made without a name, and
// neither function here sets one, so the name the test finds was given by CreateObject.
void *NewTestEntry(T_GADGETOBJECTINIT *, void *record)
{
    return NewTail(&static_cast<TestList *>(record)->entries, sizeof(t_Node), nullptr);
}

// Keeps the bank and the icon so that the test can see they came through unchanged.
void *InitTestEntry(void *entry, T_TEXTURE_BANK *bank, uint16_t icon)
{
    testlist.bank = bank;
    testlist.icon = icon;
    return entry;
}

TEST_F(GadgetTest, AListTypeReturnsItsRecordAndAddsEntriesWithoutGadgets)
{
    auto *slot = static_cast<T_GADGET_TYPE *>(GetTableEntry(&_IntBase.gadgettypes, GADGET_TYPE_LIST_BOX));
    *slot = {InitTestList, NewTestEntry, InitTestEntry};
    // Clears what an earlier run left. The list still has to be initialised afterwards, since an
    // entry is added at its tail.
    testlist = {};
    InitList(&testlist.entries, "Entries", nullptr, 0);
    T_GADGETOBJECTINIT init{};
    init.type = GADGET_TYPE_LIST_BOX;
    EXPECT_EQ(CreateObject(&handler->handler, const_cast<char *>("List"), &init), &testlist)
        << "the type record instead of the gadget";
    ASSERT_EQ(Listed(), (std::vector<std::string>{"List"}));
    // With entry_list set, the same call on the same type adds a line to that list and no longer
    // makes a gadget.
    init.entry_list = &testlist;
    init.icon = 3;
    init.icon_bank = reinterpret_cast<T_TEXTURE_BANK *>(&init);   // only passed on
    void *entry = CreateObject(&handler->handler, const_cast<char *>("Line one"), &init);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry, testlist.entries.head);
    EXPECT_STREQ(static_cast<t_Node *>(entry)->name, "Line one");
    EXPECT_EQ(testlist.icon, 3);
    EXPECT_EQ(testlist.bank, init.icon_bank);
    EXPECT_EQ(Listed(), (std::vector<std::string>{"List"})) << "no gadget was added";
    // The entries hang in a static record that doesn't go with the gadget, so the test frees them
    // itself.
    EmptyList(&testlist.entries, sizeof(t_Node));
}

// Needs no fixture: the labels and masks are read straight from their tables, without a window or
// a gadget system.
TEST(GadgetTypes, LabelsAndDefaultMasks)
{
    struct Case { uint16_t type; const char *label; uint16_t mask; };
    const Case cases[] = {
        {GADGET_TYPE_BUTTON, "Button", 0x50},
        {GADGET_TYPE_VU_16, "Vu-meter (16Bit)", 0},
        {GADGET_TYPE_LIST_BOX, "List box", 0x70},
        {GADGET_TYPE_STRING, "String", 0x10},
        {GADGET_TYPE_COMBO, "Combo", 0x77},
        {GADGET_TYPE_SCENE, "3D Scene", 0x70},
        {GADGET_TYPE_LINES, nullptr, 0x10},
    };
    for (const Case &c : cases) {
        const char *label = FindV2SByCode(GadgetTypeNames, c.type);
        // EXPECT_STREQ takes null on both sides, which is how the lines gadget's missing label
        // passes.
        EXPECT_STREQ(label, c.label) << "type " << c.type;
        EXPECT_EQ(GadgetDefaultActions[c.type], c.mask) << "type " << c.type;
    }
    size_t n = 0;
    // The table ends at the first pair without a text. With 24 types and no label for the lines
    // gadget, 23 pairs come before it.
    while (GadgetTypeNames[n].text != nullptr) {
        n++;
    }
    EXPECT_EQ(n, 23u) << "every type but the lines gadget, then the zero pair";
}

}  // namespace

namespace {

TEST_F(GadgetTest, FlatTypeRecordsGoWithTheCommonRemoveFunction)
{
    t_gadget *g = Add("Flat", 0, 0, 10, 10);
    // Taken after the gadget exists but before its record. The removal gives back the gadget's
    // memory too, so more may be free than before, hence GE and not EQ.
    const uint32_t before = AvailableMem(MEMTYPE_MAIN);
    g->typedata = AllocMemC(256);
    g->remove = RemoveGadgetData;
    RemoveObject(&handler->handler, g);
    EXPECT_GE(AvailableMem(MEMTYPE_MAIN), before) << "the record went with the gadget";
}

}  // namespace

namespace {

TEST_F(GadgetTest, TheSimpleValueAndTabTypesFillTheirEntries)
{
    InitGadgetSystem();   // without the fixture's test type
    // The record column is true for a type whose creation returns its own record; the others
    // return the gadget.
    struct Case { uint16_t type; bool record; const char *why; };
    const Case cases[] = {
        {GADGET_TYPE_BUTTON, false, "button"},
        {GADGET_TYPE_SLIDER, false, "slider"},
        {GADGET_TYPE_VU_16, false, "16-bit vu-meter"},
        {GADGET_TYPE_VU_32, false, "32-bit vu-meter"},
        {GADGET_TYPE_CHECK_BOX, false, "check box"},
        {GADGET_TYPE_TEXT, false, "text"},
        {GADGET_TYPE_GROUP, false, "group"},
        {GADGET_TYPE_RADIOBUTTON, false, "radio button"},
        {GADGET_TYPE_USER, false, "user"},
        {GADGET_TYPE_SCROLLBAR, false, "scroll bar"},
        {GADGET_TYPE_TAB, true, "tab: CreateObject returns its T_TAB"},
        {GADGET_TYPE_BITMAP, false, "bitmap"},
    };
    for (const Case &c : cases) {
        ASSERT_NE(Entry(c.type).init, nullptr) << c.why;
        T_GADGETOBJECTINIT init{};
        init.type = c.type;
        init.base_width = init.base_height = 20;
        init.max = 10;
        init.vu_word = 1;
        void *made = CreateObject(&handler->handler, const_cast<char *>("Made"), &init);
        ASSERT_NE(made, nullptr) << c.why;
        // Taken from the list's tail and not from the returned pointer, which for the tab is not a
        // gadget.
        t_gadget *g = reinterpret_cast<t_gadget *>(handler->gadgets.tailpred);
        EXPECT_EQ(g->type, c.type) << c.why;
        EXPECT_EQ(made == g, !c.record) << c.why;
        // The init record leaves the action at 0, and that selects the default mask from the
        // table.
        EXPECT_EQ(g->action, GadgetDefaultActions[c.type]) << c.why << ": the default mask";
        // Each type starts with an empty window again.
        EmptyAll();
    }
}

}  // namespace

namespace {

TEST_F(GadgetTest, TheTextTypesFillTheirEntries)
{
    InitGadgetSystem();
    // A height of 0 stands for the font's height + 2, worked out at the comparison because it
    // depends on the preferences' font.
    struct Case { uint16_t type; uint16_t height; const char *why; };
    const Case cases[] = {
        {GADGET_TYPE_STRING, 0, "string: the font's height + 2, whatever was asked"},
        {GADGET_TYPE_LINES, 60, "lines: the height asked, at least the font's + 2"},
    };
    for (const Case &c : cases) {
        ASSERT_NE(Entry(c.type).init, nullptr) << c.why;
        // The string gadget is given this buffer, which lives for one pass of the loop. EmptyAll
        // at the end of the pass removes the gadget before the buffer goes.
        char buffer[8] = "";
        T_GADGETOBJECTINIT init{};
        init.type = c.type;
        init.base_width = 80;
        init.base_height = 60;
        init.max = 2;
        init.data = c.type == GADGET_TYPE_STRING ? buffer : nullptr;
        auto *g = static_cast<t_gadget *>(CreateObject(&handler->handler, const_cast<char *>("Text"), &init));
        ASSERT_NE(g, nullptr) << c.why << ": the gadget itself";
        EXPECT_EQ(g->type, c.type) << c.why;
        EXPECT_EQ(g->action, 0x10u) << c.why;
        EXPECT_EQ(g->pointer, 5) << c.why;
        // Both flags have to be set; one of them alone fails.
        EXPECT_EQ(g->flags & (GADGET_FLAGS_SOLID | GADGET_FLAGS_CURSOR), GADGET_FLAGS_SOLID | GADGET_FLAGS_CURSOR);
        // Both types ask for 60. The lines gadget keeps it, and the string gadget replaces it.
        EXPECT_EQ(g->height, c.height != 0 ? c.height : GetFontHeight(_IntBase.prefs.GADGET_FONT) + 2) << c.why;
        EmptyAll();
    }
}

}  // namespace
