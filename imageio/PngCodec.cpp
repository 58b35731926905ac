/*
 * Wraps libpng for decoding, for reading a PNG's size and colour profile from memory, and for
 * encoding into a vector. Each public function creates libpng structures through ReadStructs or
 * WriteStructs, installs a memory reader or vector writer and silences messages. For reading it
 * also applies limitChunks. It then calls one small function that sets a setjmp point and drives
 * libpng. A libpng error arrives as a longjmp back into that function, which returns false, and
 * the caller's objects free everything afterwards. decodePng tries decodePngDirect first and falls
 * back to libpng.
 */
#include "imageio/PngCodec.h"

#include <cstring>
#include <new>
#include <utility>

#include <png.h>

#include "imageio/PngDirectDecode.h"
#include "imageio/PngLimits.h"

namespace {

using png_limits::kMaxCachedChunks;
using png_limits::kMaxChunkBytes;
using png_limits::kMaxPixels;
using png_limits::kMaxSide;

// The read cursor handed to libpng as its io pointer; pos never passes size.
struct MemoryReader {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t pos;
};

void readFromMemory(png_structp png, png_bytep out, png_size_t length) {
    auto* reader = static_cast<MemoryReader*>(png_get_io_ptr(png));
    // Compares length with the bytes left, so the check cannot overflow. A short read becomes a
    // libpng error that longjmps out of the read.
    if (length > reader->size - reader->pos) png_error(png, "truncated PNG");
    std::memcpy(out, reader->data + reader->pos, length);
    reader->pos += length;
}

void writeToVector(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
    // No exception may cross libpng's frames: a failure is libpng's error.
    try {
        out->insert(out->end(), data, data + length);
    } catch (const std::bad_alloc&) {
        png_error(png, "out of memory");
    }
}

// Output goes to a vector, so there is nothing to flush.
void flushNothing(png_structp) {}

// Errors end the call quietly (the caller reports the failure); warnings
// (unknown chunks, colour profiles and the like) are not failures.
void silence(png_structp png) {
    // The error handler must not return, so it longjmps to the point set by whichever reading or
    // writing function is running.
    png_set_error_fn(
        png, nullptr, [](png_structp p, png_const_charp) { png_longjmp(p, 1); },
        [](png_structp, png_const_charp) {});
}

// Bounds what the chunks other than the image data may cost, and skips
// unread the ones the decoding never uses whose handlers would allocate as
// much as their length field claims (text, suggested palettes, EXIF,
// calibration, scale) and every unknown one. The chunks that can change the
// decoded pixels (palette, transparency, gamma, colour space) are read.
void limitChunks(png_structp png) {
    // libpng rejects a width or height above kMaxSide as it reads the header.
    png_set_user_limits(png, kMaxSide, kMaxSide);
    png_set_chunk_malloc_max(png, kMaxChunkBytes);
    png_set_chunk_cache_max(png, kMaxCachedChunks);
    // This call makes libpng never keep a chunk it does not know; the next call applies the same
    // to the named ones.
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
    static constexpr png_byte kSkipped[] = "tEXt\0zTXt\0iTXt\0sPLT\0eXIf\0pCAL\0sCAL";
    // Seven 4-letter names, each ended by a NUL (the last by the literal's own), make sizeof 35,
    // and 35 / 5 gives the count 7.
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, kSkipped, sizeof kSkipped / 5);
}

// libpng reports errors by longjmp: the functions that set the jump point
// hold no object with a destructor.

// Reads the header and sets up the transformations to 8-bit BGR or grey.
// Returns false on any libpng error.
bool readHeader(png_structp png, png_infop info, bool colour, png_uint_32* width,
                png_uint_32* height, int* channels) {
    // A longjmp from any libpng call below lands here with a nonzero value.
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_info(png, info);
    int depth = 0, type = 0;
    png_get_IHDR(png, info, width, height, &depth, &type, nullptr, nullptr, nullptr);
    // After these steps every layout is 8-bit grey or RGB: 16-bit samples are cut, alpha is
    // dropped, palettes are expanded and 1, 2 or 4-bit grey is widened.
    if (depth == 16) png_set_strip_16(png);
    png_set_strip_alpha(png);
    if (type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if ((type & PNG_COLOR_MASK_COLOR) == 0 && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
    // Colour stays colour with red and blue swapped, and grey is copied to three channels. Colour
    // wanted as grey is reduced with the red and green weights, blue taking the rest; error action
    // 1 does this without a warning.
    if ((type & PNG_COLOR_MASK_COLOR) && colour)
        png_set_bgr(png);
    else if (colour)
        png_set_gray_to_rgb(png);
    else
        png_set_rgb_to_gray(png, 1, 0.299, 0.587);
    // Makes png_read_image deinterlace Adam7 images, so the rows are read as for a plain image.
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    *channels = png_get_channels(png, info);
    // After png_read_update_info, channels and depth describe the transformed rows.
    return png_get_bit_depth(png, info) == 8;
}

// Reads every chunk before the image data. Returns false on any libpng error.
bool readInfo(png_structp png, png_infop info, png_uint_32* width, png_uint_32* height) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_info(png, info);
    png_get_IHDR(png, info, width, height, nullptr, nullptr, nullptr, nullptr, nullptr);
    return true;
}

bool readRows(png_structp png, png_infop info, png_bytepp rows) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_image(png, rows);
    // Reads the chunks after the image data up to IEND, so a file cut short after the rows still
    // fails.
    png_read_end(png, info);
    return true;
}

bool writeImage(png_structp png, png_infop info, const cv::Mat& image, png_bytepp rows,
                const std::vector<std::uint8_t>& profile, std::vector<std::uint8_t>& out) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_write_fn(png, &out, writeToVector, flushNothing);
    // encodePng admits only 1, 3 or 4 channels, so grey here means one channel.
    const int type = image.channels() == 4   ? PNG_COLOR_TYPE_RGB_ALPHA
                     : image.channels() == 3 ? PNG_COLOR_TYPE_RGB
                                             : PNG_COLOR_TYPE_GRAY;
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.cols),
                 static_cast<png_uint_32>(image.rows), 8, type, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!profile.empty())
        png_set_iCCP(png, info, "ICC profile", PNG_COMPRESSION_TYPE_BASE, profile.data(),
                     static_cast<png_uint_32>(profile.size()));
    // Mattes are mostly flat runs: favour speed, which costs little size.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    png_set_compression_level(png, 1);
    png_set_compression_strategy(png, 3);  // Z_RLE
    png_write_info(png, info);
    // Set after png_write_info and before the rows. The rows are in OpenCV's BGR or BGRA order,
    // and libpng swaps them back.
    if (image.channels() >= 3) png_set_bgr(png);
    png_write_image(png, rows);
    png_write_end(png, info);
    return true;
}

// Owns a read or write structure and its information structure.
struct ReadStructs {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    // info exists only when png does. The destructor passes a null info pointer when info was
    // never created.
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    ReadStructs() = default;
    ReadStructs(const ReadStructs&) = delete;
    ReadStructs& operator=(const ReadStructs&) = delete;
    ~ReadStructs() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

struct WriteStructs {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    WriteStructs() = default;
    WriteStructs(const WriteStructs&) = delete;
    WriteStructs& operator=(const WriteStructs&) = delete;
    ~WriteStructs() { png_destroy_write_struct(&png, info ? &info : nullptr); }
};

}  // namespace

bool isPng(const std::uint8_t* data, std::size_t size) {
    return size >= 8 && png_sig_cmp(data, 0, 8) == 0;
}

std::optional<ImageDimensions> readPngSize(const std::uint8_t* data, std::size_t size) {
    if (!isPng(data, size)) return std::nullopt;
    ReadStructs structs;
    if (!structs.png || !structs.info) return std::nullopt;
    MemoryReader reader{data, size, 0};
    png_set_read_fn(structs.png, &reader, readFromMemory);
    silence(structs.png);
    limitChunks(structs.png);
    png_uint_32 width = 0, height = 0;
    // The size is read only after every chunk before the image data, so a file that breaks in
    // those chunks gives no size.
    if (!readInfo(structs.png, structs.info, &width, &height)) return std::nullopt;
    return ImageDimensions{width, height};
}

cv::Mat decodePng(const std::uint8_t* data, std::size_t size, bool colour) {
    if (std::optional<cv::Mat> direct = decodePngDirect(data, size, colour))
        return std::move(*direct);
    return decodePngWithLibpng(data, size, colour);
}

cv::Mat decodePngWithLibpng(const std::uint8_t* data, std::size_t size, bool colour) {
    if (!isPng(data, size)) return {};
    ReadStructs structs;
    png_structp png = structs.png;
    png_infop info = structs.info;
    if (!png || !info) return {};
    MemoryReader reader{data, size, 0};
    png_set_read_fn(png, &reader, readFromMemory);
    silence(png);
    limitChunks(png);

    cv::Mat image;
    png_uint_32 width = 0, height = 0;
    int channels = 0;
    // The channel count must be exactly 3 or 1. The product is taken in 64 bits, so width * height
    // cannot wrap before the kMaxPixels check.
    if (readHeader(png, info, colour, &width, &height, &channels) && channels == (colour ? 3 : 1) &&
        static_cast<std::uint64_t>(width) * height <= kMaxPixels) {
        // The Mat is created here, outside readHeader and readRows, since the functions that set
        // the jump point hold no object with a destructor.
        image.create(static_cast<int>(height), static_cast<int>(width), colour ? CV_8UC3 : CV_8UC1);
        std::vector<png_bytep> rows(height);
        // Each row pointer points into the Mat, so png_read_image writes the pixels in place.
        for (png_uint_32 y = 0; y < height; ++y)
            rows[y] = image.ptr<png_byte>(static_cast<int>(y));
        // A failure part-way leaves some rows written, so the Mat is released and the caller sees
        // only an empty result.
        if (!readRows(png, info, rows.data())) image.release();
    }
    return image;
}

bool encodePng(const cv::Mat& image, std::vector<std::uint8_t>& out,
               const std::vector<std::uint8_t>& profile) {
    if (image.empty() || image.depth() != CV_8U ||
        (image.channels() != 1 && image.channels() != 3 && image.channels() != 4))
        return false;
    out.clear();
    // libpng's write call takes non-const row pointers, hence the const_cast on the image's rows.
    std::vector<png_bytep> rows(static_cast<std::size_t>(image.rows));
    for (int y = 0; y < image.rows; ++y)
        rows[static_cast<std::size_t>(y)] = const_cast<png_bytep>(image.ptr<png_byte>(y));
    WriteStructs structs;
    if (!structs.png || !structs.info) return false;
    silence(structs.png);
    // A grey image carries no colour profile.
    static const std::vector<std::uint8_t> none;
    return writeImage(structs.png, structs.info, image, rows.data(),
                      image.channels() == 1 ? none : profile, out);
}

std::vector<std::uint8_t> readPngProfile(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> profile;
    if (!isPng(data, size)) return profile;
    ReadStructs structs;
    if (!structs.png || !structs.info) return profile;
    MemoryReader reader{data, size, 0};
    png_set_read_fn(structs.png, &reader, readFromMemory);
    silence(structs.png);
    limitChunks(structs.png);
    png_uint_32 width = 0, height = 0;
    if (!readInfo(structs.png, structs.info, &width, &height)) return profile;
    png_charp name = nullptr;
    int compression = 0;
    png_bytep bytes = nullptr;
    png_uint_32 length = 0;
    // The profile bytes belong to the info structure, which is freed when structs goes out of
    // scope, so they are copied out.
    if (png_get_iCCP(structs.png, structs.info, &name, &compression, &bytes, &length) &&
        bytes && length > 0)
        profile.assign(bytes, bytes + length);
    return profile;
}
