#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "imageio/AtomicWrite.h"
#include "imageio/Status.h"

// Bounds that a read checks against the size the image file's header
// declares, before any pixel is decoded; for a format whose header is not
// read here (see readImageHeaderSize), against the decoded image.
struct ImageLimits {
    // The only size accepted; any size when empty. Another size is refused
    // with the reason "the <role> is WxH, the image WxH".
    std::optional<cv::Size> expectedSize;
    std::string role = "file";
    // The most bytes the decoded pixels may take (8 bits times the channels
    // asked for); 0 stands for memoryCeilingBytes().
    std::uint64_t maxDecodedBytes = 0;
};

// The largest image file read: the most that OpenCV's decoders take. Larger
// files are refused before any byte of them is read.
inline constexpr std::uint64_t kMaxImageFileBytes = 0x7fffffff;

// The most memory this process could ever get: the machine's memory and
// swap, bounded by the process's address-space and data limits and by its
// control group's memory limit where one is set.
std::uint64_t memoryCeilingBytes();

// What an image file says about its pixels beyond them.
struct ImageMetadata {
    std::vector<std::uint8_t> iccProfile;  // the embedded colour profile; empty without one
    int orientation = 1;                   // the EXIF orientation applied (1: none)
};

// Reads an 8-bit image upright, as every viewer shows it (an EXIF orientation
// is applied: a turned 4000x3000 photograph reads as 3000x4000), into
// `image`: 3 channels (blue, green, red) when `colour`, else one grey
// channel; 16-bit samples are cut to their high byte, a palette is expanded,
// an alpha channel is dropped. `metadata`, when given, receives the colour
// profile and the orientation. The file is mapped, not read whole: its header is checked before
// any pixel is decoded, and a file larger than kMaxImageFileBytes is refused
// unread. On failure `image` is left as it was and the status says why
// (missing, unreadable, damaged or cut short, a format needing the absent
// codecs module, too large a file (Unsupported), another size than `limits`
// expects (WrongSize), more decoded bytes than they allow or not enough
// memory (OutOfMemory)). Never throws.
Status readImageFile(const std::string& path, bool colour, cv::Mat& image,
                     const ImageLimits& limits = {}, ImageMetadata* metadata = nullptr);

// The size an image file's header declares, upright (as readImageFile would
// read it), without decoding any pixel; std::nullopt when the file cannot be
// mapped or its header does not say (see readImageHeaderSize). Never throws.
std::optional<cv::Size> readImageFileSize(const std::string& path);

// The same for an image file already in memory; `name` stands for the file
// in the reasons.
Status decodeImageFile(const std::uint8_t* data, std::size_t size, bool colour, cv::Mat& image,
                       const ImageLimits& limits = {}, const std::string& name = "the image",
                       ImageMetadata* metadata = nullptr);

// Writes the image in the format of the path's extension, completely or not
// at all: encoded in memory, written beside the target and renamed over it.
// On failure an existing file is left untouched and the status says why.
// A colour profile given is embedded in a PNG (its iCCP chunk); the other
// formats are written by OpenCV, which cannot embed one.
Status writeImageFile(const std::string& path, const cv::Mat& image,
                      const std::vector<std::uint8_t>& iccProfile = {});

// What writeImageFile(path, matte) would refuse for a grey 8-bit matte
// before writing anything: no or an unknown extension, a format without its
// module, a target or folder it cannot write; with the same status and
// reason. Touches nothing but a temporary it removes. Ok when nothing is.
Status checkMatteTarget(const std::string& path);

// Writes a cut-out: 4 channels (blue, green, red, straight alpha) as PNG, TIFF
// or WebP (by the extension; WebP lossless), with the colour profile in a PNG.
// A format without an alpha channel (JPEG, BMP, ...) is refused (Unsupported)
// with a reason that says which formats keep it. Otherwise as writeImageFile.
Status writeCutoutFile(const std::string& path, const cv::Mat& bgra,
                       const std::vector<std::uint8_t>& iccProfile = {});
// The refusal writeCutoutFile gives for the path's format, or ok.
Status checkCutoutFormat(const std::string& path);
