// OpenCV's image codecs behind a C interface, built as a module that the
// engine loads only when a file is not a PNG: linking the codecs into the
// program would make every start pay for loading their many libraries.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/core/utils/logger.hpp>
#include <opencv2/imgcodecs.hpp>

#include "imageio/codecs/CodecsPluginApi.h"

extern "C" {

int quillfen_codecs_version() {
    cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT);
    return kCodecsPluginVersion;
}

int quillfen_decode(const std::uint8_t* data, std::size_t size, int flags, cv::Mat* out) {
    if (size == 0 || size > static_cast<std::size_t>(INT32_MAX)) return 0;
    try {
        const cv::Mat bytes(1, static_cast<int>(size), CV_8UC1, const_cast<std::uint8_t*>(data));
        *out = cv::imdecode(bytes, flags);
        return out->empty() ? 0 : 1;
    } catch (...) {
        return 0;
    }
}

int quillfen_encode(const char* extension, const cv::Mat* image, std::vector<std::uint8_t>* out) {
    try {
        return cv::imencode(extension, *image, *out) ? 1 : 0;
    } catch (...) {
        return 0;
    }
}
}
