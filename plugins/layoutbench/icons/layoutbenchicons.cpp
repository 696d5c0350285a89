// Draws Layoutbench's icon bank "AppLayoutbenchIcons": the tool bar's pictures of gadget kinds
// at the indices its entries name (0 check box, 2 list box, 3 selector, 4 radio button,
// 5 vertical slider, 6 text, 7 string, 9 tree, 10 horizontal and 11 vertical scroll bar,
// 12 group, 13 button, 14 drop box, 15 horizontal slider; 1 and 8 a plain frame), then 16 the
// application (a window with gadgets being laid out). 16 x 16 ARGB pictures of our own.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "content/iconbank.h"
#include "exec/memory.h"
#include "exec/resources.h"
#include "limner/bank.h"
#include "limner/raster.h"
#include "limner/texture.h"

namespace {

// Paints a fixed set of small pictures in memory and writes them as one bank file into the folder
// named on the command line. Each table entry is a function that draws on its own blank canvas,
// and its position in the table is the icon's index. The bank writer gets a callback that runs the
// entry for an index and copies the pixels out. The resource system is opened before the texture
// bank system and closed after it, whether or not the write worked.
constexpr uint32_t kInk = 0xff202020, kPaper = 0xfff0f0f0, kBlue = 0xff2050a0, kGrey = 0xff909090,
                   kGreen = 0xff30a040, kClear = 0x00000000;

// Pixels are stored row first, px[y][x]. Drawing replaces what is there without blending, so later
// shapes cover earlier ones.
struct Canvas {
    uint32_t px[16][16];
    // The array has no initial value of its own; clearing it leaves every pixel an icon doesn't
    // draw transparent.
    Canvas()
    {
        for (auto &row : px) {
            for (uint32_t &p : row) {
                p = kClear;
            }
        }
    }
    // Pixels outside the canvas are dropped. The other drawing methods all end here, so a shape
    // may run over an edge without writing outside the array.
    void Put(int x, int y, uint32_t c)
    {
        if (x >= 0 && y >= 0 && x < 16 && y < 16) {
            px[y][x] = c;
        }
    }
    void Fill(int x, int y, int w, int h, uint32_t c)
    {
        for (int j = y; j < y + h; j++) {
            for (int i = x; i < x + w; i++) {
                Put(i, j, c);
            }
        }
    }
    // The border lies inside the w by h area: Frame(1, 4, 14, 8) touches columns 1 to 14 and rows
    // 4 to 11.
    void Frame(int x, int y, int w, int h, uint32_t c)
    {
        for (int i = x; i < x + w; i++) {
            Put(i, y, c), Put(i, y + h - 1, c);
        }
        for (int j = y; j < y + h; j++) {
            Put(x, j, c), Put(x + w - 1, j, c);
        }
    }
    // The paper goes down first, since it covers the whole area and would otherwise hide the
    // border.
    void Box(int x, int y, int w, int h)
    {
        Fill(x, y, w, h, kPaper);
        Frame(x, y, w, h, kInk);
    }
};

using Draw = std::function<void(Canvas &)>;

// Adding or removing an entry anywhere but at the end shifts the index of those after it. The
// table's size is also the icon count given to the bank writer.
const std::vector<Draw> kIcons = {
    [](Canvas &c) {   // 0 check box
        c.Box(3, 3, 10, 10);
        // The tick falls through (5,7), (6,8), (7,9), then climbs through (8,9), (9,8), (10,7) and
        // ends at (11,6), which each pass sets again.
        for (int i = 0; i < 3; i++) {
            c.Put(5 + i, 7 + i, kGreen), c.Put(8 + i, 9 - i, kGreen), c.Put(11, 6, kGreen);
        }
    },
    [](Canvas &c) { c.Frame(2, 2, 12, 12, kGrey); },
    [](Canvas &c) {   // 2 list box
        c.Box(1, 1, 14, 14);
        c.Fill(2, 3, 9, 2, kBlue);
        c.Fill(2, 7, 9, 1, kGrey), c.Fill(2, 10, 9, 1, kGrey);
        c.Fill(12, 2, 2, 12, kGrey);
    },
    [](Canvas &c) {   // 3 selector: an arrow
        for (int y = 0; y < 11; y++) {
            // Row y is y + 1 pixels wide, at most 8: row 3 fills columns 4 to 7. The left edge,
            // the diagonal and row 10 are ink, the rest paper.
            for (int x = 0; x <= y / 1 && x < 8; x++) {
                c.Put(4 + x, 2 + y, x == 0 || x == y || y == 10 ? kInk : kPaper);
            }
        }
        c.Fill(8, 12, 2, 3, kInk);
    },
    [](Canvas &c) {   // 4 radio button
        const char *ring[10] = {"...####...", ".##....##.", ".#......#.", "#...##...#", "#..####..#",
                                "#..####..#", "#...##...#", ".#......#.", ".##....##.", "...####..."};
        for (int y = 0; y < 10; y++) {
            for (int x = 0; x < 10; x++) {
                // The map uses one character for both ring and dot; only a mark within rows and
                // columns 3 to 6 belongs to the dot and turns blue.
                const bool centre = (y >= 3 && y <= 6 && x >= 3 && x <= 6);
                c.Put(3 + x, 3 + y, ring[y][x] == '#' ? (centre ? kBlue : kInk) : kClear);
            }
        }
    },
    [](Canvas &c) {   // 5 vertical slider
        c.Fill(7, 1, 2, 14, kGrey);
        c.Box(4, 6, 8, 4);
    },
    [](Canvas &c) {   // 6 text: a "T"
        c.Fill(3, 3, 10, 2, kInk);
        c.Fill(7, 5, 2, 9, kInk);
    },
    [](Canvas &c) {   // 7 string: a field with its cursor
        c.Box(1, 4, 14, 8);
        c.Fill(3, 7, 5, 2, kGrey);
        c.Fill(9, 6, 1, 5, kBlue);
    },
    [](Canvas &c) { c.Frame(2, 2, 12, 12, kGrey); },
    [](Canvas &c) {   // 9 tree
        c.Fill(2, 2, 4, 3, kBlue);
        c.Fill(3, 5, 1, 8, kInk);
        c.Fill(4, 8, 4, 1, kInk), c.Fill(4, 12, 4, 1, kInk);
        c.Fill(8, 7, 5, 3, kGreen), c.Fill(8, 11, 5, 3, kGreen);
    },
    [](Canvas &c) {   // 10 horizontal scroll bar
        c.Box(0, 5, 16, 6);
        c.Fill(1, 6, 3, 4, kGrey), c.Fill(12, 6, 3, 4, kGrey);
        c.Fill(6, 6, 4, 4, kBlue);
    },
    [](Canvas &c) {   // 11 vertical scroll bar
        c.Box(5, 0, 6, 16);
        c.Fill(6, 1, 4, 3, kGrey), c.Fill(6, 12, 4, 3, kGrey);
        c.Fill(6, 6, 4, 4, kBlue);
    },
    [](Canvas &c) {   // 12 group
        c.Frame(1, 4, 14, 11, kInk);
        // Filling with the clear colour erases: it cuts columns 3 to 9 out of the frame's top line
        // at row 4, leaving a gap for the blue title.
        c.Fill(3, 2, 7, 4, kClear);
        c.Fill(4, 3, 5, 2, kBlue);
    },
    [](Canvas &c) {   // 13 button
        c.Fill(1, 4, 14, 8, kGrey);
        c.Frame(1, 4, 14, 8, kInk);
        // Light top and left inner edges make the button look raised; they must follow the grey
        // fill, which would cover them.
        c.Fill(2, 5, 12, 1, kPaper), c.Fill(2, 5, 1, 6, kPaper);
        c.Fill(5, 7, 6, 2, kInk);
    },
    [](Canvas &c) {   // 14 drop box
        c.Box(1, 4, 14, 8);
        c.Fill(3, 7, 6, 2, kGrey);
        c.Fill(10, 7, 4, 1, kInk), c.Fill(11, 8, 2, 1, kInk);
    },
    [](Canvas &c) {   // 15 horizontal slider
        c.Fill(1, 7, 14, 2, kGrey);
        c.Box(6, 4, 4, 8);
    },
    [](Canvas &c) {   // 16 the application
        c.Box(0, 1, 16, 14);
        c.Fill(1, 2, 14, 2, kBlue);
        c.Fill(2, 6, 6, 3, kGrey), c.Frame(2, 6, 6, 3, kInk);
        c.Frame(9, 6, 4, 4, kInk);
        c.Fill(2, 11, 11, 1, kGreen);
        c.Put(1, 5, kGreen), c.Put(14, 13, kGreen);
    },
};

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: layoutbenchicons <texture bank folder>\n");
        return 1;
    }
    InitResourceSystem("");
    InitTextureBankSystem();
    const std::string path = std::string(argv[1]) + "/AppLayoutbenchIcons.bnk";
    // The callback indexes the table unchecked, so the count passed here must stay the table's
    // size.
    const bool ok = contentgen::WriteIconBank(path, "layoutbench", uint32_t(kIcons.size()), [](uint32_t i, uint32_t *texels) {
        Canvas canvas;
        kIcons[i](canvas);
        for (uint32_t y = 0; y < 16; y++) {
            for (uint32_t x = 0; x < 16; x++) {
                // Texels run row by row: x 3, y 2 lands at 2 * 16 + 3 = 35.
                texels[y * 16 + x] = canvas.px[y][x];
            }
        }
        return true;
    });
    RemoveTextureBankSystem();
    CloseResourceSystem();
    if (!ok) {
        std::fprintf(stderr, "layoutbenchicons: %s could not be written\n", path.c_str());
    }
    return ok ? 0 : 1;
}
