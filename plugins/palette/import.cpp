// Palettes from outside: the palette of a P_8 texture, a texture or bank file dropped on the
// tool, and the colour selector on one colour.
#include <cstdio>
#include <string>
#include <vector>

#include "exec/resources.h"
#include "intuition/window.h"
#include "limner/display.h"
#include "limner/raster.h"
#include "limner/texfile.h"
#include "limner/texture.h"
#include "plugins/palette/palette.h"
#include "selectors/coloursel.h"

namespace {

constexpr uintptr_t kSelectorMode = 3;
constexpr uint16_t kBankOpen = RF_SHARE | RF_FULLPATH;

}  // namespace

// Opens an unnamed palette window, fills it from the texture and names it after the texture.
// Returns null, with nothing opened, for a texture of another format or one without a palette.
t_Window *ImportTexturePalette(t_Window *main, T_TEXTURE *texture)
{
    if (texture == nullptr || texture->format != RM_P_8 || texture->palette == nullptr) {
        return nullptr;
    }
    t_Window *window = OpenPaletteDocument(main, nullptr, 0);
    T_PALETTE_DOC *doc = FindPaletteDoc(window);
    if (doc == nullptr) {
        return nullptr;
    }
    AddTexturePaletteColours(doc->palette, texture->palette, PaletteToolText(PALETTE_TEXT_COLOUR, PALETTE_DEFAULT_COLOUR));
    const char *name = texture->resource.node.name != nullptr ? texture->resource.node.name : "";
    const std::string bare = PaletteNameOf(name);
    std::snprintf(doc->palette->name, sizeof(doc->palette->name), "%s", bare.c_str());
    SetResourceName(&doc->palette->resource, bare.c_str());
    // The window borrows this buffer as its name, so writing the title here renames the window as
    // well.
    std::snprintf(doc->title, sizeof(doc->title), "%s", bare.c_str());
    doc->flags |= PALETTE_HAS_FILE;
    // Marked as changed, so closing the window asks whether to save the imported colours.
    doc->modified = true;
    // The window was first sized for an empty palette and has to be fitted again now that the
    // colours are in.
    FitPaletteWindow(window, doc);
    SetCurrentPaletteDoc(window);
    return window;
}

bool ImportTextureFile(t_Window *main, const char *path)
{
    if (_LimnerBase.display == nullptr || path == nullptr) {
        return false;
    }
    // These settings are shared by later texture loads. They are put back straight after the open,
    // before the result is tested, so a failed load resets them too.
    SetTextureConversionFormat(RM_P_8);
    SetTextureConversionMipLevel(1);
    auto *texture =
        reinterpret_cast<T_TEXTURE *>(OpenResource(&_LimnerBase.display->textures, path, TEX_OPEN_CONVERT, 0));
    ResetTextureConversionSettings();
    if (texture == nullptr) {
        return false;
    }
    ImportTexturePalette(main, texture);
    // The texture was needed only for its palette, so it is given back once the import has read
    // it. The result tells whether the file opened as a texture, not whether a window came up.
    RemoveResource(&texture->resource);
    return true;
}

bool ImportBankFile(t_Window *main, const char *path)
{
    if (_LimnerBase.display == nullptr || path == nullptr) {
        return false;
    }
    // Opening the file serves only to find out whether it is a bank.
    T_RESOURCE *bank = OpenResource(&_LimnerBase.display->banks, path, kBankOpen, 0);
    if (bank == nullptr) {
        return false;
    }
    // The bank has no palette of its own to read: an empty palette stands for it.
    RemoveResource(bank);
    // The counter is raised before use: at 4, the new palette gets the number 5.
    return OpenPaletteDocument(main, nullptr, PaletteTool() != nullptr ? ++PaletteTool()->counter : 0) != nullptr;
}

// The selector works on the colour through pointers to its rgba, hsi and name, so the colour must
// outlive it. DeleteCurrentColour therefore closes the selectors first.
t_Window *OpenPaletteColourSelector(T_PALETTE_DOC *doc)
{
    if (doc == nullptr || doc->current == nullptr || !IsWindow(doc->window)) {
        return nullptr;
    }
    T_COLOURSEL_INIT init{};
    init.owner = doc->window;
    init.colour = &doc->current->rgba;
    init.hsi = &doc->current->hsi;
    init.mode = kSelectorMode;
    init.item = PALETTE_SELECTOR_ITEM;
    init.name = PaletteToolText(PALETTE_TEXT_SELECTOR_TITLE, "Colour");
    t_Window *selector = AddColourSelector(&init);
    if (selector != nullptr) {
        AddColourSelectorName(selector, doc->current->name, sizeof(doc->current->name), PALETTE_NAME_ITEM);
    }
    return selector;
}

void ClosePaletteColourSelectors(T_PALETTE_DOC *doc, const T_PALETTE_COLOUR *colour)
{
    if (doc == nullptr || colour == nullptr || !IsWindow(doc->window)) {
        return;
    }
    // The windows are collected first and closed afterwards, because closing one can take it out
    // of the child list being walked.
    std::vector<t_Window *> editing;
    // The list ends in a node without a successor, which is not a window and must not be cast to
    // one.
    for (t_Node *n = doc->window->children.head; n->succ != nullptr; n = n->succ) {
        auto *w = reinterpret_cast<t_Window *>(n);
        const T_COLOUR_HANDLER *h = GetColourHandler(w);
        // Compared by address and not by value, so a selector open on another colour with the same
        // rgba stays open.
        if (h != nullptr && h->colour == &colour->rgba) {
            editing.push_back(w);
        }
    }
    for (t_Window *w : editing) {
        CloseRequester(w);
    }
}
