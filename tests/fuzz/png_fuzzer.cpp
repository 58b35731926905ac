// libFuzzer target: any bytes handed to the image reader's PNG path (header
// check, then the libdeflate decoder or libpng) must decode or be refused
// without a crash, a leak or a large allocation; a decoded image has the size
// its header declares, and the libdeflate decoder's pixels are libpng's
// wherever both read the file. Other formats are left to the codecs module,
// which this target does not load; their header reader is fuzzed on every
// input all the same.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "imageio/ImageFile.h"
#include "imageio/ImageHeader.h"
#include "imageio/PngCodec.h"
#include "imageio/PngDirectDecode.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto declared = readImageHeaderSize(data, size);
    if (!isPng(data, size)) return 0;
    // A decoded image stays far below the fuzzer's allocation limit.
    ImageLimits limits;
    limits.maxDecodedBytes = 16u << 20;
    for (const bool colour : {true, false}) {
        cv::Mat image;
        if (!decodeImageFile(data, size, colour, image, limits).ok()) continue;
        if (image.empty() || image.type() != (colour ? CV_8UC3 : CV_8UC1)) __builtin_trap();
        if (!declared || declared->width != static_cast<std::uint64_t>(image.cols) ||
            declared->height != static_cast<std::uint64_t>(image.rows))
            __builtin_trap();
        // The faster decoder gives libpng's pixels wherever both read the file.
        if (const auto direct = decodePngDirect(data, size, colour)) {
            const cv::Mat libpng = decodePngWithLibpng(data, size, colour);
            if (!libpng.empty() &&
                (libpng.type() != direct->type() || libpng.size() != direct->size() ||
                 std::memcmp(libpng.data, direct->data, libpng.total() * libpng.elemSize()) != 0))
                __builtin_trap();
        }
    }
    return 0;
}
