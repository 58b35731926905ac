// OpenCV's image codecs, and its optical flow, behind a C interface, built as
// a module that the engine loads only when a file is not a PNG or a sequence
// needs the flow: linking them into the program would make every start pay
// for loading their many libraries.

#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include <jerror.h>
#include <jpeglib.h>

#include <opencv2/core.hpp>
#include <opencv2/core/utils/logger.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/video/tracking.hpp>

#include "imageio/codecs/CodecsPluginApi.h"

namespace {

// libjpeg's error manager, recording whether the data ended early: OpenCV's
// reader then fills the missing part with grey and reports success.
struct JpegErrors {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    bool cutShort = false;
};

void jpegFailed(j_common_ptr info) {
    std::longjmp(reinterpret_cast<JpegErrors*>(info->err)->jump, 1);
}

void jpegMessage(j_common_ptr info, int level) {
    auto* errors = reinterpret_cast<JpegErrors*>(info->err);
    const int code = errors->manager.msg_code;
    if (level < 0 && (code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER)) errors->cutShort = true;
}

// Decodes the JPEG at an eighth of its size: every coefficient is still
// read, into one line that libjpeg allocates and frees. No object with a
// destructor lives in this frame: libjpeg's errors leave it by longjmp.
bool decodeWholeJpeg(jpeg_decompress_struct& info, JpegErrors& errors, const std::uint8_t* data,
                     std::size_t size) {
    if (setjmp(errors.jump)) return false;
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) return false;
    info.scale_num = 1;
    info.scale_denom = 8;
    info.dct_method = JDCT_IFAST;
    info.do_fancy_upsampling = FALSE;
    jpeg_start_decompress(&info);
    const JDIMENSION width = info.output_width * static_cast<JDIMENSION>(info.output_components);
    JSAMPARRAY line =
        (*info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE, width, 1);
    while (info.output_scanline < info.output_height)
        if (jpeg_read_scanlines(&info, line, 1) != 1) return false;
    jpeg_finish_decompress(&info);
    return true;
}

// True unless the bytes are a JPEG whose data ends before its image does
// (libjpeg's "premature end" warnings) or that libjpeg cannot decode.
bool jpegComplete(const std::uint8_t* data, std::size_t size) {
    const bool jpeg = size >= 3 && data[0] == 0xff && data[1] == 0xd8 && data[2] == 0xff;
    if (!jpeg) return true;
    JpegErrors errors;
    jpeg_decompress_struct info{};
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = jpegFailed;
    errors.manager.emit_message = jpegMessage;
    const bool decoded = decodeWholeJpeg(info, errors, data, size);
    jpeg_destroy_decompress(&info);
    return decoded && !errors.cutShort;
}

}  // namespace

extern "C" {

int quillfen_codecs_version() {
    cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT);
    return kCodecsPluginVersion;
}

int quillfen_decode(const std::uint8_t* data, std::size_t size, int flags, cv::Mat* out) {
    if (size == 0 || size > static_cast<std::size_t>(INT32_MAX)) return 0;
    if (!jpegComplete(data, size)) return 0;
    try {
        const cv::Mat bytes(1, static_cast<int>(size), CV_8UC1, const_cast<std::uint8_t*>(data));
        *out = cv::imdecode(bytes, flags);
        return out->empty() ? 0 : 1;
    } catch (const std::bad_alloc&) {
        return -1;
    } catch (const cv::Exception& e) {
        return e.code == cv::Error::StsNoMem ? -1 : 0;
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

int quillfen_optical_flow(const cv::Mat* from, const cv::Mat* to, cv::Mat* flow) {
    try {
        cv::DISOpticalFlow::create(cv::DISOpticalFlow::PRESET_MEDIUM)->calc(*from, *to, *flow);
        return flow->empty() ? 0 : 1;
    } catch (...) {
        return 0;
    }
}
}
