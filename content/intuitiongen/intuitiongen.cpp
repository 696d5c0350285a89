// Makes the windowing module's texture banks: the system icons ("IntuitionIcons") and the
// pointer images ("MousePointers", each with its own hot spot), drawn from the pixel
// pictures below (or, for the message-box icons, from simple shapes) into ARGB rasters,
// made into textures without a display and saved with the bank writer.
// Usage: intuitiongen <texture bank folder>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>
#include "exec/memory.h"
#include "exec/resources.h"
#include "limner/bank.h"
#include "limner/raster.h"
#include "limner/texture.h"

namespace {

using Picture = std::vector<const char *>;

// Fully transparent, and the same bits as a zeroed raster, so the memset in Canvas leaves a canvas
// full of this value. Halo compares against it exactly to find the empty pixels.
constexpr uint32_t kClear = 0x00000000;
// Opaque black. Halo looks for exactly this value when it searches for strokes, so a nearly black
// colour or the dark grey 'k' gets no white edge.
constexpr uint32_t kBlack = 0xFF000000;
constexpr uint32_t kWhite = 0xFFFFFFFF;

// Turns one letter of a picture into a pixel. Case matters: 'g' is grey and 'G' green, 'b' is navy
// and 'B' a lighter blue. The values are laid out as alpha, red, green, blue from the top byte
// down.
uint32_t Colour(char c)
{
    switch (c) {
    case '#': return kBlack;
    case 'w': return kWhite;
    case 'y': return 0xFFF0C848;   // folder
    case 'd': return 0xFFC89828;   // folder tab
    case 'b': return 0xFF000080;   // title bar
    case 'g': return 0xFFC0C0C0;
    case 'k': return 0xFF808080;
    case 'G': return 0xFF00A000;
    case 'r': return 0xFFD02020;   // the x axis
    case 'B': return 0xFF2050D0;   // the z axis
    // The dot used for background lands here, and so does a letter with no case above. A mistyped
    // letter therefore shows up as a see-through hole in the image, not as an error, because Paint
    // checks only the size of a picture.
    default: return kClear;
    }
}

// An ARGB raster of w x h pixels; the caller frees it.
struct Canvas {
    // There is no destructor, so whoever makes a Canvas must call FreeRaster on this member. Halo
    // and Transpose do it for their copies and MakeBank for the canvas it draws on. Null data
    // means the allocation failed.
    T_RASTER r;
    Canvas(uint16_t w, uint16_t h)
    {
        InitRaster(&r);
        AllocRaster(&r, RM_ARGB_8888, w, h);
        if (r.data != nullptr) {
            // Starts every pixel as kClear. The drawing code relies on it: the shapes leave their
            // surroundings untouched, and Halo needs to tell empty pixels from painted ones.
            std::memset(r.data, 0, r.size);
        }
    }
    // Writes one pixel and silently drops a position outside the raster, so shapes may run over
    // the edge without checks of their own. A later call on the same pixel replaces the earlier
    // colour; nothing is blended.
    void Set(int x, int y, uint32_t argb)
    {
        if (r.data != nullptr && x >= 0 && y >= 0 && x < r.width && y < r.height) {
            // Rows follow each other without padding, four bytes to a pixel. On a canvas 16 wide,
            // pixel (3, 2) is at (2 * 16 + 3) * 4 = byte 140.
            WriteRasterPixel(RM_ARGB_8888, r.data + (size_t(y) * r.width + x) * 4, argb);
        }
    }
    // Reads outside the raster give kClear. That lets Halo ask for the neighbours of a border
    // pixel, such as x - 1 at x = 0, with no special case.
    uint32_t Get(int x, int y) const
    {
        if (r.data == nullptr || x < 0 || y < 0 || x >= r.width || y >= r.height) {
            return kClear;
        }
        return ReadRasterPixel(RM_ARGB_8888, r.data + (size_t(y) * r.width + x) * 4);
    }
};

// Draws the picture; false when a row is not as wide as the canvas.
bool Paint(Canvas &c, const Picture &p)
{
    // The picture must have exactly as many rows as the canvas. A forgotten or doubled string in a
    // table is caught here and makes the whole bank fail.
    if (p.size() != c.r.height) {
        return false;
    }
    for (size_t y = 0; y < p.size(); y++) {
        // Checked before the row is painted, because the loop below runs to the end of the string
        // and not to the canvas width. On false the rows above are already painted; MakeBank then
        // throws the canvas away.
        if (std::strlen(p[y]) != c.r.width) {
            return false;
        }
        for (size_t x = 0; p[y][x] != 0; x++) {
            c.Set(int(x), int(y), Colour(p[y][x]));
        }
    }
    return true;
}

// A white edge around the black strokes, so a thin pointer shows on any background.
void Halo(Canvas &c)
{
    // Same width, height and format as c, so c.r.size bytes fit. The test below reads this
    // untouched copy while c is being written.
    Canvas copy(c.r.width, c.r.height);
    std::memcpy(copy.r.data, c.r.data, c.r.size);
    for (int y = 0; y < c.r.height; y++) {
        for (int x = 0; x < c.r.width; x++) {
            // Only empty pixels can turn white. Strokes, fills and colours already in the picture
            // stay as they are.
            if (copy.Get(x, y) != kClear) {
                continue;
            }
            // Looks at the four direct neighbours and not the diagonals, which gives an edge one
            // pixel thick. In kText the stem is column 7: at row 5, pixel (6, 5) turns white
            // because (7, 5) is black, while (5, 5) stays clear. A stroke on the border of the
            // raster has no edge on its outer side.
            const bool near = copy.Get(x - 1, y) == kBlack || copy.Get(x + 1, y) == kBlack ||
                              copy.Get(x, y - 1) == kBlack || copy.Get(x, y + 1) == kBlack;
            if (near) {
                c.Set(x, y, kWhite);
            }
        }
    }
    FreeRaster(&copy.r);
}

// Column x ends up at 15 - x on a 16-pixel picture. The hot spot is not moved with it, so the
// entry must already give the mirrored position.
void MirrorLeftRight(Canvas &c)
{
    FlipRaster(&c.r, 1);
}

// Swaps rows and columns, turning a left-right arrow into an up-down one. It keeps the canvas
// size, so it is meant for a square canvas, which is what MakeBank makes.
void Transpose(Canvas &c)
{
    // The source has to be a copy. In place, (1, 0) would be overwritten with (0, 1) first, and
    // (0, 1) would later read back its own value in place of the old (1, 0).
    Canvas copy(c.r.width, c.r.height);
    std::memcpy(copy.r.data, c.r.data, c.r.size);
    for (int y = 0; y < c.r.height; y++) {
        for (int x = 0; x < c.r.width; x++) {
            c.Set(x, y, copy.Get(y, x));
        }
    }
    FreeRaster(&copy.r);
}

// ---- the message-box icons: shapes on 32 x 32 ------------------------------------------------

bool InDisc(int x, int y, float radius)
{
    // Measures from the centre of the pixel to the point (16, 16), the corner shared by the four
    // middle pixels. Pixels 15 and 16 are then both half a unit away, so the disc is symmetrical
    // on an even-sized canvas.
    const float dx = float(x) + 0.5f - 16.0f, dy = float(y) + 0.5f - 16.0f;
    return dx * dx + dy * dy <= radius * radius;
}

// Expects a 32 x 32 canvas. It is called before the symbol is drawn, since it overwrites
// everything within its radius.
void Disc(Canvas &c, uint32_t fill)
{
    for (int y = 0; y < 32; y++) {
        for (int x = 0; x < 32; x++) {
            if (InDisc(x, y, 15.0f)) {
                // The ring between radius 14 and 15 becomes the black outline. On row 15 the
                // outline is at x = 1 and x = 30, the fill runs from 2 to 29, and 0 and 31 stay
                // clear.
                c.Set(x, y, InDisc(x, y, 14.0f) ? fill : kBlack);
            }
        }
    }
}

// Fills w by h pixels from the top-left corner (x, y); the far edges are not included. Block(c,
// 14, 7, 4, 4, ...) covers columns 14 to 17 and rows 7 to 10. Parts off the canvas are dropped by
// Set.
void Block(Canvas &c, int x, int y, int w, int h, uint32_t argb)
{
    for (int j = y; j < y + h; j++) {
        for (int i = x; i < x + w; i++) {
            c.Set(i, j, argb);
        }
    }
}

void Information(Canvas &c)
{
    Disc(c, 0xFF2050C0);
    Block(c, 14, 7, 4, 4, kWhite);
    // The stem uses the same columns 14 to 17 as the dot above it. The foot two lines down covers
    // 12 to 19, so both are centred on the middle of the disc, between columns 15 and 16.
    Block(c, 14, 13, 4, 12, kWhite);
    Block(c, 12, 13, 2, 2, kWhite);
    Block(c, 12, 23, 8, 2, kWhite);
}

void Warning(Canvas &c)
{
    // A triangle standing on the bottom row, apex at the top.
    for (int y = 1; y < 31; y++) {
        // Half the width of the row, growing by half a pixel a row so that the sides stay
        // straight. Row 1 gives 1.0 and covers columns 15 and 16; row 30 gives 15.5 and covers all
        // 32. Rows 0 and 31 stay clear.
        const float half = float(y) * 0.5f + 0.5f;
        for (int x = 0; x < 32; x++) {
            const float d = std::fabs(float(x) + 0.5f - 16.0f);
            if (d <= half) {
                // The condition as a whole selects the colour, as || binds tighter than ?:. The
                // two outermost pixels on each side are black: on row 20 half is 10.5, so
                // distances 9.5 and 10.5 are border and 8.5 is yellow. Rows 29 and 30 are black
                // throughout to close the base, and yellow first appears on row 4.
                c.Set(x, y, d >= half - 1.5f || y >= 29 ? kBlack : 0xFFF8D800);
            }
        }
    }
    // The bar covers rows 10 to 20 and the dot below it rows 23 to 26, both in columns 14 to 17.
    // They must come after the triangle, whose yellow would paint over them.
    Block(c, 14, 10, 4, 11, kBlack);
    Block(c, 14, 23, 4, 4, kBlack);
}

void Question(Canvas &c)
{
    Disc(c, 0xFF20904C);
    // The blocks overlap on purpose so that the curve has no gaps. They share one colour, so their
    // order among themselves does not matter, but the disc has to be painted first.
    Block(c, 12, 6, 8, 3, kWhite);     // the arc's top
    Block(c, 9, 8, 4, 4, kWhite);      // its left end
    Block(c, 19, 8, 4, 6, kWhite);     // its right side
    Block(c, 16, 13, 5, 3, kWhite);    // turning down to the stem
    Block(c, 14, 15, 4, 5, kWhite);
    Block(c, 14, 22, 4, 4, kWhite);    // the dot
}

void Error(Canvas &c)
{
    Disc(c, 0xFFD01010);
    // Stamps a 3 x 3 square at each step along both diagonals, which gives thick strokes without
    // gaps. With i from 9 to 22 the cross covers columns and rows 8 to 23, centred on the disc.
    for (int i = 9; i < 23; i++) {
        Block(c, i - 1, i - 1, 3, 3, kWhite);
        // The mirror image of the stamp above. That one covers columns i - 1 to i + 1, and 31 - (i
        // + 1) is 30 - i, the left column here. For i = 9 the two stamps start at columns 8 and
        // 21.
        Block(c, 30 - i, i - 1, 3, 3, kWhite);
    }
}

// ---- the pictures --------------------------------------------------------------------------------

const Picture kFolder = {
    "................", "................", "..#####.........", ".#yyyyy#........",
    "#dddddddd######.", "#yyyyyyyyyyyyyy#", "#yyyyyyyyyyyyyy#", "#yyyyyyyyyyyyyy#",
    "#yyyyyyyyyyyyyy#", "#yyyyyyyyyyyyyy#", "#yyyyyyyyyyyyyy#", "#yyyyyyyyyyyyyy#",
    "#yyyyyyyyyyyyyy#", "################", "................", "................",
};

// Each string is one row, top to bottom, with four rows to a source line. The tip of the arrow is
// in the sixth string, so it is at row 5, column 7. FinderEntries also uses this picture for the
// open folder.
const Picture kParentFolder = {
    "................", "................", "..#####.........", ".#yyyyy#........",
    "#dddddddd######.", "#yyyyyyGyyyyyyy#", "#yyyyyGGGyyyyyy#", "#yyyyGGGGGyyyyy#",
    "#yyyyyyGyyyyyyy#", "#yyyyyyGyyyyyyy#", "#yyyyyyGGGGGyyy#", "#yyyyyyyyyyyyyy#",
    "#yyyyyyyyyyyyyy#", "################", "................", "................",
};

// Shared by many banks: the system icons, the Finder's first three entries, the textures' render
// target and the applications without a picture of their own. A change here shows in each of them.
const Picture kWindow = {
    "................", ".##############.", ".#bbbbbbbbbbbb#.", ".#bbbbbbbbbbbb#.",
    ".##############.", ".#wwwwwwwwwwww#.", ".#wwwwwwwwwwww#.", ".#wwwwwwwwwwww#.",
    ".#wwwwwwwwwwww#.", ".#wwwwwwwwwwww#.", ".#wwwwwwwwwwww#.", ".#wwwwwwwwwwww#.",
    ".#wwwwwwwwwwww#.", ".##############.", "................", "................",
};

// Used for the file in both the system icons and the Finder's bank, and for the blank page in
// Prefs.
const Picture kFile = {
    "..#########.....", "..#wwwwwww##....", "..#wwwwwww#w#...", "..#wwwwwww####..",
    "..#wwwwwwwwww#..", "..#w#######ww#..", "..#wwwwwwwwww#..", "..#w#######ww#..",
    "..#wwwwwwwwww#..", "..#w#######ww#..", "..#wwwwwwwwww#..", "..#w#######ww#..",
    "..#wwwwwwwwww#..", "..#wwwwwwwwww#..", "..############..", "................",
};

// Fills the slots that have no picture yet. Texture numbers are positions in the bank, so a gap
// must hold something or the entries after it would move down.
const Picture kPlaceholder = {
    "................", ".kkkkkkkkkkkkkk.", ".kggggggggggggk.", ".kggggggggggggk.",
    ".kggggggggggggk.", ".kggggggggggggk.", ".kggggggggggggk.", ".kggggggggggggk.",
    ".kggggggggggggk.", ".kggggggggggggk.", ".kggggggggggggk.", ".kggggggggggggk.",
    ".kggggggggggggk.", ".kggggggggggggk.", ".kkkkkkkkkkkkkk.", "................",
};

// The tip is the top-left pixel, which is why its hot spot can stay at the default (0, 0). It has
// its own white body inside a black outline and is used without Halo. It also stands in for
// unassigned pointers and for two of the world tool's buttons.
const Picture kArrow = {
    "#...............", "##..............", "#w#.............", "#ww#............",
    "#www#...........", "#wwww#..........", "#wwwww#.........", "#wwwwww#........",
    "#wwwwwww#.......", "#wwwwwwww#......", "#wwwww#####.....", "#ww#ww#.........",
    "#w#.#ww#........", "##..#ww#........", "#....#ww#.......", ".....####.......",
};

// The shaft is centred on row 8, so the hot spot is (7, 8) and not (7, 7). The same table drawn
// transposed gives the up-down pointer, so an edit here changes both.
const Picture kResizeAcross = {
    "................", "................", "................", "................",
    "....#......#....", "...##......##...", "..#w#......#w#..", ".#ww########ww#.",
    "#wwwwwwwwwwwwww#", ".#ww########ww#.", "..#w#......#w#..", "...##......##...",
    "....#......#....", "................", "................", "................",
};

// Runs from top left to bottom right; the other diagonal is this table mirrored. Keep the middle
// near (7, 7), or both hot spots in PointerEntries have to move.
const Picture kResizeDiagonal = {
    "#######.........", "#wwwww#.........", "#wwww#..........", "#www#...........",
    "#ww#w#..........", "#w#.#w#.........", "##...#w#........", "......#w#.......",
    ".......#w#......", "........#w#...##", ".........#w#.#w#", "..........#w#ww#",
    "...........#www#", "..........#wwww#", ".........#wwwww#", ".........#######",
};

// Made of strokes one pixel wide with no white of its own, so its entry asks for Halo. The gap at
// (7, 1) between the two serifs is filled white as well, because its neighbours at columns 6 and 8
// are black.
const Picture kText = {
    "................", "....###.###.....", ".......#........", ".......#........",
    ".......#........", ".......#........", ".......#........", ".......#........",
    ".......#........", ".......#........", ".......#........", ".......#........",
    ".......#........", ".......#........", "....###.###.....", "................",
};

const Picture kBusy = {
    ".##############.", ".#wwwwwwwwwwww#.", "..#wwwwwwwwww#..", "..#w########w#..",
    "...#w######w#...", "....#w####w#....", ".....#w##w#.....", "......#ww#......",
    "......#ww#......", ".....#w..w#.....", "....#w....w#....", "...#w..##..w#...",
    "..#w..####..w#..", "..#w########w#..", ".#wwwwwwwwwwww#.", ".##############.",
};

// The ring covers rows and columns 4 to 10, so its centre is (7, 7). Halo whitens the inside of
// the ring next to the stroke but does not reach the centre, so the pixel being pointed at stays
// visible.
const Picture kMarker = {
    "................", "................", "................", "................",
    "......###.......", ".....#...#......", "....#.....#.....", "....#.....#.....",
    "....#.....#.....", ".....#...#......", "......###.......", "................",
    "................", "................", "................", "................",
};

// The place chosen on a globe or a map: a red dot ringed in white and black.
const Picture kPlaceMarker = {
    "................", "................", "................", "................",
    "................", "......###.......", ".....#www#......", "....#wrrrw#.....",
    "....#wrrrw#.....", "....#wrrrw#.....", ".....#www#......", "......###.......",
    "................", "................", "................", "................",
};

// Uses 15 of the 16 rows and columns. The odd size gives it a true centre pixel, (7, 7), which is
// the hot spot. The world tool's bank uses the same picture for a button, there without the white
// edge.
const Picture kMove = {
    ".......#........", "......###.......", ".....#####......", ".......#........",
    ".......#........", "..#....#....#...", ".##....#....##..", "###############.",
    ".##....#....##..", "..#....#....#...", ".......#........", ".......#........",
    ".....#####......", "......###.......", ".......#........", "................",
};

// The arms stop short of (7, 7), so the hot spot and its direct neighbours stay see-through even
// after Halo has added a white pixel at the inner end of each arm.
const Picture kPick = {
    ".......#........", ".......#........", ".......#........", ".......#........",
    ".......#........", "................", "................", "#####.....#####.",
    "................", "................", ".......#........", ".......#........",
    ".......#........", ".......#........", ".......#........", "................",
};

// The hot spot (7, 7) is in the empty row between the two bars. Halo turns that row white between
// them, since each of its pixels from column 0 to 14 has black above and below.
const Picture kDivider = {
    ".......#........", "......###.......", ".....#####......", "....#######.....",
    ".......#........", ".......#........", "###############.", "................",
    "###############.", ".......#........", ".......#........", "....#######.....",
    ".....#####......", "......###.......", ".......#........", "................",
};

// The arrow's tip is at (0, 0) as in kArrow, so the default hot spot fits. The box below is part
// of the picture and does not affect where the pointer points.
const Picture kDrag = {
    "#...............", "##..............", "#w#.............", "#ww#............",
    "#www#...........", "#wwww#..........", "#wwwww#.........", "#ww####.........",
    "#w#.............", "##..#########...", "....#wwwwwww#...", "....#wwwwwww#...",
    "....#wwwwwww#...", "....#wwwwwww#...", "....#########...", "................",
};

// A note pad: lined white sheet under a bound top.
const Picture kJotpad = {
    "................", "..############..", "..#kkkkkkkkkk#..", "..############..",
    "..#wwwwwwwwww#..", "..#w#######ww#..", "..#wwwwwwwwww#..", "..#w########w#..",
    "..#wwwwwwwwww#..", "..#w######www#..", "..#wwwwwwwwww#..", "..#w########w#..",
    "..#wwwwwwwwww#..", "..#wwwwwwwwww#..", "..############..", "................",
};

// The plug-ins' sub-menu: a plug with its two pins.
const Picture kPlug = {
    "................", "....#.....#.....", "....#.....#.....", "....#.....#.....",
    "..###########...", "..#ggggggggg#...", "..#ggggggggg#...", "..#ggggggggg#...",
    "...#ggggggg#....", "....#ggggg#.....", ".....#ggg#......", "......#g#.......",
    "......#k#.......", "......#k#.......", "......#k#.......", "................",
};

// Prefs' pages: colours (swatches), fonts (a letter), mouse, a blank page, display
// (a screen on its stand) and keyboard (rows of keys).
const Picture kColours = {
    "................", ".##############.", ".#yyyy#GGGG#bb#.", ".#yyyy#GGGG#bb#.",
    ".#yyyy#GGGG#bb#.", ".##############.", ".#dddd#kkkk#ww#.", ".#dddd#kkkk#ww#.",
    ".#dddd#kkkk#ww#.", ".##############.", "................", "................",
    "................", "................", "................", "................",
};

// Its number in the Prefs bank comes from its place in the list in main: window 0, colours 1, this
// one 2, mouse 3, the file picture 4, display 5, keyboard 6. The order of these tables has no
// effect.
const Picture kFontLetter = {
    "................", "......####......", ".....##..##.....", "....##....##....",
    "....##....##....", "...##......##...", "...##......##...", "...##########...",
    "..##........##..", "..##........##..", ".##..........##.", ".##..........##.",
    "................", "................", "................", "................",
};

const Picture kMouse = {
    "................", ".....######.....", "....#ww#ww#.....", "....#ww#ww#.....",
    "....#ww#ww#.....", "....########....", "....#wwwwww#....", "....#wwwwww#....",
    "....#wwwwww#....", "....#wwwwww#....", ".....#wwww#.....", "......####......",
    "................", "................", "................", "................",
};

const Picture kDisplay = {
    "................", ".##############.", ".#bbbbbbbbbbbb#.", ".#bbbbbbbbbbbb#.",
    ".#bbbbbbbbbbbb#.", ".#bbbbbbbbbbbb#.", ".#bbbbbbbbbbbb#.", ".#bbbbbbbbbbbb#.",
    ".##############.", "......####......", "......####......", "....########....",
    "................", "................", "................", "................",
};

const Picture kKeyboard = {
    "................", "................", "................", "################",
    "#gg#gg#gg#gg#gg#", "################", "#ggg#gg#gg#gg#g#", "################",
    "#g#gggggggggg#g#", "################", "................", "................",
    "................", "................", "................", "................",
};

// Diagdeck's menu and label icons: a memory chip, a bar chart, a clock face, a handler's
// cog and a stopwatch (the window label takes the window picture).
const Picture kChip = {
    "................", "..#.#.#.#.#.#...", "..#.#.#.#.#.#...", ".#############..",
    ".#kkkkkkkkkkk#..", ".#kGGGkkkkkkk#..", ".#kGGGkkkkkkk#..", ".#kkkkkkkkkkk#..",
    ".#kkkkkkkkkkk#..", ".#kkkkkkkkkkk#..", ".#############..", "..#.#.#.#.#.#...",
    "..#.#.#.#.#.#...", "................", "................", "................",
};

// Entry 2 of the Diagdeck bank. The list in main gives window 0, chip 1, chart 2, clock 3, then
// the window again at 4, cog 5 and stopwatch 6.
const Picture kChart = {
    "................", "#...............", "#..........GG...", "#..........GG...",
    "#......bb..GG...", "#......bb..GG...", "#......bb..GG...", "#..yy..bb..GG...",
    "#..yy..bb..GG...", "#..yy..bb..GG...", "#..yy..bb..GG...", "#..yy..bb..GG...",
    "#..yy..bb..GG...", "################", "................", "................",
};

const Picture kClock = {
    "................", ".....######.....", "...##wwwwww##...", "..#wwwww#wwwww#.",
    "..#wwwww#wwwww#.", ".#wwwwww#wwwwww#", ".#wwwwww#wwwwww#", ".#wwwwww####www#",
    ".#wwwwwwwwwwwww#", ".#wwwwwwwwwwwww#", "..#wwwwwwwwwww#.", "..#wwwwwwwwwww#.",
    "...##wwwwwww##..", ".....#######....", "................", "................",
};

const Picture kCog = {
    "................", "......##........", "...#..##..#.....", "..###.##.###....",
    "...#kkkkkk#.....", "...#kk##kk#.....", ".###k#..#k###...", ".###k#..#k###...",
    "...#kk##kk#.....", "...#kkkkkk#.....", "..###.##.###....", "...#..##..#.....",
    "......##........", "................", "................", "................",
};

const Picture kStopwatch = {
    "......###.......", ".......#........", ".....#####......", "...##wwwww##....",
    "..#wwww#wwww#...", "..#wwww#wwww#...", ".#wwwww#wwwww#..", ".#wwwww##wwww#..",
    ".#wwwwwwwwwww#..", "..#wwwwwwwww#...", "..#wwwwwwwww#...", "...##wwwww##....",
    ".....#####......", "................", "................", "................",
};

// The inspector's: its window (a tree in a window), a handler (a cog), a list, the anchor,
// the tree's root (a tree), a plain node and the resources (a crate).
const Picture kTreeWindow = {
    "................", ".##############.", ".#bbbbbbbbbbbb#.", ".#bbbbbbbbbbbb#.",
    ".##############.", ".#wwwwwwwwwwww#.", ".#wGGGwwwwwwww#.", ".#wwkwwwwwwwww#.",
    ".#wwkkkGGGwwww#.", ".#wwkwwwwwwwww#.", ".#wwkkkGGGwwww#.", ".#wwwwwwwwwwww#.",
    ".#wwwwwwwwwwww#.", ".##############.", "................", "................",
};

// Separate from kCog: this one goes into the inspector's bank as entry 1, kCog into Diagdeck's as
// entry 5. A change to one does not carry over to the other.
const Picture kHandlerCog = {
    "................", "......####......", "..##..#kk#..##..", "..#k##kkkk##k#..",
    "...#kkkkkkkk#...", "..#kkkk##kkkk#..", "###kkk#..#kkk###", "#kkkk#....#kkkk#",
    "#kkkk#....#kkkk#", "###kkk#..#kkk###", "..#kkkk##kkkk#..", "...#kkkkkkkk#...",
    "..#k##kkkk##k#..", "..##..#kk#..##..", "......####......", "................",
};

// Appears in three banks under different numbers: entry 2 of the inspector's, entry 2 of the
// textures' and entry 30 of the world's.
const Picture kList = {
    "................", "................", ".##.##########..", ".##.#wwwwwwww#..",
    "....##########..", "................", ".##.##########..", ".##.#wwwwwwww#..",
    "....##########..", "................", ".##.##########..", ".##.#wwwwwwww#..",
    "....##########..", "................", "................", "................",
};

const Picture kAnchor = {
    "................", ".......bb.......", "......b..b......", "......b..b......",
    ".......bb.......", ".....bbbbbb.....", ".......bb.......", ".......bb.......",
    ".......bb.......", ".b.....bb.....b.", ".bb....bb....bb.", "..bb...bb...bb..",
    "...bbb.bb.bbb...", ".....bbbbbb.....", ".......bb.......", "................",
};

const Picture kTree = {
    "................", "......####......", "....#GGGGGG#....", "...#GGGGGGGG#...",
    "..#GGGGGGGGGG#..", "..#GGGGGGGGGG#..", "..#GGGGGGGGGG#..", "...#GGGGGGGG#...",
    "....##GddG##....", "......#dd#......", "......#dd#......", "......#dd#......",
    ".....#dddd#.....", "...##dd##dd##...", "................", "................",
};

const Picture kNode = {
    "................", "................", "................", "................",
    "....########....", "....#wwwwww#....", "....#wggggw#....", "....#wggggw#....",
    "....#wggggw#....", "....#wggggw#....", "....#wwwwww#....", "....########....",
    "................", "................", "................", "................",
};

// Used twice: as entry 6 of the inspector's bank and as the single entry of the resources' bank.
const Picture kCrate = {
    "................", "................", ".##############.", ".#dddddddddddd#.",
    ".##############.", "..#yyyyyyyyyy#..", "..#yyyy##yyyy#..", "..#yyy#ww#yyy#..",
    "..#yyyy##yyyy#..", "..#yyyyyyyyyy#..", "..#yyyyyyyyyy#..", "..#yyyyyyyyyy#..",
    "..############..", "................", "................", "................",
};


// ---- the scene walker's pictures -------------------------------------------------------------------

const Picture kGlobe = {
    "................", ".....######.....", "...##bbGGbb##...", "..#bbGGGGbbbb#..",
    ".#bbbGGGGbbbbb#.", ".#bbbbGGbbbGGb#.", "#bbbbbbbbbGGGGb#", "#bbbbbbbbbGGGbb#",
    "#bbGGbbbbbbGbbb#", "#bGGGGbbbbbbbbb#", ".#bGGGGbbbbbbb#.", ".#bbGGbbbbbbbb#.",
    "..#bbbbbbbGb#...", "...##bbbbb##....", ".....######.....", "................",
};

const Picture kCube = {
    "................", ".....########...", "....#wwwwwww##..", "...#wwwwwww#k#..",
    "..#wwwwwww#kk#..", ".#########kkk#..", ".#ggggggg#kkk#..", ".#ggggggg#kkk#..",
    ".#ggggggg#kkk#..", ".#ggggggg#kk#...", ".#ggggggg#k#....", ".#ggggggg##.....",
    ".#########......", "................", "................", "................",
};

const Picture kMesh = {
    "................", ".#.....#.....#..", "..#....#....#...", "...#...#...#....",
    "#############...", "....#..#..#.....", ".....#.#.#......", "......###.......",
    "#############...", "......###.......", ".....#.#.#......", "....#..#..#.....",
    "#############...", "................", "................", "................",
};

const Picture kBulb = {
    "................", ".....######.....", "....#yyyyyy#....", "...#yyyyyyyy#...",
    "...#yyywwyyy#...", "...#yyywwyyy#...", "...#yyyyyyyy#...", "....#yyyyyy#....",
    ".....#yyyy#.....", "......#kk#......", "......####......", "......#kk#......",
    "......####......", ".......##.......", "................", "................",
};

const Picture kCamera = {
    "................", "................", "...####.........", "..#kkkk#........",
    ".##############.", ".#kkkkkkkkkkkk#.", ".#kkkk####kkkk#.", ".#kkk#wwbb#kkk#.",
    ".#kkk#wbbb#kkk#.", ".#kkk#bbbb#kkk#.", ".#kkkk####kkkk#.", ".#kkkkkkkkkkkk#.",
    ".##############.", "................", "................", "................",
};

const Picture kBall = {
    "................", ".....######.....", "...##dddddd##...", "..#ddwwddddddd#.",
    ".#ddwwwddddddd#.", ".#ddwwddddddddd#", "#dddddddddddddd#", "#dddddddddddddd#",
    "#dddddddddddddd#", "#ddddddddddddd#.", ".#dddddddddddd#.", ".#ddddddddddd#..",
    "..##ddddddd##...", "....#######.....", "................", "................",
};

// ---- the world tool's tool bar pictures (the same bank) ------------------------------------------

const Picture kMagnifier = {
    "......####......", "....##....##....", "...#..wwww..#...", "..#.wwwwwwww.#..",
    "..#.wwwwwwww.#..", ".#.wwwwwwwwww.#.", ".#.wwwwwwwwww.#.", ".#.wwwwwwwwww.#.",
    "..#.wwwwwwww.#..", "..#.wwwwwwww.#..", "...#..wwww..##..", "....##....#####.",
    "......####..####", ".............###", "................", "................",
};

// The marks in the four corners stand for the whole set of views, and kCameraAll carries similar
// ones. Keep the two alike so the buttons read as a family.
const Picture kZoomAll = {
    "##............##", "#..............#", ".....#####......", "....#wwwww#.....",
    "...#wwwwwww#....", "...#wwwwwww#....", "...#wwwwwww#....", "...#wwwwwww#....",
    "....#wwwww##....", ".....######.#...", "...........###..", "............###.",
    ".............##.", "#..............#", "##............##", "................",
};

const Picture kRotate = {
    "................", ".....######.....", "...##......##...", "..#..........#..",
    ".#............#.", ".#.............#", "#..............#", "#..............#",
    "#..............#", "#.............#.", ".#.........#.#..", ".#..........##..",
    "..#........###..", "...##...........", ".....######.....", "................",
};

const Picture kFitView = {
    "################", "#wwwwwwwwwwwwww#", "#w##wwwwwwww##w#", "#w#wwwwwwwwww#w#",
    "#wwwwwwwwwwwwwww", "#wwwwww##wwwwww#", "#wwwww####wwwww#", "#wwww######wwww#",
    "#wwww######wwww#", "#wwwww####wwwww#", "#wwwwww##wwwwww#", "#wwwwwwwwwwwwww#",
    "#w#wwwwwwwwww#w#", "#w##wwwwwwww##w#", "#wwwwwwwwwwwwww#", "################",
};

const Picture kFitAll = {
    "#######.#######.", "#wwwwww.#wwwwww.", "#ww##ww.#ww##ww.", "#w####w.#w####w.",
    "#ww##ww.#ww##ww.", "#wwwwww.#wwwwww.", "#######.#######.", "................",
    "#######.#######.", "#wwwwww.#wwwwww.", "#ww##ww.#ww##ww.", "#w####w.#w####w.",
    "#ww##ww.#ww##ww.", "#wwwwww.#wwwwww.", "#######.#######.", "................",
};

const Picture kFitSelection = {
    "################", "#wwwwwwwwwwwwww#", "#w##wwwwwwww##w#", "#w#wwwwwwwwww#w#",
    "#wwwwwwwwwwwwww#", "#wwwwwGGGGwwwww#", "#wwwwGGGGGGwwww#", "#wwwwGGGGGGwwww#",
    "#wwwwGGGGGGwwww#", "#wwwwGGGGGGwwww#", "#wwwwwGGGGwwwww#", "#wwwwwwwwwwwwww#",
    "#w#wwwwwwwwww#w#", "#w##wwwwwwww##w#", "#wwwwwwwwwwwwww#", "################",
};

// The four panes of kFitAll with the object in green where that one has black. Green marks the
// selection here as in kFitSelection, so edit these pictures together.
const Picture kFitSelectionAll = {
    "#######.#######.", "#wwwwww.#wwwwww.", "#wwGGww.#wwGGww.", "#wGGGGw.#wGGGGw.",
    "#wwGGww.#wwGGww.", "#wwwwww.#wwwwww.", "#######.#######.", "................",
    "#######.#######.", "#wwwwww.#wwwwww.", "#wwGGww.#wwGGww.", "#wGGGGw.#wGGGGw.",
    "#wwGGww.#wwGGww.", "#wwwwww.#wwwwww.", "#######.#######.", "................",
};

const Picture kField = {
    "................", "...............#", ".............##.", "...........##...",
    ".........##.....", ".......##.......", "##...##.........", "####............",
    "####............", "##...##.........", ".......##.......", ".........##.....",
    "...........##...", ".............##.", "...............#", "................",
};

const Picture kMaximize = {
    "################", "#bbbbbbbbbbbbbb#", "################", "#wwwwwwwwwwwwww#",
    "#w############w#", "#w#wwwwwwwwww#w#", "#w#wwwwwwwwww#w#", "#w#wwwwwwwwww#w#",
    "#w#wwwwwwwwww#w#", "#w#wwwwwwwwww#w#", "#w#wwwwwwwwww#w#", "#w#wwwwwwwwww#w#",
    "#w############w#", "#wwwwwwwwwwwwww#", "#wwwwwwwwwwwwww#", "################",
};

const Picture kSmooth = {
    "................", "................", ".....####.......", "...##gggg##.....",
    "..#gggggggg#....", ".#gggggggggg#...", "#ggggkkggggg#...", "#gggkkkkgggg##..",
    "#ggkkkkkkgggg#..", ".#gkkkkkkkggg#..", ".#ggkkkkkkgg#...", "..#ggkkkkgg#....",
    "...##gggg##.....", ".....####.......", "................", "................",
};

const Picture kPoint = {
    "................", ".......#........", ".......#........", ".......#........",
    ".......#........", "................", "......###.......", ".#####.#.#####..",
    "......###.......", "................", ".......#........", ".......#........",
    ".......#........", ".......#........", "................", "................",
};

const Picture kRegion = {
    "................", ".##.##.##.##.##.", ".#............#.", "................",
    ".#............#.", ".#...######...#.", ".....#wwww#.....", ".#...#wwww#...#.",
    ".#...#wwww#...#.", ".....######.....", ".#............#.", ".#............#.",
    "................", ".#............#.", ".##.##.##.##.##.", "................",
};

// The lines use 'r' for x, 'G' for y and 'B' for z. The letter pictures kLetterX, kLetterY and
// kLetterZ follow the same colours, so a change of axis colour belongs in Colour, where it reaches
// all four. 'G' and 'r' also serve other pictures.
const Picture kAxes = {
    "B...............", "BB..............", "B.B.............", "B...............",
    "B...............", "B...............", "B...............", "B...............",
    "B......GG.......", "B.....GG........", "B....GG.........", "B...GG..........",
    "B..GG...........", "B.GG............", "BGrrrrrrrrrrrrr.", "............rr..",
};

const Picture kNormals = {
    "....#.....#.....", "...###...###....", "..#.#.#.#.#.#...", "....#.....#.....",
    "....#.....#.....", "....#.....#.....", "....#.....#.....", "....#.....#.....",
    "....#.....#.....", "................", "kkkkkkkkkkkkkkkk", "kggggggggggggggk",
    "kggggggggggggggk", "kkkkkkkkkkkkkkkk", "................", "................",
};

const Picture kWireCube = {
    "................", ".....##########.", "....#.#.......##", "...#..#......#.#",
    "..##########...#", "..#...#....#...#", "..#...#....#...#", "..#...#....#...#",
    "..#...#....#...#", "..#...######...#", "..#..#.....#..#.", "..#.#......#.#..",
    "..##.......##...", "..##########....", "................", "................",
};

const Picture kSun = {
    ".......y........", "...y...y...y....", "....y.....y.....", ".......yy.......",
    ".....yyyyyy.....", "....yyyyyyyy....", "y..yyyyyyyyyy..y", ".yyyyyyyyyyyyyy.",
    ".yyyyyyyyyyyyyy.", "y..yyyyyyyyyy..y", "....yyyyyyyy....", ".....yyyyyy.....",
    ".......yy.......", "....y.....y.....", "...y...y...y....", ".......y........",
};

const Picture kTriangle = {
    "................", ".......#........", ".......#........", "......#w#.......",
    "......#w#.......", ".....#www#......", ".....#www#......", "....#wwwww#.....",
    "....#wwwww#.....", "...#wwwwwww#....", "...#wwwwwww#....", "..#wwwwwwwww#...",
    "..#wwwwwwwww#...", ".#############..", "................", "................",
};

const Picture kDrop = {
    "....######......", "....#gggg#......", "....#gggg#......", "....######......",
    "................", ".......#........", ".......#........", ".......#........",
    ".....#####......", "......###.......", ".......#........", "................",
    "GGGGGGGGGGGGGGGG", "GkGkGkGkGkGkGkGk", "kkkkkkkkkkkkkkkk", "................",
};

// Drawn in colour with no black outline. Asking for a halo would change nothing here or in the two
// letters below, because Halo reacts only to black neighbours.
const Picture kLetterX = {
    "................", "................", "..rr........rr..", "...rr......rr...",
    "....rr....rr....", ".....rr..rr.....", "......rrrr......", ".......rr.......",
    "......rrrr......", ".....rr..rr.....", "....rr....rr....", "...rr......rr...",
    "..rr........rr..", "................", "................", "................",
};

const Picture kLetterY = {
    "................", "................", "..GG........GG..", "...GG......GG...",
    "....GG....GG....", ".....GG..GG.....", "......GGGG......", ".......GG.......",
    ".......GG.......", ".......GG.......", ".......GG.......", ".......GG.......",
    ".......GG.......", "................", "................", "................",
};

const Picture kLetterZ = {
    "................", "................", "..BBBBBBBBBBBB..", "...........BB...",
    "..........BB....", ".........BB.....", "........BB......", ".......BB.......",
    "......BB........", ".....BB.........", "....BB..........", "...BB...........",
    "..BBBBBBBBBBBB..", "................", "................", "................",
};

const Picture kFree = {
    "................", ".......#........", "......###.......", ".......#........",
    ".......#........", "..#....#....#...", ".##....#....##..", "#######w#######.",
    ".##....#....##..", "..#...#.#...#...", ".....#...#......", "....#.....#.....",
    "...#.......#....", "..##.......##...", "................", "................",
};

// The body of the camera stays in place while the arrows below show the action. Like the other
// tool bar pictures it goes in without a halo, so its background stays clear.
const Picture kCameraZoom = {
    "................", "................", ".##.##..........", "#ww#ww#.........",
    "#ww#ww#.........", ".##.##..........", "############....", "#kkkkkkkkkk#.#..",
    "#kkwwwwwwkk###..", "#kkwwwwwwkk###..", "#kkkkkkkkkk#.#..", "############....",
    "................", "..#....#....#...", ".###..###..###..", "..#....#....#...",
};

const Picture kCameraAll = {
    "##............##", "#..............#", "...##.##........", "..#ww#ww#.......",
    "..#ww#ww#.......", "...##.##........", "..###########...", "..#kkkkkkkk#.#..",
    "..#kkwwwwkk###..", "..#kkwwwwkk###..", "..#kkkkkkkk#.#..", "..###########...",
    "................", "................", "#..............#", "##............##",
};

const Picture kCameraOrbit = {
    ".....######.....", "...##......##...", "..#..........#..", ".#.##.##......#.",
    "#.#ww#ww#......#", "#.#ww#ww#......#", "#..##.##.......#", "#.###########..#",
    "#.#kkkkkkkk#.#.#", "..#kkwwwwkk###..", "..#kkwwwwkk###..", "..#kkkkkkkk#.#..",
    "..###########...", "...##...........", ".....######.....", "................",
};

const Picture kImage = {
    "................", ".##############.", ".#wwwwwwwwwwww#.", ".#wwwwwwwwyyww#.",
    ".#wwwwwwwwyyww#.", ".#wwwwwwwwwwww#.", ".#wwwGwwwwwwww#.", ".#wwGGGwwwwwww#.",
    ".#wGGGGGwwGwww#.", ".#GGGGGGGGGGww#.", ".#GGGGGGGGGGGG#.", ".#GGGGGGGGGGGG#.",
    ".##############.", "................", "................", "................",
};

const Picture kNote = {
    "................", "..........##....", "........####....", "......###.##....",
    "......#...##....", "......#...##....", "......#...##....", "......#...##....",
    "......#...##....", "......#.####....", "......#.####....", "....###..##.....",
    "...####.........", "...####.........", "....##..........", "................",
};

// ---- the banks -------------------------------------------------------------------------------------

enum class Shape { Picture, Information, Warning, Error, Question };

// One texture to be made. Draw reads shape first and then, for a picture, the remaining drawing
// fields; MakeBank copies the hot spot onto the finished texture.
struct Entry {
    // Points at one of the tables above and does not own it. It is null for the message-box
    // shapes, which Draw handles before it would use the pointer.
    const Picture *picture;        // for Shape::Picture
    Shape shape;
    // Measured on the finished image, after mirroring or transposing. Draw does not convert it.
    int16_t hotx, hoty;            // pixels from the top-left corner
    bool halo;                     // a white edge around the strokes
    // A choice and not a set of bits: Draw compares it with 1 and with 2, so 3 would leave the
    // picture unchanged, not do both.
    uint32_t mirror;               // 1 left-right, 2 transposed
};

// The side of a picture and of a message-box shape. Neither can change alone: Paint rejects tables
// that are not kSmall square, and the shapes have 32 and the centre 16 written into their code.
constexpr uint16_t kSmall = 16, kLarge = 32;

// Keeps the address of p, so the argument must outlive the entry. The tables at namespace level
// do; a temporary Picture would leave a dangling pointer.
Entry P(const Picture &p, int16_t hx = 0, int16_t hy = 0, bool halo = false, uint32_t mirror = 0)
{
    return Entry{&p, Shape::Picture, hx, hy, halo, mirror};
}

// An entry drawn by code on the larger canvas. It has no picture, and its hot spot stays at the
// corner.
Entry S(Shape shape)
{
    return Entry{nullptr, shape, 0, 0, false, 0};
}

// Entry n is texture n. Message-box icons 0, 3, 4 and the question 19; folder 1, parent folder
// 2, window 11, file 18; the others wait for their pictures.
std::vector<Entry> IconEntries()
{
    // Creates all 20 slots, 0 to 19, filled with the placeholder, and the lines below replace
    // those that have a picture. A number above 19 needs a larger count here first, as the index
    // is not checked.
    std::vector<Entry> e(20, P(kPlaceholder));
    e[0] = S(Shape::Information);
    e[1] = P(kFolder);
    e[2] = P(kParentFolder);
    e[3] = S(Shape::Warning);
    e[4] = S(Shape::Error);
    e[11] = P(kWindow);
    e[18] = P(kFile);
    e[19] = S(Shape::Question);
    return e;
}

// The Finder's: the window 0, My Computer 1 and the desktop 2 (the window picture), a folder
// closed 3 and open 4, a file 5; the drives 6 to 9 and the shortcut mark 15 wait for theirs.
std::vector<Entry> FinderEntries()
{
    // Slots 0 to 15. The size keeps number 15 present although the last picture set below is
    // number 5.
    std::vector<Entry> e(16, P(kPlaceholder));
    e[0] = P(kWindow);
    e[1] = P(kWindow);
    e[2] = P(kWindow);
    e[3] = P(kFolder);
    e[4] = P(kParentFolder);
    e[5] = P(kFile);
    return e;
}

// The inspector's, in the order its entries take them: the window 0, a handler 1, a list 2,
// the anchor 3, the root 4, a plain node 5, "Resources" 6.
std::vector<Entry> WalkerEntries()
{
    return {P(kTreeWindow), P(kHandlerCog), P(kList), P(kAnchor), P(kTree), P(kNode), P(kCrate)};
}

// Arrow 0, resize 1 to 4, text 5, busy 6, colour drag and marker 8, move 9, pick 11,
// divider 15, drag 17; the others show the arrow.
std::vector<Entry> PointerEntries()
{
    // Slots 0 to 17, each starting as the arrow with hot spot (0, 0). Numbers 10, 12, 13, 14 and
    // 16 are not replaced below, so they work as ordinary arrows.
    std::vector<Entry> e(18, P(kArrow));
    e[1] = P(kResizeAcross, 7, 8);
    // The transposed form of the entry above. Swapping rows and columns takes its hot spot from
    // (7, 8) to (8, 7).
    e[2] = P(kResizeAcross, 8, 7, false, 2);
    e[3] = P(kResizeDiagonal, 7, 7);
    e[4] = P(kResizeDiagonal, 8, 7, false, 1);
    // The mirrored form of the entry above. Column 7 moves to 15 - 7 = 8 and the row stays 7.
    e[5] = P(kText, 7, 8, true);
    e[6] = P(kBusy, 7, 7);
    // The dot is one row lower than the ring of kMarker: it covers rows 5 to 11, so the centre is
    // row 8. It needs no halo, having white and black rings of its own.
    e[7] = P(kPlaceMarker, 7, 8);
    e[8] = P(kMarker, 7, 7, true);
    e[9] = P(kMove, 7, 7, true);
    e[11] = P(kPick, 7, 7, true);
    e[15] = P(kDivider, 7, 7, true);
    e[17] = P(kDrag);
    return e;
}

// Fills an empty canvas from one entry. The canvas must suit the entry, 32 square for a shape and
// 16 square for a picture, which MakeBank sees to. False comes only from Paint, for a picture of
// the wrong size.
bool Draw(Canvas &c, const Entry &e)
{
    switch (e.shape) {
    case Shape::Information: Information(c); return true;
    case Shape::Warning: Warning(c); return true;
    case Shape::Error: Error(c); return true;
    case Shape::Question: Question(c); return true;
    // Leaves the switch for the picture path below; the shapes have returned by then and ignore
    // mirror and halo.
    case Shape::Picture: break;
    }
    if (!Paint(c, *e.picture)) {
        return false;
    }
    if (e.mirror == 1) {
        MirrorLeftRight(c);
    } else if (e.mirror == 2) {
        Transpose(c);
    }
    if (e.halo) {
        Halo(c);
    }
    return true;
}

// Builds one bank in memory, saves it and releases it again. Each entry goes from canvas to
// texture to bank in list order, which is what makes entry n texture n. The first entry that fails
// ends the work, and no file is saved for that bank.
bool MakeBank(const std::string &path, const std::vector<Entry> &entries, uint32_t flags)
{
    auto *b = static_cast<T_TEXTURE_BANK *>(AllocMemC(sizeof(T_TEXTURE_BANK)));
    const T_TEXTURE_BANK_INIT init = {uint32_t(entries.size()) + 1, flags};
    InitTextureBank(b, &init);
    // A private copy, because the node's name takes a writable pointer and path is const. It must
    // live until the save is done. The file path reaches _SaveTextureBank through this name, as
    // the call gets nothing but the bank.
    std::string name = path;
    b->resource.node.name = name.data();
    bool ok = true;
    for (size_t i = 0; ok && i < entries.size(); i++) {
        const Entry &e = entries[i];
        // Must match what Draw expects: a picture on the wrong canvas would be refused by Paint,
        // and a shape on a 16-pixel one would lose everything outside its top-left quarter.
        const uint16_t side = e.shape == Shape::Picture ? kSmall : kLarge;
        Canvas c(side, side);
        ok = c.r.data != nullptr && Draw(c, e);
        const std::string texname = "bank" + std::to_string(i);
        // When the allocation or the drawing failed, no texture is attempted and t is null, so the
        // single test below covers these failures as well as a failed CreateTexture.
        T_TEXTURE *t = ok ? CreateTexture(&c.r, texname.c_str(), 0) : nullptr;
        // Placed before the test of t so that the canvas is released on success and on failure
        // alike.
        FreeRaster(&c.r);
        if (t == nullptr) {
            std::fprintf(stderr, "intuitiongen: could not draw entry %zu of %s\n", i, path.c_str());
            ok = false;
            break;
        }
        // Set on every texture, whatever the flags are; outside the pointer bank the values are
        // (0, 0).
        t->hotx = e.hotx;
        t->hoty = e.hoty;
        AddTextureToBank(b, t);
    }
    // The short circuit skips the save after a failed entry, so a half-filled bank is not written.
    // A return of zero from the save counts as failure.
    ok = ok && _SaveTextureBank(b) != 0;
    // The name points into the std::string above, which frees its own memory. It is taken out of
    // the node before the bank is released, so FreeTextureBank does not meet a pointer it does not
    // own.
    b->resource.node.name = nullptr;
    FreeTextureBank(b);
    return ok;
}


// The scene walker's and resource walkers' banks, by the node types they show: the world's
// scene 0, material 4, object 48, vertex table 49, light 50 and the others 51 (of 53); the
// textures' image 0, render target 1, bank 2; a sound; a resource.
bool MakeWalkerTypeBanks(const std::string &folder)
{
    // Slots 0 to 64, one more than the highest number used below. Node types and tool bar buttons
    // share this one numbering, so a new button must not take 0, 4 or 48 to 51. Numbers left alone
    // show the placeholder.
    std::vector<Entry> world(65, P(kPlaceholder));
    world[0] = P(kGlobe);
    world[4] = P(kBall);
    world[48] = P(kCube);
    world[49] = P(kMesh);
    world[50] = P(kBulb);
    world[51] = P(kCamera);
    // The world tool's buttons: modes, fits, windows, display toggles and axes.
    world[1] = P(kMove);
    world[2] = P(kMagnifier);
    world[8] = P(kRotate);
    world[9] = P(kZoomAll);
    world[10] = P(kFitView);
    world[11] = P(kFitAll);
    world[12] = P(kField);
    world[13] = P(kMaximize);
    world[24] = P(kSmooth);
    world[27] = P(kPoint);
    world[29] = P(kRegion);
    world[30] = P(kList);
    world[38] = P(kArrow);
    world[40] = P(kFitSelection);
    world[41] = P(kFitSelectionAll);
    world[42] = P(kCameraZoom);
    world[43] = P(kCameraAll);
    world[45] = P(kCameraOrbit);
    world[46] = P(kAxes);
    world[47] = P(kNormals);
    world[53] = P(kWireCube);
    world[54] = P(kSun);
    world[56] = P(kArrow);
    world[57] = P(kTriangle);
    world[60] = P(kDrop);
    world[61] = P(kLetterX);
    world[62] = P(kLetterY);
    world[63] = P(kLetterZ);
    world[64] = P(kFree);
    bool ok = MakeBank(folder + "/AppWorldIcons.bnk", world, 0);
    // The call stands to the left of && ok on purpose: the bank is made even when an earlier one
    // failed, and the failure is still remembered. With ok first, one bad bank would skip the
    // rest.
    ok = MakeBank(folder + "/AppTextureIcons.bnk", {P(kImage), P(kWindow), P(kList)}, 0) && ok;
    ok = MakeBank(folder + "/AppSoundIcons.bnk", {P(kNote)}, 0) && ok;
    ok = MakeBank(folder + "/AppResourceIcons.bnk", {P(kCrate)}, 0) && ok;
    return ok;
}

}  // namespace

int main(int argc, char **argv)
{
    // Exactly one argument is accepted. This is checked before any system is started, so the early
    // return has nothing to close.
    if (argc != 2) {
        std::fprintf(stderr, "usage: intuitiongen <texture bank folder>\n");
        return 1;
    }
    // The bank writer stamps the header with the registered type's version.
    InitResourceSystem("");
    // Started after the resource system and removed before it at the end. Both must be running
    // before the first MakeBank call.
    InitTextureBankSystem();
    // Pixel-exact images: full colour with alpha, one level.
    SetTextureConversionFormat(RM_ARGB_8888);
    // Both conversion settings are made once, before any texture is created, and apply to every
    // bank below.
    SetTextureConversionMipLevel(1);
    const std::string folder = argv[1];
    // Kept in its own variable, as are the pointers, so a failure here does not stop the other
    // banks from being made. The results are combined at the very end.
    const bool icons = MakeBank(folder + "/IntuitionIcons.bnk", IconEntries(), 0);
    // The only bank saved with this flag. Its entries carry different hot spots, while the other
    // banks pass 0.
    const bool pointers = MakeBank(folder + "/MousePointers.bnk", PointerEntries(), BANKF_OWN_HOTSPOTS);
    // The built-in applications' banks: one icon each, the window picture until they get their own.
    bool applications = true;
    for (const char *bank : {"AppConsoleIcons", "AppMagnifyIcons", "AppZVXIcons"}) {
        // Makes the bank first and then combines the result, so each name in the list is tried
        // even after a failure.
        applications = MakeBank(folder + "/" + bank + ".bnk", {P(kWindow)}, 0) && applications;
    }
    applications = MakeBank(folder + "/AppFinderIcons.bnk", FinderEntries(), 0) && applications;
    applications = MakeBank(folder + "/AppWalkerIcons.bnk", WalkerEntries(), 0) && applications;
    // Prefs: the window (also the sound item's), then its pages' icons 1 to 6.
    applications = MakeBank(folder + "/AppPrefsIcons.bnk",
                            {P(kWindow), P(kColours), P(kFontLetter), P(kMouse), P(kFile), P(kDisplay), P(kKeyboard)},
                            0) &&
                   applications;
    // Diagdeck: the window, its three menu icons, its three label icons.
    applications = MakeBank(folder + "/AppDiagdeckIcons.bnk",
                            {P(kWindow), P(kChip), P(kChart), P(kClock), P(kWindow), P(kCog), P(kStopwatch)}, 0) &&
                   applications;
    // The plug-ins' banks, one icon each, and the start menu's "Plug-ins" sub-menu.
    applications = MakeBank(folder + "/AppJotpadIcons.bnk", {P(kJotpad)}, 0) && applications;
    // Uses the globe that is also entry 0 of the world's bank, so the two change together.
    applications = MakeBank(folder + "/AppSkyforgeIcons.bnk", {P(kGlobe)}, 0) && applications;
    applications = MakeBank(folder + "/PluginsIcons.bnk", {P(kPlug)}, 0) && applications;
    // The window picture until they get their own.
    for (const char *bank : {"AppStockroomIcons", "AppParticulesIcons", "AppGlareIcons", "AppWavescopeIcons", "AppPolyglotIcons"}) {
        applications = MakeBank(folder + "/" + bank + ".bnk", {P(kWindow)}, 0) && applications;
    }
    // Adds four more banks, and its single result stands for all of them.
    applications = MakeWalkerTypeBanks(folder) && applications;
    // Reached whether or not the banks succeeded, so both systems are closed in the reverse of the
    // order they were started in.
    RemoveTextureBankSystem();
    CloseResourceSystem();
    // Zero only when every bank was drawn and saved. One failure gives 1, although banks that
    // succeeded have already been written by then.
    return icons && pointers && applications ? 0 : 1;
}
