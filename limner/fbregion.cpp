// Frame-buffer regions: rectangles copied between the back buffer (or the depth buffer) and
// memory in the screen's pixel format, with the keyed and alpha-masked write rules, and the
// read and write counters of the active display.
#include <algorithm>
#include <cstring>
#include <vector>
#include "exec/log.h"
#include "limner/clip.h"
#include "limner/colour.h"
#include "limner/display.h"
#include "limner/drawbuffer.h"
#include "limner/drawbuffer_tex.h"

namespace {

// Copies pixel rectangles between caller memory and the back buffer, and reads the depth buffer
// the same way. LfbReadRegion and LfbWriteRegion do the clipping and the device transfers through
// a tightly packed temporary block; the other functions work out strides, update the display's
// pixel counters and call them. Boxes are half-open: x2 and y2 lie just outside. Memory strides
// must use the pixel size of the buffer concerned, which can differ between colour and depth.
struct Box {
    int32_t x1, y1, x2, y2;
    bool Empty() const { return x2 <= x1 || y2 <= y1; }
};

Box Intersect(Box a, int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    // Boxes that do not meet give x2 below x1 or y2 below y1, so callers test Empty before turning
    // the differences into unsigned sizes.
    return {std::max(a.x1, x1), std::max(a.y1, y1), std::min(a.x2, x2), std::min(a.y2, y2)};
}

Box ScreenBox(const T_DISPLAY *d)
{
    return {d->screen.x, d->screen.y, int32_t(d->screen.x) + d->screen.w, int32_t(d->screen.y) + d->screen.h};
}

uint32_t ScreenBytes(const T_DISPLAY *d)
{
    // Any size other than 2 is handled as 4 bytes.
    return d->bytesperpixel == 2 ? 2 : 4;
}

uint32_t DepthBytes(const T_DISPLAY *d)
{
    const uint16_t b = GetBytesPerPixel(d->depthmode);
    return b == 2 ? 2 : 4;
}

// The write rule of one pixel: keyed (1) or alpha-masked (2).
bool Passes(uint32_t mode, uint32_t pixel, uint32_t bpp, uint32_t key)
{
    if (mode == 1) {
        // The whole pixel is compared, including the alpha byte of a 4-byte pixel, so the key must
        // match in every bit.
        return pixel != key;
    }
    return bpp == 2 ? (pixel & 0x8000) != 0 : (pixel >> 24) != 0;
}

uint32_t Load(const uint8_t *p, uint32_t bpp)
{
    if (bpp == 2) {
        // memcpy lets the pixel sit at any address, and a 2-byte value comes back with its upper
        // 16 bits zero.
        uint16_t v;
        std::memcpy(&v, p, 2);
        return v;
    }
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

}  // namespace

void LfbReadRegion(uint32_t buffer, int16_t x, int16_t y, int16_t w, int16_t h, uint32_t dststride, void *dst)
{
    const T_DISPLAY *d = _LimnerBase.display;
    gpu::Device *dev = _PillState.device;
    if (d == nullptr || dst == nullptr) {
        return;
    }
    const bool depth = buffer == 3;
    // Numbers 0 and 1 both reach the back buffer and 3 the depth buffer; anything else is logged
    // and refused.
    if (buffer > 1 && !depth) {
        myprintf(1, "LfbReadRegion: No buffer %u", buffer);
        return;
    }
    if (dev == nullptr) {
        myprintf(1, depth ? "GetDepthBuffer failed" : "GetBackBuffer failed");
        return;
    }
    // Reads are cut to the screen only, not to the clip rectangle that writes obey. On a wide
    // enough screen starting at 0, x = -10 with w = 100 leaves columns 0 to 89, which land 10
    // pixels into each destination row. Memory for the parts cut away is not touched.
    const Box r = Intersect(ScreenBox(d), x, y, int32_t(x) + w, int32_t(y) + h);
    if (r.Empty()) {
        return;
    }
    const uint32_t bpp = depth ? DepthBytes(d) : ScreenBytes(d);
    const uint32_t cw = uint32_t(r.x2 - r.x1), ch = uint32_t(r.y2 - r.y1);
    // The device fills this block first, so a failed read leaves the caller's memory as it was.
    std::vector<uint8_t> rows(size_t(cw) * ch * bpp);
    const gpu::Result res = depth ? dev->ReadDepthBuffer(r.x1, r.y1, cw, ch, rows.data(), cw * bpp)
                                  : dev->ReadBackBuffer(r.x1, r.y1, cw, ch, rows.data(), cw * bpp);
    if (gpu::Failed(res)) {
        myprintf(1, "LockRectFailed");
        return;
    }
    // Each row lands where it lies in the requested rectangle.
    auto *out = static_cast<uint8_t *>(dst) + size_t(r.y1 - y) * dststride + size_t(r.x1 - x) * bpp;
    for (uint32_t row = 0; row < ch; row++) {
        std::memcpy(out + size_t(row) * dststride, rows.data() + size_t(row) * cw * bpp, size_t(cw) * bpp);
    }
}

void LfbWriteRegion(uint32_t buffer, int16_t x, int16_t y, int16_t w, int16_t h, uint32_t mode,
                    uint32_t srcstride, void *src)
{
    const T_DISPLAY *d = _LimnerBase.display;
    gpu::Device *dev = _PillState.device;
    if (d == nullptr || src == nullptr || mode > 3) {
        return;
    }
    int16_t c[4];
    GetClip(c);
    // The clip values are used as left, top, right and bottom, the last two exclusive. The screen
    // box is applied as well, so a clip reaching past the screen cannot widen the write.
    Box r = Intersect({x, y, int32_t(x) + w, int32_t(y) + h}, c[0], c[1], c[2], c[3]);
    const Box s = ScreenBox(d);
    r = Intersect(r, s.x1, s.y1, s.x2, s.y2);
    if (r.Empty()) {
        return;
    }
    if (dev == nullptr) {
        myprintf(1, "GetBackBuffer failed");
        return;
    }
    // After the message, mode 3 follows the alpha-masked rule: a pixel is copied whole or left
    // alone, not mixed.
    if (mode == 3) {
        myprintf(1, "LfbWriteRegion cannot write AlphaBlend, unsupported");
        mode = 2;
    }
    // Keyed writes need the chroma bit of the drawing mode; without it they become plain copies
    // and need no read-back.
    if (mode == 1 && _LimnerBase.chromakey == 0) {
        mode = 0;
    }
    const uint32_t bpp = ScreenBytes(d);
    const uint32_t cw = uint32_t(r.x2 - r.x1), ch = uint32_t(r.y2 - r.y1);
    const auto *in = static_cast<const uint8_t *>(src) + size_t(r.y1 - y) * srcstride + size_t(r.x1 - x) * bpp;
    std::vector<uint8_t> rows(size_t(cw) * ch * bpp);
    // Modes 1 and 2 start from the pixels already on screen, so those the rule rejects are written
    // back unchanged. A failed read must stop here, or the zero-filled block would overwrite them.
    // Mode 0 replaces every byte and skips the read.
    if (mode != 0 && gpu::Failed(dev->ReadBackBuffer(r.x1, r.y1, cw, ch, rows.data(), cw * bpp))) {
        myprintf(1, "LockRectFailed");
        return;
    }
    // Source pixels are compared in raw screen format, so the ARGB key is reduced to 16 bits on a
    // 2-byte screen.
    const uint32_t key = bpp == 2 ? [] {
        T_COLOUR k;
        IntToColour(_LimnerBase.rasterkeycolour, &k);
        return uint32_t(RGBToU16(k.r, k.g, k.b));
    }() : _LimnerBase.rasterkeycolour;
    for (uint32_t row = 0; row < ch; row++) {
        const uint8_t *from = in + size_t(row) * srcstride;
        uint8_t *to = rows.data() + size_t(row) * cw * bpp;
        if (mode == 0) {
            std::memcpy(to, from, size_t(cw) * bpp);
            continue;
        }
        for (uint32_t i = 0; i < cw; i++) {
            if (Passes(mode, Load(from + i * bpp, bpp), bpp, key)) {
                std::memcpy(to + i * bpp, from + i * bpp, bpp);
            }
        }
    }
    if (gpu::Failed(dev->WriteBackBuffer(r.x1, r.y1, cw, ch, rows.data(), cw * bpp))) {
        myprintf(1, "LockRectFailed");
    }
}

void ReadRegion(void *dst, int16_t x, int16_t y, int16_t w, int16_t h, uint16_t buffer)
{
    T_DISPLAY *d = _LimnerBase.display;
    if (w <= 0 || h <= 0 || d == nullptr) {
        return;
    }
    // The counter takes the requested size, before any clipping.
    d->pixelsread += uint32_t(w) * uint32_t(h);
    const uint32_t bpp = buffer == 3 ? DepthBytes(d) : ScreenBytes(d);
    // Rows are packed without gaps, so dst must hold w * h * bpp bytes: 64 by 64 at 4 bytes needs
    // 16384.
    LfbReadRegion(buffer, x, y, w, h, uint32_t(w) * bpp, dst);
}

void WriteRegion(void *src, int16_t x, int16_t y, int16_t w, int16_t h, int16_t skip)
{
    T_DISPLAY *d = _LimnerBase.display;
    if (w <= 0 || h <= 0 || d == nullptr || int32_t(w) + skip <= 0) {
        // skip may be negative, but the row length w + skip must stay positive because it becomes
        // an unsigned stride.
        return;
    }
    d->pixelswritten += uint32_t(w) * uint32_t(h);
    // skip counts source pixels between the end of one row and the start of the next: w = 100 and
    // skip = 28 at 4 bytes give a stride of 512.
    LfbWriteRegion(1, x, y, w, h, d->writemode, uint32_t(int32_t(w) + skip) * ScreenBytes(d), src);
}

uint32_t ReadBufferPixel(int16_t x, int16_t y, uint16_t buffer)
{
    T_DISPLAY *d = _LimnerBase.display;
    if (d == nullptr) {
        return 0;
    }
    d->pixelsread += 1;
    // Starts at zero because an off-screen or failed read leaves it untouched.
    uint8_t pixel[4] = {};
    const uint32_t bpp = buffer == 3 ? DepthBytes(d) : ScreenBytes(d);
    LfbReadRegion(buffer, x, y, 1, 1, bpp, pixel);
    // A 565 colour is widened to ARGB with full alpha; 16-bit depth must bypass this and return
    // raw.
    if (bpp == 2 && buffer != 3) {
        return ReadRasterPixel(RM_RGB_565, pixel) | 0xFF000000u;
    }
    return Load(pixel, bpp);
}

uint32_t ReadPixel(int16_t x, int16_t y)
{
    return ReadBufferPixel(x, y, 0);
}

uint32_t ReadPixelW(int16_t x, int16_t y)
{
    T_DISPLAY *d = _LimnerBase.display;
    if (d == nullptr || x < d->screen.x || y < d->screen.y || x >= d->screen.x + d->screen.w ||
        y >= d->screen.y + d->screen.h) {
        // Off-screen points get the far-plane value and are not counted as reads.
        return 0x1000;
    }
    d->pixelsread += 1;
    uint8_t pixel[4] = {0xFF, 0xFF, 0xFF, 0xFF};   // a read that fails gives the far plane
    const uint32_t bpp = DepthBytes(d);
    LfbReadRegion(3, x, y, 1, 1, bpp, pixel);
    const uint32_t raw = Load(pixel, bpp);
    // 16 bits, or 24 bits of depth above 8 of stencil (a 32-bit buffer keeps its top 24).
    const double depth = bpp == 2 ? double(raw) / 65535.0 : double(raw >> 8) / 16777215.0;
    // Adding 0.5 rounds to nearest: a 16-bit raw value of 0x8000 gives 2048. The largest raw value
    // gives 4096, so the result needs 13 bits.
    return uint32_t(depth * 4096.0 + 0.5);
}

void GrabTexture(T_TEXTURE *texture, T_RPOS *position)
{
    T_DISPLAY *d = _LimnerBase.display;
    if (texture == nullptr || position == nullptr || d == nullptr || texture->width < 1 || texture->height < 1) {
        return;
    }
    // The texels must hold a whole level 0 in the screen's format.
    const uint32_t bpp = ScreenBytes(d);
    uint8_t *texels = drawtex::Texels(texture);
    // The read below fills width * height pixels, so a smaller texel block would be overrun: 256
    // by 256 at 4 bytes needs 262144.
    if (texels == nullptr || drawtex::DataSize(texture) < uint32_t(texture->width) * texture->height * bpp) {
        return;
    }
    d->pixelsread += uint32_t(texture->width) * texture->height;
    // position supplies only the corner; the size comes from the texture. Texels whose source lies
    // off screen keep their old contents.
    LfbReadRegion(0, position->x, position->y, int16_t(texture->width), int16_t(texture->height),
                  uint32_t(texture->width) * bpp, texels);
}
