// The tools' own test content: the palette "TwentyColours" of twenty named colours, written by
// the Palette tool's own writer into "<root>/System/Resources/Palettes/".
#include <cstdio>
#include <string>

#include "exec/resources.h"
#include "limner/colour.h"
#include "plugins/palette/palette.h"

namespace {

// Channels run from 0 to 255, not 0 to 1; main passes them on unscaled, with 255 as the opaque
// alpha.
struct Colour {
    const char *name;
    float r, g, b;
};

// Colours are added in table order, so moving a row changes the sequence of the add calls.
const Colour kColours[] = {
    {"Black", 0, 0, 0},          {"White", 255, 255, 255},   {"Red", 220, 30, 30},      {"Orange", 240, 140, 20},
    {"Yellow", 245, 225, 40},    {"Lime", 150, 230, 40},     {"Green", 30, 160, 60},    {"Teal", 20, 150, 150},
    {"Cyan", 40, 220, 230},      {"Sky", 110, 180, 240},     {"Blue", 30, 70, 200},     {"Navy", 20, 30, 110},
    {"Violet", 130, 60, 200},    {"Magenta", 220, 40, 180},  {"Pink", 245, 160, 190},   {"Brown", 130, 80, 40},
    {"Tan", 210, 180, 130},      {"Grey", 128, 128, 128},    {"Silver", 192, 192, 192}, {"Olive", 120, 120, 30},
};

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: toolsgen <palette folder>\n");
        return 1;
    }
    // The palette writer stamps the header with the registered type's version.
    InitResourceSystem("");
    if (!InstallPaletteType()) {
        return 1;
    }
    T_PALETTE *palette = NewPalette("TwentyColours");
    bool ok = palette != nullptr;
    for (const Colour &c : kColours) {
        // Once ok is false the && skips the call, so a null palette is never passed on and the
        // first failed add stops the rest.
        ok = ok && AddPaletteColour(palette, T_RGBA{c.r, c.g, c.b, 255.0f}, c.name) != nullptr;
    }
    std::string path = std::string(argv[1]) + "/TwentyColours.pal";
    if (ok) {
        // The writer gets only the palette, so the node's name carries the destination path; it
        // borrows the local string's buffer.
        palette->resource.node.name = path.data();
        ok = WritePaletteFile(palette);
        // Drops the borrowed pointer before FreePalette, since the string owns that memory.
        palette->resource.node.name = nullptr;
    }
    // Teardown runs in reverse order of setup: palette, type, resource system.
    FreePalette(palette);
    RemovePaletteType();
    CloseResourceSystem();
    if (!ok) {
        std::fprintf(stderr, "toolsgen: could not write %s\n", path.c_str());
    }
    return ok ? 0 : 1;
}
