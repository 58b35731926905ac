#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

// The image formats other than PNG, through OpenCV's codecs in the module
// libquillfen-codecs.so, loaded on first use from the running program's own
// folder. Every call fails cleanly when the module cannot be loaded.
namespace codecs_module {

// True when the module is (or can now be) loaded.
bool available();

// How a decode ended.
enum class Decoded { Ok, Failed, OutOfMemory };

// cv::imdecode of `size` bytes with imread flags into `image`. Failed (a
// JPEG whose data ends early included) or OutOfMemory leave `image` empty.
Decoded decode(const std::uint8_t* data, std::size_t size, int flags, cv::Mat& image);

// cv::imencode for the extension (".jpg"); false on failure.
bool encode(const std::string& extension, const cv::Mat& image, std::vector<std::uint8_t>& out);

// Dense optical flow from one 8-bit grey image to another of the same size
// (DIS, medium preset) into `flow`; false when it cannot be computed here.
bool opticalFlow(const cv::Mat& from, const cv::Mat& to, cv::Mat& flow);

}  // namespace codecs_module
