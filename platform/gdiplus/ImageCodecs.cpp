// PNG, JPEG, GIF and TIFF through libpng, libjpeg, giflib and libtiff, over memory buffers,
// and the format sniffing of DecodeAny. Every encoder is byte-stable: fixed settings and no
// time stamps, so equal pixels give equal bytes.
#include "platform/gdiplus/detail/Codecs.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <gif_lib.h>
#include <jerror.h>
#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>

namespace Gdiplus::detail
{
namespace
{
std::uint32_t Argb(unsigned a, unsigned r, unsigned g, unsigned b)
{
    return (a << 24) | (r << 16) | (g << 8) | b;
}

// One row as R, G, B (and A) bytes.
void PackRow(const EncodeInput& in, int y, int channels, std::uint8_t* out)
{
    for (int x = 0; x < in.width; ++x)
    {
        std::uint32_t v = in.straight[size_t(y) * in.width + x];
        std::uint8_t* p = out + size_t(x) * channels;
        p[0] = std::uint8_t(v >> 16);
        p[1] = std::uint8_t(v >> 8);
        p[2] = std::uint8_t(v);
        if (channels == 4)
            p[3] = std::uint8_t(v >> 24);
    }
}

// ---- PNG ----------------------------------------------------------------------------------
struct PngReader
{
    const std::uint8_t* data;
    size_t size;
    size_t pos;
};

void PngRead(png_structp png, png_bytep out, png_size_t n)
{
    auto* r = static_cast<PngReader*>(png_get_io_ptr(png));
    if (r->pos + n > r->size)
        png_error(png, "truncated");
    std::memcpy(out, r->data + r->pos, n);
    r->pos += n;
}

void PngWrite(png_structp png, png_bytep data, png_size_t n)
{
    auto* o = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
    o->insert(o->end(), data, data + n);
}

void PngFlush(png_structp) {}
void PngSilent(png_structp, png_const_charp) {}
void PngFail(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}
} // namespace

Status DecodePng(const std::uint8_t* data, size_t size, DecodedImage* out)
{
    if (size < 8 || png_sig_cmp(data, 0, 8))
        return UnknownImageFormat;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngFail, PngSilent);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info)
    {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return OutOfMemory;
    }
    PngReader reader{data, size, 0};
    std::vector<std::uint8_t> rgba;
    std::vector<png_bytep> rows;
    if (setjmp(png_jmpbuf(png)))
    {
        png_destroy_read_struct(&png, &info, nullptr);
        *out = DecodedImage();
        return InvalidParameter;
    }
    png_set_read_fn(png, &reader, PngRead);
    png_set_user_limits(png, 65535, 65535);
    png_read_info(png, info);
    png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
    int depth = png_get_bit_depth(png, info), type = png_get_color_type(png, info);
    bool trns = png_get_valid(png, info, PNG_INFO_tRNS);
    if (!SizeAcceptable(w, h))
        png_error(png, "too large");
    // The file's filtered rows hold at least w x h samples of its own bit depth.
    const std::int64_t bits = std::int64_t(w) * h * png_get_channels(png, info) * depth;
    if (!BytesCanGive((bits + 7) / 8, size, kMaxDeflateBytesPerByte))
        png_error(png, "more pixels than the data can fill");
    if (type == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(png);
    if (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb(png);
    if (trns)
        png_set_tRNS_to_alpha(png);
    if (depth < 8)
        png_set_packing(png);
    if (type == PNG_COLOR_TYPE_GRAY && depth < 8)
        png_set_expand_gray_1_2_4_to_8(png);
    if (!trns && !(type & PNG_COLOR_MASK_ALPHA))
        png_set_filler(png, depth == 16 ? 0xFFFF : 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    // 16-bit images are read whole (big-endian channels) to keep their precision.
    const size_t bytes = depth == 16 ? 2 : 1, rowBytes = size_t(w) * 4 * bytes;
    if (png_get_rowbytes(png, info) != rowBytes)
        png_error(png, "unexpected layout");
    rgba.resize(rowBytes * h);
    rows.resize(h);
    for (png_uint_32 y = 0; y < h; ++y)
        rows[y] = rgba.data() + size_t(y) * rowBytes;
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);

    out->width = int(w);
    out->height = int(h);
    out->straight.resize(size_t(w) * h);
    // The 8-bit words take the high byte of each channel.
    auto at = [&](size_t i, int c) { return rgba[(4 * i + c) * bytes]; };
    for (size_t i = 0; i < out->straight.size(); ++i)
        out->straight[i] = Argb(at(i, 3), at(i, 0), at(i, 1), at(i, 2));
    if (depth == 16)
    {
        out->wide.resize(rgba.size() / 2);
        for (size_t i = 0; i < out->wide.size(); ++i)
            out->wide[i] = std::uint16_t(rgba[2 * i] << 8 | rgba[2 * i + 1]);
    }
    bool alpha = trns || (type & PNG_COLOR_MASK_ALPHA);
    if (type == PNG_COLOR_TYPE_PALETTE && !trns)
        out->format = depth == 1   ? PixelFormat1bppIndexed
                      : depth <= 4 ? PixelFormat4bppIndexed
                                   : PixelFormat8bppIndexed;
    else if (type == PNG_COLOR_TYPE_PALETTE)
        out->format = PixelFormat8bppIndexed;
    else if (depth == 16)
        out->format = alpha ? PixelFormat64bppARGB : PixelFormat48bppRGB;
    else
        out->format = alpha ? PixelFormat32bppARGB : PixelFormat24bppRGB;
    return Ok;
}

Status EncodePng(const EncodeInput& in, std::vector<std::uint8_t>* out)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngFail, PngSilent);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info)
    {
        png_destroy_write_struct(&png, nullptr);
        return OutOfMemory;
    }
    const int channels = in.hasAlpha ? 4 : 3;
    const bool wide = !in.wide.empty();
    std::vector<std::uint8_t> row(size_t(in.width) * channels * (wide ? 2 : 1));
    if (setjmp(png_jmpbuf(png)))
    {
        png_destroy_write_struct(&png, &info);
        return GenericError;
    }
    png_set_write_fn(png, out, PngWrite, PngFlush);
    png_set_compression_level(png, 6);
    png_set_IHDR(png, info, png_uint_32(in.width), png_uint_32(in.height), wide ? 16 : 8,
                 in.hasAlpha ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < in.height; ++y)
    {
        if (wide)
            for (size_t x = 0; x < size_t(in.width); ++x)
                for (int c = 0; c < channels; ++c)
                {
                    std::uint16_t v = in.wide[(size_t(y) * in.width + x) * 4 + c];
                    row[2 * (x * channels + c)] = std::uint8_t(v >> 8);
                    row[2 * (x * channels + c) + 1] = std::uint8_t(v);
                }
        else
            PackRow(in, y, channels, row.data());
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return Ok;
}

// ---- JPEG ---------------------------------------------------------------------------------
namespace
{
struct JpegError
{
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
    // Whether the data may end without the end-of-image mark (see JpegWarning).
    bool mayLackEnd = false;
};

void JpegFail(j_common_ptr c)
{
    auto* e = reinterpret_cast<JpegError*>(c->err);
    std::longjmp(e->jump, 1);
}

void JpegSilent(j_common_ptr, int) {}

// libjpeg goes on past missing data with made-up pixels and only warns; a cut file is refused
// instead. Where the decoder needs bits that are not there it says so (a hit marker). A
// single Huffman scan whose data are all present but whose end mark is missing is whole; with
// several scans, or arithmetic coding (which says nothing of missing bits), data that end
// early mean missing pixels.
void JpegWarning(j_common_ptr c, int level)
{
    auto* e = reinterpret_cast<JpegError*>(c->err);
    if (level < 0 && (c->err->msg_code == JWRN_HIT_MARKER ||
                      (c->err->msg_code == JWRN_JPEG_EOF && !e->mayLackEnd)))
        std::longjmp(e->jump, 1);
}
} // namespace

Status DecodeJpeg(const std::uint8_t* data, size_t size, DecodedImage* out)
{
    if (size < 3 || data[0] != 0xFF || data[1] != 0xD8)
        return UnknownImageFormat;
    jpeg_decompress_struct c;
    JpegError err;
    c.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = JpegFail;
    err.mgr.emit_message = JpegWarning;
    std::vector<std::uint8_t> row;
    if (setjmp(err.jump))
    {
        jpeg_destroy_decompress(&c);
        *out = DecodedImage();
        return InvalidParameter;
    }
    jpeg_create_decompress(&c);
    jpeg_mem_src(&c, data, static_cast<unsigned long>(size));
    jpeg_read_header(&c, TRUE);
    // What follows the header is the coded data of every scan.
    const std::int64_t perByte =
        c.arith_code ? kMaxArithmeticJpegPixelsPerByte : kMaxHuffmanJpegPixelsPerByte;
    if (!SizeAcceptable(c.image_width, c.image_height) ||
        !BytesCanFill(c.image_width, c.image_height, c.src->bytes_in_buffer, perByte))
    {
        jpeg_destroy_decompress(&c);
        return InvalidParameter;
    }
    err.mayLackEnd = !c.arith_code && !jpeg_has_multiple_scans(&c);
    bool cmyk = c.jpeg_color_space == JCS_CMYK || c.jpeg_color_space == JCS_YCCK;
    c.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
    jpeg_start_decompress(&c);
    const int w = int(c.output_width), h = int(c.output_height), n = c.output_components;
    if ((cmyk && n != 4) || (!cmyk && n != 3))
    {
        jpeg_destroy_decompress(&c);
        return InvalidParameter;
    }
    out->straight.assign(size_t(w) * h, 0);
    row.resize(size_t(w) * n);
    while (c.output_scanline < c.output_height)
    {
        JSAMPROW r = row.data();
        int y = int(c.output_scanline);
        jpeg_read_scanlines(&c, &r, 1);
        for (int x = 0; x < w; ++x)
        {
            const std::uint8_t* p = row.data() + size_t(x) * n;
            // Adobe's CMYK JPEGs store inverted inks.
            out->straight[size_t(y) * w + x] =
                cmyk ? Argb(255, p[0] * p[3] / 255, p[1] * p[3] / 255, p[2] * p[3] / 255)
                     : Argb(255, p[0], p[1], p[2]);
        }
    }
    jpeg_finish_decompress(&c);
    jpeg_destroy_decompress(&c);
    out->width = w;
    out->height = h;
    out->format = PixelFormat24bppRGB;
    return Ok;
}

Status EncodeJpeg(const EncodeInput& in, std::vector<std::uint8_t>* out)
{
    jpeg_compress_struct c;
    JpegError err;
    c.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = JpegFail;
    err.mgr.emit_message = JpegSilent;
    unsigned char* buffer = nullptr;
    unsigned long length = 0;
    std::vector<std::uint8_t> row(size_t(in.width) * 3);
    if (setjmp(err.jump))
    {
        jpeg_destroy_compress(&c);
        std::free(buffer);
        return GenericError;
    }
    jpeg_create_compress(&c);
    jpeg_mem_dest(&c, &buffer, &length);
    c.image_width = JDIMENSION(in.width);
    c.image_height = JDIMENSION(in.height);
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 90, TRUE);
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height)
    {
        PackRow(in, int(c.next_scanline), 3, row.data());
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    out->insert(out->end(), buffer, buffer + length);
    std::free(buffer);
    return Ok;
}

// ---- GIF ----------------------------------------------------------------------------------
namespace
{
struct GifBuffer
{
    const std::uint8_t* data;
    size_t size;
    size_t pos;
};

int GifRead(GifFileType* gif, GifByteType* out, int n)
{
    auto* b = static_cast<GifBuffer*>(gif->UserData);
    size_t take = std::min(size_t(n < 0 ? 0 : n), b->size - b->pos);
    std::memcpy(out, b->data + b->pos, take);
    b->pos += take;
    return int(take);
}

int GifWrite(GifFileType* gif, const GifByteType* data, int n)
{
    auto* o = static_cast<std::vector<std::uint8_t>*>(gif->UserData);
    o->insert(o->end(), data, data + n);
    return n;
}

// The fixed palette of written GIFs: a 6 x 6 x 6 colour cube, 39 greys between its steps,
// and the transparent entry 255.
struct FixedPalette
{
    GifColorType colours[256];
    FixedPalette()
    {
        int i = 0;
        for (int r = 0; r < 6; ++r)
            for (int g = 0; g < 6; ++g)
                for (int b = 0; b < 6; ++b)
                    colours[i++] =
                        GifColorType{GifByteType(r * 51), GifByteType(g * 51), GifByteType(b * 51)};
        for (int k = 0; k < 39; ++k)
        {
            int v = (k + 1) * 255 / 40;
            colours[i++] = GifColorType{GifByteType(v), GifByteType(v), GifByteType(v)};
        }
        colours[255] = GifColorType{0, 0, 0};
    }
    int Nearest(std::uint32_t v) const
    {
        int r = (v >> 16) & 255, g = (v >> 8) & 255, b = v & 255;
        int cube = ((r + 25) / 51) * 36 + ((g + 25) / 51) * 6 + (b + 25) / 51;
        auto dist = [&](int idx)
        {
            int dr = colours[idx].Red - r, dg = colours[idx].Green - g, db = colours[idx].Blue - b;
            return dr * dr + dg * dg + db * db;
        };
        int best = cube;
        for (int k = 216; k < 255; ++k)
            if (dist(k) < dist(best))
                best = k;
        return best;
    }
};
} // namespace

Status DecodeGif(const std::uint8_t* data, size_t size, DecodedImage* out)
{
    if (size < 6 || std::memcmp(data, "GIF8", 4) != 0)
        return UnknownImageFormat;
    GifBuffer buffer{data, size, 0};
    int error = 0;
    GifFileType* gif = DGifOpen(&buffer, GifRead, &error);
    if (!gif)
        return InvalidParameter;
    Status result = InvalidParameter;
    // Read records up to the first image only: later frames are not needed.
    GraphicsControlBlock gcb{};
    gcb.TransparentColor = NO_TRANSPARENT_COLOR;
    bool done = false;
    while (!done)
    {
        GifRecordType type;
        if (DGifGetRecordType(gif, &type) == GIF_ERROR)
            break;
        if (type == EXTENSION_RECORD_TYPE)
        {
            int code;
            GifByteType* ext = nullptr;
            if (DGifGetExtension(gif, &code, &ext) == GIF_ERROR)
                break;
            if (code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4)
                DGifExtensionToGCB(ext[0], ext + 1, &gcb);
            while (ext)
                if (DGifGetExtensionNext(gif, &ext) == GIF_ERROR)
                {
                    done = true;
                    break;
                }
        }
        else if (type == IMAGE_DESC_RECORD_TYPE)
        {
            if (DGifGetImageDesc(gif) == GIF_ERROR)
                break;
            const GifImageDesc& d = gif->Image;
            int sw = gif->SWidth > 0 ? gif->SWidth : d.Width,
                sh = gif->SHeight > 0 ? gif->SHeight : d.Height;
            ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
            if (!map || !SizeAcceptable(sw, sh) || !SizeAcceptable(d.Width, d.Height) ||
                !BytesCanFill(sw, sh, size, kMaxGifPixelsPerByte) ||
                !BytesCanFill(d.Width, d.Height, size, kMaxGifPixelsPerByte))
                break;
            std::vector<GifPixelType> line(size_t(d.Width));
            std::vector<std::uint32_t> px(size_t(sw) * sh, 0);
            bool ok = true;
            auto putRow = [&](int y)
            {
                for (int x = 0; x < d.Width; ++x)
                {
                    int cx = d.Left + x, cy = d.Top + y;
                    int idx = line[x];
                    if (cx < 0 || cy < 0 || cx >= sw || cy >= sh || idx == gcb.TransparentColor ||
                        idx >= map->ColorCount)
                        continue;
                    const GifColorType& c = map->Colors[idx];
                    px[size_t(cy) * sw + cx] = Argb(255, c.Red, c.Green, c.Blue);
                }
            };
            if (d.Interlace)
            {
                static const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
                for (int pass = 0; pass < 4 && ok; ++pass)
                    for (int y = start[pass]; y < d.Height && ok; y += step[pass])
                    {
                        ok = DGifGetLine(gif, line.data(), d.Width) != GIF_ERROR;
                        if (ok)
                            putRow(y);
                    }
            }
            else
            {
                for (int y = 0; y < d.Height && ok; ++y)
                {
                    ok = DGifGetLine(gif, line.data(), d.Width) != GIF_ERROR;
                    if (ok)
                        putRow(y);
                }
            }
            if (ok)
            {
                out->width = sw;
                out->height = sh;
                out->straight = std::move(px);
                out->format = PixelFormat8bppIndexed;
                result = Ok;
            }
            done = true;
        }
        else
        {
            break; // terminator before any image
        }
    }
    DGifCloseFile(gif, &error);
    return result;
}

Status EncodeGif(const EncodeInput& in, std::vector<std::uint8_t>* out)
{
    static const FixedPalette palette;
    int error = 0;
    GifFileType* gif = EGifOpen(out, GifWrite, &error);
    if (!gif)
        return GenericError;
    EGifSetGifVersion(gif, true);
    ColorMapObject* map = GifMakeMapObject(256, palette.colours);
    bool ok = EGifPutScreenDesc(gif, in.width, in.height, 8, 0, map) != GIF_ERROR;
    if (ok && in.hasAlpha)
    {
        GraphicsControlBlock gcb{};
        gcb.DisposalMode = DISPOSAL_UNSPECIFIED;
        gcb.TransparentColor = 255;
        GifByteType ext[4];
        size_t n = EGifGCBToExtension(&gcb, ext);
        ok = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, int(n), ext) != GIF_ERROR;
    }
    ok = ok && EGifPutImageDesc(gif, 0, 0, in.width, in.height, false, nullptr) != GIF_ERROR;
    std::vector<GifPixelType> line(size_t(in.width));
    for (int y = 0; ok && y < in.height; ++y)
    {
        for (int x = 0; x < in.width; ++x)
        {
            std::uint32_t v = in.straight[size_t(y) * in.width + x];
            line[x] = GifPixelType((v >> 24) < 128 ? 255 : palette.Nearest(v));
        }
        ok = EGifPutLine(gif, line.data(), in.width) != GIF_ERROR;
    }
    EGifCloseFile(gif, &error);
    GifFreeMapObject(map);
    return ok ? Ok : GenericError;
}

// ---- TIFF ---------------------------------------------------------------------------------
namespace
{
struct TiffMemory
{
    const std::uint8_t* data = nullptr;       // reading
    std::vector<std::uint8_t>* out = nullptr; // writing
    size_t size = 0;
    toff_t pos = 0;
};

tmsize_t TiffRead(thandle_t h, void* buf, tmsize_t n)
{
    auto* m = static_cast<TiffMemory*>(h);
    if (!m->data || n < 0 || m->pos >= m->size)
        return 0;
    size_t take = std::min(size_t(n), size_t(m->size - m->pos));
    std::memcpy(buf, m->data + m->pos, take);
    m->pos += take;
    return tmsize_t(take);
}

tmsize_t TiffWrite(thandle_t h, void* buf, tmsize_t n)
{
    auto* m = static_cast<TiffMemory*>(h);
    if (!m->out || n < 0)
        return 0;
    if (m->pos + size_t(n) > m->out->size())
        m->out->resize(size_t(m->pos) + size_t(n));
    std::memcpy(m->out->data() + m->pos, buf, size_t(n));
    m->pos += toff_t(n);
    return n;
}

toff_t TiffSize(thandle_t h)
{
    auto* m = static_cast<TiffMemory*>(h);
    return m->out ? toff_t(m->out->size()) : toff_t(m->size);
}

toff_t TiffSeek(thandle_t h, toff_t off, int whence)
{
    auto* m = static_cast<TiffMemory*>(h);
    toff_t base = whence == SEEK_CUR ? m->pos : whence == SEEK_END ? TiffSize(h) : 0;
    m->pos = base + off;
    return m->pos;
}

int TiffClose(thandle_t)
{
    return 0;
}
int TiffMap(thandle_t, void**, toff_t*)
{
    return 0;
}
void TiffUnmap(thandle_t, void*, toff_t) {}
void TiffQuiet(const char*, const char*, va_list) {}
} // namespace

Status DecodeTiff(const std::uint8_t* data, size_t size, DecodedImage* out)
{
    if (size < 8 || !((data[0] == 'I' && data[1] == 'I') || (data[0] == 'M' && data[1] == 'M')))
        return UnknownImageFormat;
    TIFFSetErrorHandler(TiffQuiet);
    TIFFSetWarningHandler(TiffQuiet);
    TiffMemory m;
    m.data = data;
    m.size = size;
    TIFF* tif = TIFFClientOpen("memory", "rm", &m, TiffRead, TiffWrite, TiffSeek, TiffClose,
                               TiffSize, TiffMap, TiffUnmap);
    if (!tif)
        return InvalidParameter;
    std::uint32_t w = 0, h = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    Status result = InvalidParameter;
    char message[1024];
    // A picture the file cannot fill is refused before its raster is asked for (libtiff would
    // fill it from missing strips): uncompressed samples are the file's own bytes.
    std::uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    const bool bytesCanHold =
        SizeAcceptable(w, h) &&
        BytesCanGive(std::int64_t(h) * TIFFRasterScanlineSize64(tif), size,
                     compression == COMPRESSION_NONE ? 1 : kMaxTiffBytesPerByte);
    // A compression this libtiff has no codec for decodes nothing, yet its raster would be
    // asked for and walked strip by strip first.
    const bool decodable = TIFFIsCODECConfigured(compression) != 0;
    if (bytesCanHold && decodable && TIFFRGBAImageOK(tif, message))
    {
        std::vector<std::uint32_t> raster(size_t(w) * h);
        // A strip or tile that cannot be read fails the picture, not a blank part of it.
        if (TIFFReadRGBAImageOriented(tif, w, h, raster.data(), ORIENTATION_TOPLEFT, 1))
        {
            std::uint16_t samples = 3, extra = 0;
            std::uint16_t* extraTypes = nullptr;
            TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
            TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &extra, &extraTypes);
            out->straight.resize(raster.size());
            for (size_t i = 0; i < raster.size(); ++i)
            {
                std::uint32_t v = raster[i];
                // The RGBA interface hands out premultiplied samples.
                std::uint32_t premul = Argb(TIFFGetA(v), TIFFGetR(v), TIFFGetG(v), TIFFGetB(v));
                out->straight[i] = UnpremultiplyWord(premul);
            }
            out->width = int(w);
            out->height = int(h);
            out->format = extra > 0 ? PixelFormat32bppARGB : PixelFormat24bppRGB;
            result = Ok;
        }
    }
    TIFFClose(tif);
    return result;
}

Status EncodeTiff(const EncodeInput& in, std::vector<std::uint8_t>* out)
{
    TIFFSetErrorHandler(TiffQuiet);
    TIFFSetWarningHandler(TiffQuiet);
    std::vector<std::uint8_t> bytes;
    TiffMemory m;
    m.out = &bytes;
    TIFF* tif = TIFFClientOpen("memory", "w", &m, TiffRead, TiffWrite, TiffSeek, TiffClose,
                               TiffSize, TiffMap, TiffUnmap);
    if (!tif)
        return GenericError;
    const int channels = in.hasAlpha ? 4 : 3;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, std::uint32_t(in.width));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, std::uint32_t(in.height));
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, channels);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, std::uint32_t(in.height));
    if (in.hasAlpha)
    {
        std::uint16_t types[1] = {EXTRASAMPLE_UNASSALPHA};
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, types);
    }
    std::vector<std::uint8_t> row(size_t(in.width) * channels);
    bool ok = true;
    for (int y = 0; ok && y < in.height; ++y)
    {
        PackRow(in, y, channels, row.data());
        ok = TIFFWriteScanline(tif, row.data(), std::uint32_t(y), 0) >= 0;
    }
    TIFFClose(tif);
    if (!ok)
        return GenericError;
    out->insert(out->end(), bytes.begin(), bytes.end());
    return Ok;
}

Status DecodeAny(const std::uint8_t* data, size_t size, DecodedImage* out)
{
    *out = DecodedImage();
    if (!data || size < 2)
        return UnknownImageFormat;
    Status (*decoders[])(const std::uint8_t*, size_t,
                         DecodedImage*) = {DecodePng, DecodeJpeg, DecodeGif, DecodeBmp, DecodeTiff};
    for (auto decode : decoders)
    {
        Status s = decode(data, size, out);
        if (s != UnknownImageFormat)
        {
            if (s != Ok)
                *out = DecodedImage();
            return s;
        }
    }
    return UnknownImageFormat;
}
} // namespace Gdiplus::detail
