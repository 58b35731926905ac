#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

// The interface between the engine and its image codecs module
// (libquillfen-codecs.so). Both sides are built from this tree together; the
// version guards against a stale module left beside a newer program.
inline constexpr int kCodecsPluginVersion = 4;

extern "C" {
// The interface version; also silences the codecs' own log.
using QuillfenCodecsVersion = int (*)();
// cv::imdecode of `size` bytes with imread flags into *out. 1 on success;
// 0 on failure, a JPEG whose data ends early included; -1 when memory ran
// out.
using QuillfenDecode = int (*)(const std::uint8_t* data, std::size_t size, int flags, cv::Mat* out);
// cv::imencode with the extension (".jpg") into *out. 1 on success.
using QuillfenEncode = int (*)(const char* extension, const cv::Mat* image,
                               std::vector<std::uint8_t>* out);
// Dense optical flow (DIS, medium preset) from one 8-bit grey image to another
// of the same size into *flow (2 channels of float). 1 on success.
using QuillfenOpticalFlow = int (*)(const cv::Mat* from, const cv::Mat* to, cv::Mat* flow);
}
