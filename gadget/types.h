// The gadget type table: per type number the functions that turn a freshly made gadget
// into a widget of that type, and for the list box and the drop box the functions that
// make and fill one entry of their contents. InitGadgetSystem builds it in the intuition
// base once, after the windowing module has started; the handler looks types up in it.
// Each type's own file defines the functions declared below.
// Sections: the entry, the table, the types' functions.
#pragma once
#include <cstdint>
#include "gadget/gadget.h"

// ---- the entry --------------------------------------------------------------------------

// 0, or the type record CreateObject hands back instead of the gadget.
typedef uintptr_t (*t_GadgetInit)(t_gadget *gadget, T_GADGETOBJECTINIT *init);
typedef void *(*t_GadgetNewEntry)(T_GADGETOBJECTINIT *init, void *typerecord);
typedef void *(*t_GadgetInitEntry)(void *entry, T_TEXTURE_BANK *bank, uint16_t icon);

struct T_GADGET_TYPE {
    t_GadgetInit init;
    t_GadgetNewEntry newentry;     // list box and drop box only
    t_GadgetInitEntry initentry;   // list box and drop box only
};

// ---- the table ---------------------------------------------------------------------------

constexpr uint32_t GADGET_TYPE_ENTRIES = GADGET_TYPE_LAST + 1;   // entry 0 belongs to no type

void InitGadgetSystem();   // 25 entries in _IntBase.gadgettypes, entry 0 zero
// The entry of a type number; null above 24 or before InitGadgetSystem.
const T_GADGET_TYPE *GetGadgetType(uint32_t type);
// The common remove function of types whose record is one flat block: frees it.
void RemoveGadgetData(t_Window *window, t_gadget *gadget);

// ---- the types' functions (each defined by its type's file) ------------------------------------

uintptr_t InitButtonGadget(t_gadget *gadget, T_GADGETOBJECTINIT *init);
uintptr_t InitSliderGadget(t_gadget *gadget, T_GADGETOBJECTINIT *init);
uintptr_t InitVuMeterGadget(t_gadget *gadget, T_GADGETOBJECTINIT *init);   // 3 and 4
uintptr_t InitCheckBoxGadget(t_gadget *gadget, T_GADGETOBJECTINIT *init);
uintptr_t InitDropBoxGadget(t_gadget *gadget, T_GADGETOBJECTINIT *init);
void *NewDropBoxEntry(T_GADGETOBJECTINIT *init, void *dropbox);
void *InitDropBoxEntry(void *entry, T_TEXTURE_BANK *bank, uint16_t icon);
uintptr_t InitTextGadget(t_gadget *gadget, T_GADGETOBJECTINIT *init);
uintptr_t InitListBoxGadget(t_gadget *gadget, T_GADGETOBJECTINIT *init);
void *NewListBoxEntry(T_GADGETOBJECTINIT *init, void *listbox);
void *InitListBoxEntry(void *entry, T_TEXTURE_BANK *bank, uint16_t icon);
uintptr_t InitGroupGadget(t_gadget *gadget, T_GADGETOBJECTINIT *init);
uintptr_t InitStringGadget(t_gadget *gadget, T_GADGETOBJECTINIT *init);
uintptr_t InitRadioButtonGadget(t_gadget *gadget, T_GADGETOBJECTINIT *init);
uintptr_t InitColourGadget(t_gadget *gadget, T_GADGETOBJECTINIT *init);   // 12 to 14
uintptr_t InitUserGadget(t_gadget *gadget, T_GADGETOBJECTINIT *init);
uintptr_t InitTreeGadget(t_gadget *gadget, T_GADGETOBJECTINIT *init);
uintptr_t InitTextureGadget(t_gadget *gadget, T_GADGETOBJECTINIT *init);
uintptr_t InitScrollBarGadget(t_gadget *gadget, T_GADGETOBJECTINIT *init);
uintptr_t InitComboGadget(t_gadget *gadget, T_GADGETOBJECTINIT *init);
uintptr_t InitGraphGadget(t_gadget *gadget, T_GADGETOBJECTINIT *init);
uintptr_t InitSceneGadget(t_gadget *gadget, T_GADGETOBJECTINIT *init);
uintptr_t InitTabGadget(t_gadget *gadget, T_GADGETOBJECTINIT *init);
uintptr_t InitBitmapGadget(t_gadget *gadget, T_GADGETOBJECTINIT *init);
uintptr_t InitLinesGadget(t_gadget *gadget, T_GADGETOBJECTINIT *init);
