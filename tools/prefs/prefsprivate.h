// What the pages share with the Prefs tool (prefs.cpp and prefspages.cpp).
#pragma once
#include <cstdint>

#include "gadget/gadget.h"

struct t_Window;

namespace prefspage {

enum Table { kColour, kFont, kFrame, kRes, kKeyboard, kTables };

const char *Text(Table table, uint32_t n);     // never null
const char *CommonText(uint32_t n);            // never null
void *Make(t_Window *page, const char *name, T_GADGETOBJECTINIT &init);
// A gadget of the type with no icon; the gadget of the item code, or null for item 0.
t_gadget *Gadget(t_Window *page, uint16_t type, int16_t x, int16_t y, uint16_t w, uint16_t h, uint32_t item,
                 const char *name);
void AddListLine(t_Window *page, t_gadget *box, const char *text);
void AddDropLine(t_Window *page, t_gadget *box, const char *text);
void TellDesktop();                            // command 40 to every display handler
// The text of the page's gadget of that item code; its node name follows, since FindGadget
// and the walkers read the name there.
void SetText(t_Window *page, uint32_t item, const char *text);

// Each page: its gadgets, its messages, what its close frees.
void BuildColours(t_Window *page);
uint32_t ColoursMessage(t_Window *page, uint32_t item, uint32_t message, void *data);
void BuildLanguage(t_Window *page);
uint32_t LanguageMessage(t_Window *page, uint32_t item, uint32_t message, void *data);
void BuildDisplay(t_Window *page);
uint32_t DisplayMessage(t_Window *page, uint32_t item, uint32_t message, void *data);
void BuildFrame(t_Window *page);
uint32_t FrameMessage(t_Window *page, uint32_t item, uint32_t message, void *data);
void BuildFonts(t_Window *page);
uint32_t FontsMessage(t_Window *page, uint32_t item, uint32_t message, void *data);
void BuildSound(t_Window *page);
uint32_t SoundMessage(t_Window *page, uint32_t item, uint32_t message, void *data);
void SoundClosed();
void PageClosed(uint16_t id);                  // the page's record cleared (its child windows go with it)
void ForgetPages();                            // at Prefs' close: every page record cleared

}  // namespace prefspage
