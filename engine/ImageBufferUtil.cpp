/*
 * Implements the conversions between OpenCV 8-bit images and packed buffers, and the per-pixel
 * helpers the header declares. Packed buffers carry width*c bytes per row with no padding, so
 * every copy goes row by row through ptr(y) rather than one block copy over a possibly padded Mat.
 * Compositing runs rows in parallel through parallelFor and mixes each pixel with mixPixel. The
 * buffer-based helpers (flood fill, resize) wrap the buffer in a temporary Mat, let OpenCV work on
 * it and pack the result again.
 */
#include "engine/ImageBufferUtil.h"

#include <algorithm>
#include <cstring>

#include <opencv2/imgproc.hpp>

#include "optimizers/Parallel.h"
#include "optimizers/TrimapCodes.h"

namespace {

bool validChannels(int c) {
    return c == 1 || c == 3;
}

// Bytes of one packed row: the image's width times c, never its stride, so any padding OpenCV
// leaves at row ends stays out of buffers.
std::size_t rowBytes(const cv::Mat& image, int c) {
    return static_cast<std::size_t>(image.cols) * static_cast<std::size_t>(c);
}

// Shared compositing loop; `backgroundPixel(x, y)` yields the three
// background bytes of pixel (x, y).
template <typename Background>
void composite(cv::Mat& destination, const std::uint8_t* foreground, const std::uint8_t* alpha,
               Background backgroundPixel) {
    parallelFor(
        destination.rows,
        [&](int firstRow, int endRow) {
            for (int y = firstRow; y < endRow; ++y) {
                std::uint8_t* out = destination.ptr<std::uint8_t>(y);
                for (int x = 0; x < destination.cols; ++x) {
                    // Packed index of the pixel, shared by the 3-byte foreground (3 * i) and the
                    // 1-byte alpha (i). The destination row is reached through ptr(y) instead,
                    // because it may be padded.
                    const std::size_t i = static_cast<std::size_t>(y) * destination.cols + x;
                    CImageBufferUtil::mixPixel(foreground + 3 * i, backgroundPixel(x, y), alpha[i],
                                               out + 3 * x);
                }
            }
        },
        16);
}

}  // namespace

PackedBuffer CImageBufferUtil::imageToBuffer(const cv::Mat& image, int c) {
    if (image.empty() || !validChannels(c)) return {};
    PackedBuffer buffer(rowBytes(image, c) * static_cast<std::size_t>(image.rows));
    copyImageToBuffer(image, buffer.data(), c);
    return buffer;
}

void CImageBufferUtil::copyImageToBuffer(const cv::Mat& image, std::uint8_t* buffer, int c) {
    if (image.empty() || !buffer || !validChannels(c)) return;
    const std::size_t bytes = rowBytes(image, c);
    for (int y = 0; y < image.rows; ++y)
        std::memcpy(buffer + bytes * static_cast<std::size_t>(y), image.ptr(y), bytes);
}

bool CImageBufferUtil::bufferToImage(cv::Mat& image, const std::uint8_t* buffer, int c) {
    if (image.empty() || !buffer || !validChannels(c)) return false;
    const std::size_t bytes = rowBytes(image, c);
    for (int y = 0; y < image.rows; ++y)
        std::memcpy(image.ptr(y), buffer + bytes * static_cast<std::size_t>(y), bytes);
    return true;
}

cv::Mat CImageBufferUtil::newImageFromBuffer(const PackedBuffer& buffer, int width, int height,
                                             int c) {
    if (buffer.empty() || !validChannels(c) || width <= 0 || height <= 0) return {};
    // Allocated to the asked size; bufferToImage then fills its width*c-byte rows from the packed
    // buffer.
    cv::Mat image(height, width, CV_8UC(c));
    bufferToImage(image, buffer.data(), c);
    return image;
}

bool CImageBufferUtil::pasteBufferRect(cv::Mat& image, const std::uint8_t* buffer, int x0, int y0,
                                       int x1, int y1, int c) {
    if (image.empty() || !buffer || !validChannels(c)) return false;
    // Bounds are inclusive: x0 = 2, x1 = 4 with c = 3 gives 9 bytes per row. When y1 < y0, rows is
    // <= 0 and nothing is copied.
    const int rows = y1 - y0 + 1;
    if (rows <= 0) return true;
    const std::size_t bytes = static_cast<std::size_t>(x1 - x0 + 1) * c;
    for (int r = 0; r < rows; ++r)
        std::memcpy(image.ptr(y0 + r) + static_cast<std::size_t>(x0) * c,
                    buffer + bytes * static_cast<std::size_t>(r), bytes);
    return true;
}

bool CImageBufferUtil::compositeOverColour(cv::Mat& destination, const std::uint8_t* foreground,
                                           const std::uint8_t* alpha,
                                           const std::uint8_t colour[3]) {
    if (destination.empty() || !foreground || !alpha) return false;
    // Every pixel gets the same three colour bytes.
    composite(destination, foreground, alpha, [colour](int, int) { return colour; });
    return true;
}

bool CImageBufferUtil::compositeOverImage(cv::Mat& destination, const std::uint8_t* foreground,
                                          const std::uint8_t* alpha, const cv::Mat& background) {
    if (destination.empty() || !foreground || !alpha || background.empty()) return false;
    // Checked here because the lambda below reads the background at destination coordinates.
    if (background.cols != destination.cols || background.rows != destination.rows) return false;
    composite(destination, foreground, alpha,
              [&background](int x, int y) { return background.ptr<std::uint8_t>(y) + 3 * x; });
    return true;
}

PackedBuffer CImageBufferUtil::floodFillBuffer(const std::uint8_t* buffer, int width, int height,
                                               int x, int y, std::uint8_t value) {
    if (!buffer || width <= 0 || height <= 0) return {};
    cv::Mat image(height, width, CV_8UC1);
    bufferToImage(image, buffer, 1);
    // Zero lower and upper differences with 4-connectivity fill exactly the pixels equal to the
    // seed's value that touch it by edges.
    if (x >= 0 && y >= 0 && x < width && y < height)
        cv::floodFill(image, cv::Point(x, y), cv::Scalar(value), nullptr, cv::Scalar(0),
                      cv::Scalar(0), 4);
    // Re-packed so the caller gets a buffer without the Mat's padding.
    return imageToBuffer(image, 1);
}

PackedBuffer CImageBufferUtil::resizeBuffer(const std::uint8_t* buffer, int width, int height,
                                            int newWidth, int newHeight, int c) {
    if (!buffer || !validChannels(c) || width <= 0 || height <= 0 || newWidth <= 0 ||
        newHeight <= 0)
        return {};
    cv::Mat source(height, width, CV_8UC(c));
    bufferToImage(source, buffer, c);
    cv::Mat resized;
    cv::resize(source, resized, cv::Size(newWidth, newHeight), 0, 0, cv::INTER_LINEAR);
    return imageToBuffer(resized, c);
}

void CImageBufferUtil::fitImage(const cv::Mat& source, cv::Mat& destination) {
    if (source.empty() || destination.empty() || source.channels() != 3 ||
        destination.channels() != 3)
        return;
    const int w = std::min(source.cols, destination.cols);
    const int h = std::min(source.rows, destination.rows);
    // With a 4x3 source and a 6x5 destination, rows 0-2 copy columns 0-3 and fill columns 4-5.
    // Rows 3-4 have no source row and are filled entirely.
    for (int y = 0; y < destination.rows; ++y) {
        std::uint8_t* out = destination.ptr<std::uint8_t>(y);
        const std::uint8_t* in = y < h ? source.ptr<std::uint8_t>(y) : nullptr;
        for (int x = 0; x < destination.cols; ++x) {
            if (in && x < w) {
                out[3 * x] = in[3 * x];
                out[3 * x + 1] = in[3 * x + 1];
                out[3 * x + 2] = in[3 * x + 2];
            } else {
                out[3 * x] = 128;
                out[3 * x + 1] = 128;
                out[3 * x + 2] = 0;
            }
        }
    }
}

int CImageBufferUtil::quantizeMask(std::uint8_t* buffer, int width, int height, int margin) {
    const int count = width * height;
    for (int i = 0; i < count; ++i) {
        const int b = buffer[i];
        // Foreground is tested first, so with a margin of 128 or more, where both tests can hold,
        // a byte counts as foreground. With margin 10: 250 becomes TRIMAP_FG, 5 becomes TRIMAP_BG
        // and 128 becomes TRIMAP_UNKNOWN.
        if (b >= 255 - margin)
            buffer[i] = TRIMAP_FG;
        else if (b <= margin)
            buffer[i] = TRIMAP_BG;
        else
            buffer[i] = TRIMAP_UNKNOWN;
    }
    return count;
}
