// JPEG files through libjpeg: decoded straight into ARGB_8888 (reduced by a power of two
// when a fixed autosize asks for it), encoded as RGB at the module's quality. Errors
// inside the library jump back to the caller, which releases everything and fails.
#include "limner/imagefile.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <jpeglib.h>
#include <jerror.h>
#include "exec/execbase.h"
#include "exec/log.h"
#include "exec/memory.h"

namespace {

constexpr uint32_t MAX_SIDE = 32767;

struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    const char *function;   // the name the messages start with
    void (*emit)(j_common_ptr, int);   // the library's own
};

void OutputMessage(j_common_ptr cinfo)
{
    char text[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, text);
    myprintf(1, "%s: %s", reinterpret_cast<ErrorManager *>(cinfo->err)->function, text);
}

[[noreturn]] void ErrorExit(j_common_ptr cinfo)
{
    (*cinfo->err->output_message)(cinfo);
    std::longjmp(reinterpret_cast<ErrorManager *>(cinfo->err)->jump, 1);
}

// Entropy data that breaks off or does not decode would be filled with grey to the
// image's full claimed size (slow for a damaged header): such a file fails instead.
void EmitMessage(j_common_ptr cinfo, int level)
{
    const int code = cinfo->err->msg_code;
    if (level < 0 && (code == JWRN_HIT_MARKER || code == JWRN_HUFF_BAD_CODE || code == JWRN_JPEG_EOF)) {
        ErrorExit(cinfo);
    }
    reinterpret_cast<ErrorManager *>(cinfo->err)->emit(cinfo, level);
}

void InitErrors(ErrorManager *e, const char *function)
{
    jpeg_std_error(&e->pub);
    e->emit = e->pub.emit_message;
    e->pub.error_exit = ErrorExit;
    e->pub.output_message = OutputMessage;
    e->pub.emit_message = EmitMessage;
    e->function = function;
}

// A source over a stream; the end of the data is an error, not a padded image.
struct Source {
    jpeg_source_mgr pub;
    T_RFILE *f;
    JOCTET buffer[16384];
};

void InitSource(j_decompress_ptr) {}
void TermSource(j_decompress_ptr) {}

boolean FillInput(j_decompress_ptr cinfo)
{
    Source *s = reinterpret_cast<Source *>(cinfo->src);
    const uint32_t left = RFileRemaining(s->f);
    if (left == 0) {
        ERREXIT(cinfo, JERR_INPUT_EOF);
    }
    const uint32_t n = left < sizeof(s->buffer) ? left : uint32_t(sizeof(s->buffer));
    ReadStruct(s->f, s->buffer, n);
    s->pub.next_input_byte = s->buffer;
    s->pub.bytes_in_buffer = n;
    return TRUE;
}

void SkipInput(j_decompress_ptr cinfo, long count)
{
    jpeg_source_mgr *src = cinfo->src;
    while (count > long(src->bytes_in_buffer)) {
        count -= long(src->bytes_in_buffer);
        FillInput(cinfo);
    }
    if (count > 0) {
        src->next_input_byte += count;
        src->bytes_in_buffer -= size_t(count);
    }
}

// The smallest power of two (libjpeg goes to 8) that brings width to at most wanted.
unsigned ScaleDenominator(uint32_t width, uint32_t wanted)
{
    unsigned denom = 1;
    while (denom < 8 && (width + denom - 1) / denom > wanted) {
        denom *= 2;
    }
    return denom;
}

// Each side at most 32767, and the decoded image within what one raster holds.
bool SizeAccepted(const jpeg_decompress_struct &cinfo)
{
    const uint64_t pixels = uint64_t(cinfo.output_width) * cinfo.output_height;
    return cinfo.image_width >= 1 && cinfo.image_width <= MAX_SIDE && cinfo.image_height >= 1 &&
           cinfo.image_height <= MAX_SIDE && cinfo.output_width >= 1 && cinfo.output_height >= 1 &&
           pixels * 4 <= 0xFFFFFFFFu;
}

// The decoder's own memory: a progressive image keeps two bytes a coefficient of the whole
// image, plus room for its tables and rows. Past this it fails rather than grows.
uint64_t DecoderMemory(const jpeg_decompress_struct &cinfo)
{
    const uint64_t coefficients = uint64_t(cinfo.image_width + 16) * (cinfo.image_height + 16) * cinfo.num_components;
    return coefficients * 2 + (16u << 20);
}

}  // namespace

T_BITMAP *ReadJpegStream(T_RFILE *f)
{
    jpeg_decompress_struct cinfo;
    ErrorManager errors;
    Source *volatile source = static_cast<Source *>(AllocMemC(sizeof(Source)));
    T_BITMAP *volatile b = nullptr;
    if (source == nullptr) {
        return nullptr;
    }
    InitErrors(&errors, "ReadJpeg");
    cinfo.err = &errors.pub;
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&cinfo);
        if (b != nullptr) {
            FreeBitmapRecord(b);
        }
        FreeMem(source, sizeof(Source));
        return nullptr;
    }
    jpeg_create_decompress(&cinfo);
    source->f = f;
    source->pub.init_source = InitSource;
    source->pub.fill_input_buffer = FillInput;
    source->pub.skip_input_data = SkipInput;
    source->pub.resync_to_restart = jpeg_resync_to_restart;
    source->pub.term_source = TermSource;
    cinfo.src = &source->pub;
    jpeg_read_header(&cinfo, TRUE);
    // Grey and colour images come out as blue, green, red, alpha bytes: the raster's own
    // order. Four-component (CMYK) images are not read.
    if (cinfo.num_components != 1 && cinfo.num_components != 3) {
        myprintf(1, "ReadJpeg: %s: %d components are not read", f->name ? f->name : "", cinfo.num_components);
        std::longjmp(errors.jump, 1);
    }
    cinfo.out_color_space = JCS_EXT_BGRA;
    const uint32_t wanted = _BitmapBase.autosizewidth;
    if ((_ResourceBase.openargument & BMO_AUTOFIXED) && wanted > 0 && cinfo.image_width > wanted) {
        cinfo.scale_num = 1;
        cinfo.scale_denom = ScaleDenominator(cinfo.image_width, wanted);
    }
    // Refused from the header: a progressive file of a huge claimed size would otherwise
    // cost its whole coefficient buffer before anything is known to be wrong.
    jpeg_calc_output_dimensions(&cinfo);
    if (!SizeAccepted(cinfo)) {
        myprintf(1, "ReadJpeg: %s: %ux%u pixels are not read", f->name ? f->name : "", unsigned(cinfo.image_width),
                 unsigned(cinfo.image_height));
        std::longjmp(errors.jump, 1);
    }
    cinfo.mem->max_memory_to_use = long(DecoderMemory(cinfo));
    jpeg_start_decompress(&cinfo);
    if (cinfo.output_components != 4 || cinfo.output_width < 1 || cinfo.output_width > MAX_SIDE ||
        cinfo.output_height < 1 || cinfo.output_height > MAX_SIDE) {
        myprintf(1, "ReadJpeg: %s: size or components not read", f->name ? f->name : "");
        std::longjmp(errors.jump, 1);
    }
    b = NewBitmapRecord();
    if (b != nullptr) {
        AllocRaster(&b->raster, RM_ARGB_8888, uint16_t(cinfo.output_width), uint16_t(cinfo.output_height));
    }
    if (b == nullptr || b->raster.data == nullptr) {
        myprintf(1, "Could not allocate raster for bitmap");
        std::longjmp(errors.jump, 1);
    }
    const size_t rowbytes = size_t(cinfo.output_width) * 4;
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW rows[16];
        const JDIMENSION first = cinfo.output_scanline;
        const JDIMENSION count = std::min<JDIMENSION>(16, cinfo.output_height - first);
        for (JDIMENSION i = 0; i < count; i++) {
            rows[i] = b->raster.data + (first + i) * rowbytes;
        }
        jpeg_read_scanlines(&cinfo, rows, count);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    FreeMem(source, sizeof(Source));
    return b;
}

T_BITMAP *ReadJpeg(const char *path)
{
    T_RFILE *f = ROpen(path, "rp", RT_BITMAP, 0);
    if (f == nullptr) {
        myprintf(0, "can't open %s", path ? path : "");
        return nullptr;
    }
    T_BITMAP *b = ReadJpegStream(f);
    RClose(f);
    return b;
}

namespace {

// Compresses an RGB raster (bytes red, green, blue) into a block from malloc.
bool Compress(const T_RASTER *r, int quality, unsigned char **out, unsigned long *size)
{
    jpeg_compress_struct cinfo;
    ErrorManager errors;
    InitErrors(&errors, "WriteJpeg");
    cinfo.err = &errors.pub;
    if (setjmp(errors.jump)) {
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, out, size);
    cinfo.image_width = r->width;
    cinfo.image_height = r->height;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    const size_t rowbytes = size_t(r->width) * 3;
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = r->data + cinfo.next_scanline * rowbytes;
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

}  // namespace

bool WriteJpeg(T_BITMAP *b)
{
    if (b == nullptr || b->raster.data == nullptr) {
        return false;
    }
    // Other modes go through a BGR_888 copy whose bytes are then put in red, green, blue
    // order; the bitmap itself is left as it is.
    T_RASTER copy;
    InitRaster(&copy);
    const T_RASTER *rgb = &b->raster;
    if (b->raster.mode != RM_BGR_888) {
        copy.mode = RM_BGR_888;
        if (!ConvertRaster(&b->raster, &copy, RM_BGR_888) || copy.data == nullptr) {
            FreeRaster(&copy);
            myprintf(1, "WriteJpeg: raster mode %u is not converted", unsigned(b->raster.mode));
            return false;
        }
        ShiftRasterChannels(&copy, 16, 8, 0);
        rgb = &copy;
    }
    unsigned char *block = nullptr;
    unsigned long size = 0;
    const bool compressed = Compress(rgb, _BitmapBase.jpegquality, &block, &size);
    FreeRaster(&copy);
    const char *path = b->resource.node.name;
    T_RFILE *f = compressed && size <= 0xFFFFFFFFu ? ROpen(path, "wp", RT_BITMAP, uint32_t(size)) : nullptr;
    if (f == nullptr) {
        if (compressed) {
            myprintf(0, "WriteJpeg: Could not open file %s", path ? path : "");
        }
        std::free(block);
        return false;
    }
    WriteStruct(f, block, uint32_t(size));
    std::free(block);
    RClose(f);
    return _ExecBase.lastfileerror != RERR_WRITE;
}

uintptr_t JpegFormat(const char *path, uint32_t command, uintptr_t bitmap)
{
    if (command == RCMD_OPEN) {
        return reinterpret_cast<uintptr_t>(ReadJpeg(path));
    }
    if (command == RCMD_SAVE) {
        return WriteJpeg(reinterpret_cast<T_BITMAP *>(bitmap)) ? 1 : 0;
    }
    return 0;
}
