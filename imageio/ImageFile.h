#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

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

// Reads an 8-bit image as stored (an EXIF orientation is not applied) into
// `image`: 3 channels (blue, green, red) when `colour`, else one grey
// channel. The file is mapped, not read whole: its header is checked before
// any pixel is decoded, and a file larger than kMaxImageFileBytes is refused
// unread. On failure `image` is left as it was and the status says why
// (missing, unreadable, damaged or cut short, a format needing the absent
// codecs module, too large a file (Unsupported), another size than `limits`
// expects (WrongSize), more decoded bytes than they allow or not enough
// memory (OutOfMemory)). Never throws.
Status readImageFile(const std::string& path, bool colour, cv::Mat& image,
                     const ImageLimits& limits = {});

// The same for an image file already in memory; `name` stands for the file
// in the reasons.
Status decodeImageFile(const std::uint8_t* data, std::size_t size, bool colour, cv::Mat& image,
                       const ImageLimits& limits = {}, const std::string& name = "the image");

// Writes the image in the format of the path's extension, completely or not
// at all: encoded in memory, written beside the target and renamed over it.
// On failure an existing file is left untouched and the status says why.
Status writeImageFile(const std::string& path, const cv::Mat& image);
