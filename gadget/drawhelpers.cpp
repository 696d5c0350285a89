// The drawing helpers of the windowing system.
#include "gadget/drawhelpers.h"

#include <algorithm>
#include <cstring>
#include "intuition/intuition.h"
#include "limner/colour.h"
#include "limner/drawbuffer.h"
#include "limner/font.h"

namespace {

// Turns boxes, positions and texts into queued lines, rectangles, triangles and console text for
// windows and gadgets. The four arrows share two face functions, which draw the box first, take
// the offset it returns and fit a triangle inside. Colours the caller does not pass are read from
// the intuition preferences at each call, so a changed scheme shows at the next draw. The text
// functions work on the shared console position and colour, so the caller sets both beforehand,
// and a disabled text leaves the colour changed.
const T_WINCOLOURS &Scheme()
{
    return _IntBase.prefs.colours;
}

// Alpha 255 to 254: the shape goes through the translucent buffer.
uint32_t Translucent(uint32_t colour)
{
    // Clears only the lowest alpha bit, so a colour already at alpha 254 passes through unchanged.
    return colour & ~0x01000000u;
}

int32_t Intensity(uint32_t colour)
{
    T_RGBA rgba;
    T_HSIA hsi;
    IntToRGBA(colour, &rgba);
    RGBToHSI(&rgba, &hsi);
    return int32_t(hsi.i);
}

void ExpanderBox(int16_t x, int16_t y, uint16_t w, uint16_t h, uint8_t boxed)
{
    if (boxed != 0) {
        DrawRectangle(x, y, int16_t(w), int16_t(h), Translucent(Scheme().WORK_AREA));
        DrawOutLineBox(x, y, int16_t(w), int16_t(h), Translucent(Scheme().EDGE_LO));
    }
}

// The box of an arrow; the offset of its contents (1 when pressed).
int16_t ArrowBox(int16_t x, int16_t y, int16_t w, int16_t h, uint16_t pressed)
{
    const T_WINCOLOURS &c = Scheme();
    DrawRectangle(x, y, w, h, c.SYSTEM_AREA);
    if (pressed != 0) {
        DrawInverseWorkBorderA(x, y, w, h, c.EDGE_LO, c.EDGE_HI);
        return 1;
    }
    DrawWorkBorder(x, y, w, h, c.EDGE_HI, c.EDGE_LO);
    return 0;
}

// Up and down: the arrow's size and its centre.
struct Vertical {
    int32_t s, cx, cy;
};

// The size is the shorter side less 6, held to 4 to 16. A 20 by 14 box gives 14 - 6 = 8 with its
// centre at (x + 10, y + 7); an 8 by 8 box gives 2, raised to 4.
Vertical VerticalArrow(int16_t x, int16_t y, int16_t w, int16_t h, int16_t offset)
{
    const int32_t s = std::clamp<int32_t>(std::min<int32_t>(w, h) - 6, 4, 16);
    return {s, x + w / 2 + offset, y + h / 2 + offset};
}

// Left and right: the inner box the arrow fills.
struct Inner {
    int32_t x, y, w, h;
};

Inner HorizontalArrow(int16_t x, int16_t y, int16_t w, int16_t h, int16_t offset, int32_t startx)
{
    Inner in = {startx + offset, y + 2 + offset, w - 4, h - 4};
    // Beyond 16 pixels the arrow stops growing and is placed from the middle instead, which
    // discards startx: w = 30 gives in.x = x + 13 - 8 = x + 5.
    if (in.w > 16) {
        in.x = (w - 4) / 2 + x - 8 + offset;
        in.w = 16;
    }
    if (in.h > 16) {
        in.y = h / 2 + y - 8 + offset;
        in.h = 16;
    }
    // A box narrower than 4 pixels makes the width negative, which would turn the triangle around.
    // w = 3 gives -1, replaced by a width of 2 starting one pixel further left.
    if (in.w < 0) {
        in.w = 2;
        in.x -= 1;
    }
    if (in.h < 0) {
        in.h = 2;
        in.y -= 1;
    }
    return in;
}

int16_t I16(int32_t v)
{
    return int16_t(v);
}

// v holds three x, y pairs. The sums before this point are 32-bit and are narrowed only here.
void Triangle(const int32_t v[6])
{
    DrawTriangle(I16(v[0]), I16(v[1]), I16(v[2]), I16(v[3]), I16(v[4]), I16(v[5]), Scheme().SYSTEM_TEXT);
}

// The box and its triangle, the vertices in the order each arrow lists them.
void VerticalArrowFace(int16_t x, int16_t y, int16_t w, int16_t h, uint16_t pressed, bool down)
{
    if (w <= 0 || h <= 0) {
        return;
    }
    // ArrowBox runs as an argument, so the box is queued before the triangle that lies on it. At
    // (0, 0), 20 by 14 and not pressed, the size is 8 and the downward vertices are (6, 3), (14,
    // 3) and (10, 11).
    const Vertical a = VerticalArrow(x, y, w, h, ArrowBox(x, y, w, h, pressed));
    const int32_t l = a.cx - a.s / 2, r = a.cx + a.s / 2, t = a.cy - a.s / 2, b = a.cy + a.s / 2;
    const int32_t downward[6] = {l, t, r, t, a.cx, b};
    const int32_t upward[6] = {a.cx, t, l, b, r, b};
    Triangle(down ? downward : upward);
}

void HorizontalArrowFace(int16_t x, int16_t y, int16_t w, int16_t h, uint16_t pressed, bool left)
{
    if (w <= 0 || h <= 0) {
        return;
    }
    const int16_t offset = ArrowBox(x, y, w, h, pressed);
    // The left arrow starts one pixel nearer the edge than the right one, but only up to w = 20;
    // wider boxes place both alike.
    const Inner in = HorizontalArrow(x, y, w, h, offset, left ? x + 1 : x + 2);
    // d trims a fifth of the height from both ends of the upright side. A left arrow in a 20 by 20
    // box at (0, 0) has in = {1, 2, 16, 16} and d = 3, so its vertices are (17, 5), (17, 15) and
    // (1, 10).
    const int32_t d = in.h / 5, right = in.x + in.w, mid = in.y + in.h / 2;
    const int32_t leftward[6] = {right, in.y + d, right, in.y + in.h - d, in.x, mid};
    const int32_t rightward[6] = {in.x, in.y + d, in.x, in.y + in.h - d, right, mid};
    Triangle(left ? leftward : rightward);
}

void PrintText(const char *text)
{
    // The text goes in as an argument, so a percent sign in it is printed and not read as a
    // format.
    Print("%s", text);
}

// Prints with an engraved copy one pixel down and right first when disabled.
template <typename F>
void Engraved(uint8_t disabled, F print)
{
    if (disabled != 0) {
        const int16_t x = _FontBase.x, y = _FontBase.y;
        SetConsoleXYScaled(1, 1);
        SetConsoleColour(Scheme().MENU_TEXTHI);
        print();
        SetConsoleColour(Scheme().MENU_TEXTDISABLED);
        // The first print moved the console position; without this the second copy would follow
        // the first instead of lying over it.
        _FontBase.x = x;
        _FontBase.y = y;
    }
    print();
}

}  // namespace

// ---- colours ------------------------------------------------------------------------------

uint32_t ContrastColourI(uint32_t colour, uint32_t background)
{
    // Intensities 200 and 100 differ by 100, so the colour is inverted; 200 and 50 differ by 150,
    // so it is kept.
    const int32_t difference = Intensity(colour) - Intensity(background);
    return difference > -128 && difference < 128 ? ~colour : colour;
}

uint32_t ContrastColourH(uint32_t colour)
{
    return ~colour;
}

// ---- lines and boxes ------------------------------------------------------------------------

void DrawWorkLine(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint32_t light, uint32_t dark)
{
    // The light line lies one pixel below the dark one, so the groove takes two rows, y1 and y1 +
    // 1 when level.
    DrawLine(x1, y1, x2, y2, dark);
    DrawLine(x1, I16(y1 + 1), x2, I16(y2 + 1), light);
}

void DrawWorkLineV(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint32_t light, uint32_t dark)
{
    DrawLine(x1, y1, x2, y2, dark);
    DrawLine(I16(x1 + 1), y1, I16(x2 + 1), y2, light);
}

void DrawFillBox(int16_t x, int16_t y, uint16_t w, uint16_t h, uint32_t colour)
{
    DrawRectangle(x, y, int16_t(w), int16_t(h), colour);
    // The border comes after the fill, which covers the same rectangle and would hide it.
    DrawWorkBorder(x, y, int16_t(w), int16_t(h), Scheme().EDGE_HI, Scheme().EDGE_LO);
}

void DrawPlayTriangle(int16_t x, int16_t y, uint16_t h, uint32_t colour)
{
    // The tip lies h / 2 to the right, so the shape is half as wide as it is high: h = 10 puts it
    // at (x + 5, y + 5).
    DrawTriangle(x, y, I16(x + h / 2), I16(y + h / 2), x, I16(y + h), colour);
}

void DrawTick(int16_t x, int16_t y, int16_t w, int16_t h, uint32_t colour)
{
    // m is the column of the tick's lowest point. The same two strokes are drawn again one pixel
    // to the left to thicken them: for w = 9, h = 8 at (0, 0) they meet at (5, 8) and then at (4,
    // 8).
    const int32_t m = x + 1 + (w - 1) / 2;
    DrawLine(I16(x + w), y, I16(m), I16(y + h), colour);
    DrawLine(I16(m), I16(y + h), I16(x + 1), I16(y + h / 2), colour);
    DrawLine(I16(x + w - 1), y, I16(m - 1), I16(y + h), colour);
    DrawLine(I16(m - 1), I16(y + h), x, I16(y + h / 2), colour);
}

// ---- plus and minus ---------------------------------------------------------------------------

void DrawPlus(int16_t x, int16_t y, uint16_t w, uint16_t h, uint32_t colour, uint8_t boxed)
{
    if (w == 0 || h == 0) {
        return;
    }
    ExpanderBox(x, y, w, h, boxed);
    const int32_t cx = x + w / 2, cy = y + h / 2;
    const int32_t v = (int32_t(h) - 4) / 2;
    // The level arm is never longer than the upright one, so a wide box does not stretch the sign:
    // 20 by 9 gives min(8, 2) = 2.
    const int32_t a = std::min((int32_t(w) - 4) / 2, v);
    DrawLine(I16(cx), I16(cy - v), I16(cx), I16(cy + v + 1), colour);
    DrawLine(I16(cx - a), I16(cy), I16(cx + a + 1), I16(cy), colour);
}

void DrawMinus(int16_t x, int16_t y, uint16_t w, uint16_t h, uint32_t colour, uint8_t boxed)
{
    if (w == 0 || h == 0) {
        return;
    }
    ExpanderBox(x, y, w, h, boxed);
    int32_t x0 = x + 2, len = int32_t(w) - 4;
    // From 6 pixels up the bar has a fixed length of 5 around the middle. In a 9 by 9 box it runs
    // from x + 2 to x + 7, the same span as the level arm of DrawPlus.
    if (w >= 6) {
        x0 = x + w / 2 - 2;
        len = 5;
    } else if (w < 4) {
        x0 = x + 1;
        len = 2;
    }
    const int16_t cy = I16(y + h / 2);
    DrawLine(I16(x0), cy, I16(x0 + len), cy, colour);
}

// ---- arrows ------------------------------------------------------------------------------------

void DrawDownArrow(int16_t x, int16_t y, int16_t w, int16_t h, uint16_t pressed)
{
    VerticalArrowFace(x, y, w, h, pressed, true);
}

void DrawUpArrow(int16_t x, int16_t y, int16_t w, int16_t h, uint16_t pressed)
{
    VerticalArrowFace(x, y, w, h, pressed, false);
}

void DrawLeftArrow(int16_t x, int16_t y, int16_t w, int16_t h, uint16_t pressed)
{
    HorizontalArrowFace(x, y, w, h, pressed, true);
}

void DrawRightArrow(int16_t x, int16_t y, int16_t w, int16_t h, uint16_t pressed)
{
    HorizontalArrowFace(x, y, w, h, pressed, false);
}

// ---- icons --------------------------------------------------------------------------------------

void DrawIconResize(T_TEXTURE_BANK *bank, uint32_t n, int16_t x, int16_t y, int16_t size)
{
    T_TEXTURE *t = bank != nullptr ? SetBankActiveTexture(bank, n) : nullptr;
    if (t == nullptr || t->height == 0) {
        return;
    }
    // One factor from the height serves both directions, so the proportions stay: size 16 on a
    // texture 32 high gives 0.5. The zero check above protects this division.
    DrawTextureZoomed(t, x, y, float(size) / float(t->height));
}

void DrawIconResizeWH(T_TEXTURE_BANK *bank, uint32_t n, int16_t x, int16_t y, int16_t w, int16_t h)
{
    T_TEXTURE *t = bank != nullptr ? SetBankActiveTexture(bank, n) : nullptr;
    if (t == nullptr || t->width == 0 || t->height == 0) {
        return;
    }
    // Width and height have separate factors, so the icon fills w by h even if that distorts it.
    DrawTextureScaledBy(t, x, y, float(w) / float(t->width), float(h) / float(t->height));
}

// ---- text ------------------------------------------------------------------------------------------

void DisplayTextDisabled(const char *text, uint8_t disabled)
{
    if (text == nullptr) {
        return;
    }
    Engraved(disabled, [text] { PrintText(text); });
}

void DisplayDDText(const char *text, uint16_t width)
{
    if (text == nullptr) {
        return;
    }
    if (GetStringWidth(text) <= width) {
        PrintText(text);
        return;
    }
    // The dots are counted from the start, so there is room for them wherever the cut falls. With
    // width 50, dots of 9 and characters of 10, four characters reach 49 and the fifth makes 59,
    // so four are printed before the dots.
    uint32_t sum = GetStringWidth("...");
    const auto *p = reinterpret_cast<const unsigned char *>(text);
    while (*p != 0) {
        uint16_t code = 0;
        const unsigned char *after = DecodeUTF8Char(p, &code);
        sum += GetCharWidth(code);
        if (sum > width) {
            // The precision is a byte count up to the start of the character that did not fit, so
            // a multi-byte character is not split. If the first one is already too wide, only the
            // dots appear.
            Print("%.*s...", int(p - reinterpret_cast<const unsigned char *>(text)), text);
            return;
        }
        p = after;
    }
    // Wider as a whole than its advances add up to (kerning): it fits by the advances.
    PrintText(text);
}

void DisplayDDTextDisabled(const char *text, uint8_t disabled, uint16_t width)
{
    if (text == nullptr) {
        return;
    }
    // Both engraved copies measure the same text against the same width, so they are cut at the
    // same place.
    Engraved(disabled, [text, width] { DisplayDDText(text, width); });
}
