// Image, film and font documents: the display copy "Edit", colour types, mode conversions,
// rotate and filter of the display, the film's numbered frames and the font's glyph image.
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "application/appcommands.h"
#include "exec/strings.h"
#include "gadget/gadget.h"
#include "gadget/texture.h"
#include "limner/raster.h"
#include "plugins/texelworks/texelworks.h"

namespace {

// Opens bitmaps, films and fonts as document windows and answers their messages. A picture window
// keeps two rasters: the document's resource, which is the source, and a 32-bit display copy.
// RebuildDisplay derives the copy from the source, and rotating or filtering alters just the copy,
// while a mode conversion changes the source and then rebuilds. A film document also installs a
// handler that replaces the window's bitmap with numbered files, paced by a clock. Font documents
// have no display copy and show their glyphs through gadgets instead.
constexpr uint16_t kDisplayFlags = 0x240;
constexpr double kFrameSeconds = 1.0 / 25.0;

// The display copy rebuilt from the source raster.
void RebuildDisplay(T_TEXTURE_DOC *doc)
{
    // The cast holds for image and film documents, whose resource is a T_BITMAP; a font document
    // stores a T_FONT in the same field.
    auto *source = static_cast<T_BITMAP *>(doc->resource);
    if (doc->display == nullptr || source == nullptr || source->raster.data == nullptr) {
        return;
    }
    // The old pixels go first, because the picture may have changed size since the last rebuild.
    // Anything drawn into the copy, such as a rotation, is lost here.
    FreeRaster(&doc->display->raster);
    InitRaster(&doc->display->raster);
    // A copy of the raster header, so that the conversion works on src and the source's own header
    // stays as it is; both still point to the same pixels.
    T_RASTER src = source->raster;
    // A result of 0 means ConvertRaster did not do this conversion. The copy is then allocated at
    // the source's size and filled by the generic pixel converter, width times height pixels in
    // one run.
    if (ConvertRaster(&src, &doc->display->raster, RM_ARGB_8888) == 0) {
        AllocRaster(&doc->display->raster, RM_ARGB_8888, src.width, src.height);
        if (doc->display->raster.data != nullptr) {
            ConvertPixelsGeneric(src.mode, RM_ARGB_8888, src.data, doc->display->raster.data,
                                 uint32_t(src.width) * src.height);
        }
    }
}

// Shared by images and films, which differ in kind and message function. It makes the window, fits
// it, attaches the display copy and activates the document; nullptr comes back when the tool,
// bitmap or document is absent.
t_Window *OpenPicture(T_TEXTURE_TOOL *tool, T_BITMAP *bitmap, const char *name, uint8_t kind, t_WindowMessage message)
{
    if (bitmap == nullptr || tool == nullptr) {
        return nullptr;
    }
    // Small pictures still get a usable window: a 64 x 64 bitmap asks for 128 x 80.
    const int16_t w = int16_t(std::max<int32_t>(128, bitmap->raster.width));
    const int16_t h = int16_t(std::max<int32_t>(80, bitmap->raster.height));
    t_Window *window = NewDocumentWindow(tool, kind, bitmap, name, w, h, message);
    T_TEXTURE_DOC *doc = FindTextureDoc(window);
    if (doc == nullptr) {
        return nullptr;
    }
    const int32_t chromew = window->pos.w - window->user.w, chromeh = window->pos.h - window->user.h;
    // The main window's user area caps the size: with 600 x 400 available, a 2000 x 300 bitmap
    // opens at 600 x 300.
    SizeWindow(window, int16_t(std::min<int32_t>(w, tool->main->user.w) + 0 * chromew),
               int16_t(std::min<int32_t>(h, tool->main->user.h) + 0 * chromeh));
    doc->display = reinterpret_cast<T_BITMAP *>(CreateResource(&_BitmapBase.bitmaps, "Edit", nullptr, kDisplayFlags));
    RebuildDisplay(doc);
    // The window draws the display copy, not the source, so the two can differ in mode and
    // content.
    window->bitmap = doc->display;
    ActivateDocument(window);
    return window;
}

// Guards the cast for the callers below: documents of other kinds, and a null document, give
// nullptr.
T_BITMAP *SourceOf(T_TEXTURE_DOC *doc)
{
    return doc != nullptr && (doc->kind == TEXDOC_IMAGE || doc->kind == TEXDOC_FILM)
        ? static_cast<T_BITMAP *>(doc->resource)
        : nullptr;
}

}  // namespace

const char *ColourTypeName(uint16_t mode)
{
    switch (mode) {
    case RM_P_8: return "Indexed colour";
    case RM_I_8: return "Grey scale";
    case RM_RGB_565: return "16Bit RGB";
    case RM_ARGB_8888: return "32Bit RGBA";
    case RM_BGR_888: return "24Bit RGB";
    case RM_ARGB_1555: return "16Bit RGBA";
    default: return "Unknown";
    }
}

void SetImageInfoText(t_Window *window)
{
    T_TEXTURE_DOC *doc = FindTextureDoc(window);
    T_BITMAP *b = SourceOf(doc);
    if (b == nullptr) {
        return;
    }
    // Room enough for the longest colour name above; a zoom of 100 on a 565 raster reads "@100.0%
    // (16Bit RGB)".
    char text[128];
    // The title bar draws the text as it stands: one percent sign, as a player reads it.
    std::snprintf(text, sizeof(text), "@%.1f%% (%s)", double(doc->zoom), ColourTypeName(b->raster.mode));
    // The text is kept in the document's info string, since the local buffer ends with this call.
    AllocString(text, &doc->info);
    SetWindowSubTitle(window, doc->info.text);
}

t_Window *OpenImageDocument(T_TEXTURE_TOOL *tool, T_BITMAP *bitmap, const char *name)
{
    t_Window *window = OpenPicture(tool, bitmap, name, TEXDOC_IMAGE, ImageDocMsg);
    SetImageInfoText(window);
    return window;
}

// Converts the source itself, so whatever the new mode cannot hold is gone from the document too.
// The display is rebuilt afterwards to show that loss, and the subtitle to name the new mode.
// Films are refused.
void ConvertImageMode(t_Window *window, uint16_t mode)
{
    T_TEXTURE_DOC *doc = FindTextureDoc(window);
    T_BITMAP *b = SourceOf(doc);
    if (b == nullptr || doc->kind != TEXDOC_IMAGE || b->raster.data == nullptr) {
        return;
    }
    ConvertRaster(&b->raster, nullptr, mode);
    RebuildDisplay(doc);
    SetImageInfoText(window);
}

void RotateImage(t_Window *window)
{
    T_TEXTURE_DOC *doc = FindTextureDoc(window);
    T_BITMAP *b = SourceOf(doc);
    if (b == nullptr || doc->display == nullptr) {
        return;
    }
    // Always from the unrotated source; the corners get the window's colour.
    RebuildDisplay(doc);
    T_RASTER rotated{};
    InitRaster(&rotated);
    rotated.mode = RM_ARGB_8888;
    // 0.7853982 radians is 45 degrees. As the copy was just rebuilt, a second call gives 45
    // degrees again, not 90.
    RotateRaster(&doc->display->raster, &rotated, 0.7853982f, 0, window->UserAreaColour);
    if (rotated.data != nullptr) {
        // The display takes over the rotated pixels by copying the raster header, so rotated must
        // not be freed here. If no result was made, the unrotated copy stays.
        FreeRaster(&doc->display->raster);
        doc->display->raster = rotated;
    }
    RecalcUserSize(window);
}

// Works like RotateImage: the copy is rebuilt first, so repeated calls do not blur further and an
// earlier rotation is dropped.
void FilterImage(t_Window *window)
{
    T_TEXTURE_DOC *doc = FindTextureDoc(window);
    if (SourceOf(doc) == nullptr || doc->display == nullptr) {
        return;
    }
    RebuildDisplay(doc);
    // Filter kind 0 at strength 0.0: the 3 x 3 box blur of unit weights.
    T_FILTER_MATRIX matrix;
    MakeFilterMatrix(&matrix, 0, 0.0f);
    T_RASTER filtered{};
    InitRaster(&filtered);
    FilterRaster(&doc->display->raster, &filtered, &matrix);
    if (filtered.data != nullptr) {
        FreeRaster(&doc->display->raster);
        doc->display->raster = filtered;
    }
}

uint32_t ImageDocMsg(t_Window *window, uint32_t, uint32_t message, void *data)
{
    // The key case below dereferences the document, so a window without one is turned away first.
    if (FindTextureDoc(window) == nullptr) {
        return 0;
    }
    switch (message) {
    case ACT_GAIN_CONTEXT:
        ActivateDocument(window);
        return 0;
    case ACT_TERMINATE:
    case ACT_REQUESTER_ABORT:
        ReleaseAndCloseDocument(window);
        return 0;
    case ACT_KEY:
        return ExecuteAppCommand(FindTextureDoc(window)->tool->app, nullptr, static_cast<T_KEY_MSG *>(data));
    default:
        return 0;
    }
}

// ---- films -----------------------------------------------------------------------------------------

namespace {

// Runs the film from the window's handler list. The handler's data is the window pointer given to
// NewHandler, and the steady clock cannot run backwards, so the difference between two calls is
// never negative.
void AnimRefresh(t_Handler *handler)
{
    const double now = double(std::chrono::duration_cast<std::chrono::microseconds>(
                                  std::chrono::steady_clock::now().time_since_epoch())
                                  .count()) /
                       1e6;
    AdvanceFilmFrame(reinterpret_cast<t_Window *>(handler->data), now);
}

}  // namespace


// Gives the part of a frame's name before its number: "films\walk0012.tga" becomes "walk". Only
// trailing digits go, so "take2_0010" leaves "take2_", and an all-digit name leaves an empty base.
// Names that would overflow the buffer also give an empty string.
std::string FilmBaseName(const char *name)
{
    if (name == nullptr || std::strlen(name) >= 1024) {
        return "";
    }
    char bare[1024];
    StripPathAndExt(bare, name);
    std::string base = bare;
    while (!base.empty() && std::isdigit(static_cast<unsigned char>(base.back())) != 0) {
        base.pop_back();
    }
    return base;
}

t_Window *OpenFilmDocument(T_TEXTURE_TOOL *tool, T_BITMAP *bitmap, const char *name)
{
    t_Window *window = OpenPicture(tool, bitmap, name, TEXDOC_FILM, FilmDocMsg);
    T_TEXTURE_DOC *doc = FindTextureDoc(window);
    if (doc == nullptr) {
        return nullptr;
    }
    std::snprintf(doc->filmbase, sizeof(doc->filmbase), "%s", FilmBaseName(name).c_str());
    char text[1024] = "";
    if (std::strlen(name) < sizeof(text)) {
        GetExtension(text, name);
    }
    doc->filmext[0] = 0;
    CopyWholeString(doc->filmext, sizeof(doc->filmext), text);
    // Emptied again so that a name too long for the buffer does not leave the extension behind as
    // the folder.
    text[0] = 0;
    if (std::strlen(name) < sizeof(text)) {
        XGetPath(text, name);
    }
    doc->filmfolder[0] = 0;
    CopyWholeString(doc->filmfolder, sizeof(doc->filmfolder), text);
    // The film starts at number 1 whatever number the opened file has, since the counter is raised
    // before use. The negative time marks that no frame was shown yet, so the first advance does
    // not wait.
    doc->filmframe = 0;
    doc->filmlast = -1.0;
    SetImageInfoText(window);
    NewHandler(&window->handlers, AnimHandlerCommand, AnimRefresh, "Anim", 0, sizeof(t_Handler),
               reinterpret_cast<uintptr_t>(window));
    return window;
}

// Shows the next numbered file, at most one per 0.04 seconds, and returns true only when the
// bitmap changed. After a failure the previous bitmap stays in the window.
bool AdvanceFilmFrame(t_Window *window, double now)
{
    T_TEXTURE_DOC *doc = FindTextureDoc(window);
    if (doc == nullptr || doc->kind != TEXDOC_FILM) {
        return false;
    }
    if (doc->filmlast >= 0.0 && now - doc->filmlast < kFrameSeconds) {
        return false;
    }
    // Stored before the files are tried, so a failed search also waits a full frame time before
    // the next one.
    doc->filmlast = now;
    T_BITMAP *frame = nullptr;
    // Two tries let the film step over a single missing number: after 0002, with 0003 absent, 0004
    // is shown. Two missing in a row count as the end, and the counter returns to 0 so the next
    // call begins again at 0001.
    for (int attempt = 0; attempt < 2 && frame == nullptr; attempt++) {
        doc->filmframe++;
        char path[1024];
        std::snprintf(path, sizeof(path), "%s\\%s%04u.%s", doc->filmfolder, doc->filmbase, unsigned(doc->filmframe),
                      doc->filmext);
        frame = reinterpret_cast<T_BITMAP *>(OpenResource(&_BitmapBase.bitmaps, path, TEXTURE_BITMAP_OPEN, 1));
    }
    if (frame == nullptr) {
        doc->filmframe = 0;
        return false;
    }
    char text[32];
    std::snprintf(text, sizeof(text), "Frame : %04u", unsigned(doc->filmframe));
    AllocString(text, &doc->info);
    SetWindowSubTitle(window, doc->info.text);
    // The previous frame is given back once its successor is open. The display copy belongs to the
    // document and must survive, which matters on the first frame, when the window still points to
    // it.
    if (window->bitmap != nullptr && window->bitmap != doc->display) {
        RemoveResource(&window->bitmap->resource);
    }
    window->bitmap = frame;
    return true;
}

uintptr_t AnimHandlerCommand(t_Handler *, uint32_t, T_HANDLER_BLOCK *)
{
    return 0;   // the names live in the document's record
}

uint32_t FilmDocMsg(t_Window *window, uint32_t item, uint32_t message, void *data)
{
    return ImageDocMsg(window, item, message, data);
}

// ---- fonts -----------------------------------------------------------------------------------------

void AddFontDocGadgets(t_Window *window, T_TEXTURE_DOC *doc)
{
    auto *font = static_cast<T_FONT *>(doc->resource);
    T_GADGETOBJECTINIT g{};
    g.type = GADGET_TYPE_CHECK_BOX;
    g.x = 4, g.y = 4;
    g.item_code = 1;
    CreateObject(&window->gadgets->handler, const_cast<char *>("Display character boundaries"), &g);
    T_TEXTURE_GADGET view{};
    view.texture = font->texture;
    view.largelod = font->texture != nullptr ? font->texture->largelod : 8;
    view.mode = 2;
    view.colour = 0xFFFFFFFF;
    // Cleared between gadgets so that fields set for one do not carry over to the next.
    g = {};
    g.type = GADGET_TYPE_TEXTURE;
    g.x = 0, g.y = 24;
    g.base_width = g.base_height = 256;
    g.item_code = 2;
    g.data = &view;
    CreateObject(&window->gadgets->handler, const_cast<char *>("Bitmap Image"), &g);
    // Looked up by the item code given just above, so the two numbers must stay equal.
    doc->view = FindGadgetByItemCode(window, 2);
    g = {};
    g.type = GADGET_TYPE_USER;
    g.x = 4, g.y = 4;
    g.base_width = g.base_height = 256;
    g.item_code = 3;
    g.action = ACTION_NONE;
    // The user gadget gets its drawing function through this word; DrawFontDocRaster finds the
    // document from the window and draws at the gadget's screen position.
    g.words[3] = reinterpret_cast<uintptr_t>(DrawFontDocRaster);
    g.user_data = reinterpret_cast<uintptr_t>(doc);
    CreateObject(&window->gadgets->handler, const_cast<char *>("Char display"), &g);
}

void DrawFontDocRaster(t_Window *window, t_gadget *gadget)
{
    T_TEXTURE_DOC *doc = FindTextureDoc(window);
    // Nothing is drawn until the document's raster has pixels.
    if (doc != nullptr && gadget != nullptr && doc->raster.data != nullptr) {
        WriteRaster(&doc->raster, gadget->screen.x, gadget->screen.y, 0);
    }
}

t_Window *OpenFontDocument(T_TEXTURE_TOOL *tool, T_FONT *font, const char *name)
{
    if (font == nullptr) {
        return nullptr;
    }
    t_Window *window = NewDocumentWindow(tool, TEXDOC_FONT, font, name, 500, 350, FontDocMsg);
    T_TEXTURE_DOC *doc = FindTextureDoc(window);
    if (doc == nullptr) {
        return nullptr;
    }
    AddFontDocGadgets(window, doc);
    ActivateDocument(window);
    return window;
}

uint32_t FontDocMsg(t_Window *window, uint32_t, uint32_t message, void *data)
{
    if (FindTextureDoc(window) == nullptr) {
        return 0;
    }
    switch (message) {
    case ACT_GAIN_CONTEXT:
        ActivateDocument(window);
        return 0;
    case ACT_TERMINATE:
    case ACT_REQUESTER_ABORT:
        ReleaseAndCloseDocument(window);
        return 0;
    case ACT_KEY: {
        const auto *key = static_cast<const T_KEY_MSG *>(data);
        // Unlike picture windows, font windows offer keys to DocumentKey and answer 1 only when it
        // takes them.
        return key != nullptr && DocumentKey(window, key->code) ? 1 : 0;
    }
    default:
        return 0;
    }
}
