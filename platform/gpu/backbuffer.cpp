// Direct pixel access to the back buffer beyond ReadBackBuffer: rectangle writes and depth
// reads. The GL device keeps its back-buffer framebuffer bound while it holds the context,
// so both work on whatever GL_FRAMEBUFFER is bound and put every binding they touch back.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>
#include "platform/gpu/gpu.h"

namespace gpu {

namespace {

// Moves rectangles of pixels between caller memory and the bound framebuffer. Both Device methods
// check their arguments, then the back-end, and then take the device lock with the GL context
// through Enter, which Leave must match on the way out. A write goes through a temporary texture
// that is blitted into place; a read goes straight through glReadPixels. The rectangle has to be
// non-empty and inside the back buffer, since nothing here clips it.
bool InBackBuffer(const PresentParameters &p, int32_t x, int32_t y, uint32_t w, uint32_t h)
{
    return x >= 0 && y >= 0 && w != 0 && h != 0 && uint32_t(x) + w <= p.backbufferwidth &&
           uint32_t(y) + h <= p.backbufferheight;
}

GLint Get(GLenum what)
{
    GLint v = 0;
    glGetIntegerv(what, &v);
    return v;
}

// Blits a w x h block of pixels, rows top first, to (x, y) of the bound framebuffer.
bool BlitPixels(int32_t x, int32_t y, uint32_t w, uint32_t h, const void *src, uint32_t pitch, bool is565)
{
    const GLint target = Get(GL_FRAMEBUFFER_BINDING);
    // Framebuffer 0 is the window's own, so the write is refused before any state is changed.
    if (target == 0) {
        return false;
    }
    const GLint unit = Get(GL_ACTIVE_TEXTURE), unpackbuffer = Get(GL_PIXEL_UNPACK_BUFFER_BINDING);
    const GLint rowlength = Get(GL_UNPACK_ROW_LENGTH), alignment = Get(GL_UNPACK_ALIGNMENT);
    const GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
    glActiveTexture(GL_TEXTURE0);
    // The 2D binding belongs to the active unit, so it is read after the switch to unit 0.
    const GLint bound = Get(GL_TEXTURE_BINDING_2D);
    // With an unpack buffer bound, GL would take src as an offset into that buffer.
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // GL counts the row length in pixels: a pitch of 512 bytes gives 256 for 565 and 128 for
    // 32-bit pixels.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, GLint(pitch / (is565 ? 2 : 4)));

    GLuint texture = 0, fbo = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    if (is565) {
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB565, GLsizei(w), GLsizei(h), 0, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, src);
    } else {
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, GLsizei(w), GLsizei(h), 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, src);
    }
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(target));
    // A blit obeys the scissor test, which could cut the rectangle.
    glDisable(GL_SCISSOR_TEST);
    glBlitFramebuffer(0, 0, GLint(w), GLint(h), x, y, x + GLint(w), y + GLint(h), GL_COLOR_BUFFER_BIT, GL_NEAREST);
    // GL keeps an error until it is read, so one query covers the steps above. The restore below
    // runs on failure too.
    const bool ok = glGetError() == GL_NO_ERROR;

    if (scissor) {
        glEnable(GL_SCISSOR_TEST);
    }
    // Sets the read and draw bindings together. It comes before the delete, because deleting a
    // bound framebuffer resets its binding to 0.
    glBindFramebuffer(GL_FRAMEBUFFER, GLuint(target));
    glDeleteFramebuffers(1, &fbo);
    // Unit 0 must still be active here, as that is the unit the old binding was read from.
    glBindTexture(GL_TEXTURE_2D, GLuint(bound));
    glDeleteTextures(1, &texture);
    glActiveTexture(GLenum(unit));
    glPixelStorei(GL_UNPACK_ROW_LENGTH, rowlength);
    glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, GLuint(unpackbuffer));
    return ok;
}

}  // namespace

Result Device::WriteBackBuffer(int32_t x, int32_t y, uint32_t width, uint32_t height,
                               const void *src, uint32_t pitch)
{
    const bool is565 = params_.backbufferformat == FMT_R5G6B5;
    const uint32_t bpp = is565 ? 2 : 4;
    // A 100-pixel row of 565 needs a pitch of at least 200; 201 is refused because it is not a
    // whole number of pixels.
    if (src == nullptr || !InBackBuffer(params_, x, y, width, height) || pitch < width * bpp || pitch % bpp != 0) {
        return ERR_INVALID_CALL;
    }
    if (backend_ != Backend::Gl) {
        return ERR_NOT_AVAILABLE;
    }
    Enter(true);
    Result r = OK;
    // On a lost device the write is dropped and still answers OK, as Clear and DrawPrimitiveUP do.
    if (lost_ == 0 && !BlitPixels(x, y, width, height, src, pitch, is565)) {
        r = ERR_INVALID_CALL;
    }
    Leave();
    return r;
}

Result Device::ReadDepthBuffer(int32_t x, int32_t y, uint32_t width, uint32_t height,
                               void *dest, uint32_t pitch)
{
    // Without an automatic depth buffer the format is 0, which the check below refuses.
    const uint32_t format = params_.enableautodepthstencil ? params_.autodepthstencilformat : 0;
    // D15S1 counts as 15 depth bits, so it is read as four bytes per pixel, not two.
    const uint32_t bpp = DepthBits(format) == 16 ? 2 : 4;
    if (dest == nullptr || format == 0 || !InBackBuffer(params_, x, y, width, height) || pitch < width * bpp ||
        pitch % bpp != 0) {
        return ERR_INVALID_CALL;
    }
    if (backend_ != Backend::Gl) {
        return ERR_NOT_AVAILABLE;
    }
    Enter(true);
    const GLint packbuffer = Get(GL_PIXEL_PACK_BUFFER_BINDING);
    const GLint rowlength = Get(GL_PACK_ROW_LENGTH), alignment = Get(GL_PACK_ALIGNMENT);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ROW_LENGTH, GLint(pitch / bpp));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(Get(GL_FRAMEBUFFER_BINDING)));
    if (bpp == 2) {
        glReadPixels(x, y, GLsizei(width), GLsizei(height), GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, dest);
    } else if (StencilBits(format) != 0) {
        // Each word carries depth in its upper 24 bits and stencil in its lowest 8.
        glReadPixels(x, y, GLsizei(width), GLsizei(height), GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, dest);
    } else {
        glReadPixels(x, y, GLsizei(width), GLsizei(height), GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, dest);
    }
    const Result r = glGetError() == GL_NO_ERROR ? OK : ERR_INVALID_CALL;
    glPixelStorei(GL_PACK_ROW_LENGTH, rowlength);
    glPixelStorei(GL_PACK_ALIGNMENT, alignment);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, GLuint(packbuffer));
    Leave();
    return r;
}

}  // namespace gpu
