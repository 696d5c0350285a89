// The gadget type table, its labels and default action masks, and the common remove
// function of flat type records.
#include <cstring>
#include "exec/memory.h"
#include "gadget/types.h"
#include "intuition/intuition.h"

// Keeps what the gadget module knows per type number: a label, a default action mask and the
// functions that build the type. The labels carry their number and end with a null name, while the
// masks and the function rows are found by position alone. InitGadgetSystem copies the function
// rows into the table in the intuition base, and GetGadgetType reads them back from there.
const T_VAL2STRING GadgetTypeNames[] = {
    {GADGET_TYPE_BUTTON, "Button"},
    {GADGET_TYPE_SLIDER, "Slider"},
    {GADGET_TYPE_VU_16, "Vu-meter (16Bit)"},
    {GADGET_TYPE_VU_32, "Vu-meter (32Bit)"},
    {GADGET_TYPE_CHECK_BOX, "Check box"},
    {GADGET_TYPE_DROP_BOX, "Drop box"},
    {GADGET_TYPE_TEXT, "Text"},
    {GADGET_TYPE_LIST_BOX, "List box"},
    {GADGET_TYPE_GROUP, "Group"},
    {GADGET_TYPE_STRING, "String"},
    {GADGET_TYPE_RADIOBUTTON, "Radio button"},
    {GADGET_TYPE_COLOUR_FLAT, "Flat colour"},
    {GADGET_TYPE_COLOUR_BAR, "Colour bar"},
    {GADGET_TYPE_COLOUR_BOX, "Colour box"},
    {GADGET_TYPE_USER, "User"},
    {GADGET_TYPE_TREE, "Tree"},
    {GADGET_TYPE_TEXTURE, "Texture"},
    {GADGET_TYPE_SCROLLBAR, "Scroll bar"},
    {GADGET_TYPE_COMBO, "Combo"},
    {GADGET_TYPE_GRAPH, "Graph"},
    {GADGET_TYPE_SCENE, "3D Scene"},
    {GADGET_TYPE_TAB, "Tab"},
    {GADGET_TYPE_BITMAP, "Bitmap"},
    {0, nullptr},
};

// Indexed by type number, so a new type needs its mask at the matching place. Entry 16, the
// tree's, is 0x50 and is what InitTreeGadget passes on as its default.
const uint16_t GadgetDefaultActions[GADGET_TYPE_LAST + 1] = {
    0, 0x50, 0x50, 0, 0, 0x50, 0x50, 0, 0x70, 0, 0x10, 0x50, 0x70,
    0x70, 0x70, 0x70, 0x50, 0x70, 0x70, 0x77, 0x70, 0x70, 0x77, 0x70, 0x10,
};

void InitGadgetSystem()
{
    // The position of a row is its type number, so the order must not change. Related types share
    // a function: rows 3 and 4 the meters, rows 12 to 14 the colour gadgets.
    const T_GADGET_TYPE types[GADGET_TYPE_ENTRIES] = {
        {nullptr, nullptr, nullptr},
        {InitButtonGadget, nullptr, nullptr},
        {InitSliderGadget, nullptr, nullptr},
        {InitVuMeterGadget, nullptr, nullptr},
        {InitVuMeterGadget, nullptr, nullptr},
        {InitCheckBoxGadget, nullptr, nullptr},
        {InitDropBoxGadget, NewDropBoxEntry, InitDropBoxEntry},
        {InitTextGadget, nullptr, nullptr},
        {InitListBoxGadget, NewListBoxEntry, InitListBoxEntry},
        {InitGroupGadget, nullptr, nullptr},
        {InitStringGadget, nullptr, nullptr},
        {InitRadioButtonGadget, nullptr, nullptr},
        {InitColourGadget, nullptr, nullptr},
        {InitColourGadget, nullptr, nullptr},
        {InitColourGadget, nullptr, nullptr},
        {InitUserGadget, nullptr, nullptr},
        {InitTreeGadget, nullptr, nullptr},
        {InitTextureGadget, nullptr, nullptr},
        {InitScrollBarGadget, nullptr, nullptr},
        {InitComboGadget, nullptr, nullptr},
        {InitGraphGadget, nullptr, nullptr},
        {InitSceneGadget, nullptr, nullptr},
        {InitTabGadget, nullptr, nullptr},
        {InitBitmapGadget, nullptr, nullptr},
        {InitLinesGadget, nullptr, nullptr},
    };
    T_TABLE &table = _IntBase.gadgettypes;
    // Emptied first, so a repeated call builds the table again instead of adding to it.
    EmptyTable(&table);
    AddTable(&table, sizeof(T_GADGET_TYPE), 1);
    if (table.data == nullptr || !ResizeTable(&table, GADGET_TYPE_LAST)) {
        // A failure leaves the table emptied, not partly filled.
        EmptyTable(&table);
        return;
    }
    // Copies all 25 rows as one block, which relies on the table's entries lying side by side at
    // the size given to AddTable.
    std::memcpy(table.data, types, sizeof(types));
}

const T_GADGET_TYPE *GetGadgetType(uint32_t type)
{
    T_TABLE &table = _IntBase.gadgettypes;
    // Type 24 passes and 25 does not. The capacity test also refuses a table too small to hold
    // every row.
    if (type > GADGET_TYPE_LAST || table.data == nullptr || table.capacity < GADGET_TYPE_ENTRIES) {
        return nullptr;
    }
    return static_cast<const T_GADGET_TYPE *>(GetTableEntry(&table, type));
}

// Suits only records that own no further memory; a tree has entries and bars to free and so brings
// its own function. The window is ignored, so it may be null.
void RemoveGadgetData(t_Window *, t_gadget *gadget)
{
    FreeMemSafe(gadget->typedata);
    gadget->typedata = nullptr;
}
