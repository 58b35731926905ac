#pragma once

#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

// A packed buffer: an image's pixels with rows back to back and no padding,
// pixel (x, y) at (y * width + x) * c, channel bytes in the image's order. An
// empty buffer stands for "none".
using PackedBuffer = std::vector<std::uint8_t>;

// Moves pixels between 8-bit images (cv::Mat, an empty Mat being "no image")
// and packed buffers, and the small per-pixel operations on them. Stateless.
class CImageBufferUtil {
  public:
    // New packed copy of the image's width*height*c bytes; empty when the
    // image is empty or c is not 1 or 3.
    static PackedBuffer imageToBuffer(const cv::Mat& image, int c);
    // Fills `buffer` (at least width*height*c bytes); does nothing when the
    // image is empty or c is not 1 or 3.
    static void copyImageToBuffer(const cv::Mat& image, std::uint8_t* buffer, int c);
    // Copies the packed buffer into the image's rows. False when the image or
    // buffer is missing or c is not 1 or 3.
    static bool bufferToImage(cv::Mat& image, const std::uint8_t* buffer, int c);
    // A new width x height image of c channels (1 or 3) holding the packed
    // buffer's bytes; empty when the buffer is empty or c is not 1 or 3.
    static cv::Mat newImageFromBuffer(const PackedBuffer& buffer, int width, int height, int c);
    // Copies a packed inclusive rectangle (x1-x0+1 by y1-y0+1 pixels) into the
    // image at (x0, y0). The rectangle must lie inside the image. An empty
    // rectangle copies nothing and still returns true.
    static bool pasteBufferRect(cv::Mat& image, const std::uint8_t* buffer, int x0, int y0, int x1,
                                int y1, int c);

    // One composited pixel: out[k] = trunc(F[k] * a + B[k] * (1 - a)) in
    // double, a being alpha / 255 rounded to a float.
    static void mixPixel(const std::uint8_t* F, const std::uint8_t* B, std::uint8_t alpha,
                         std::uint8_t* out) {
        const double a = static_cast<float>(alpha / 255.0);
        for (int k = 0; k < 3; ++k)
            out[k] = static_cast<std::uint8_t>(F[k] * a + B[k] * (1.0 - a));
    }

    // destination = foreground * a + colour * (1 - a) per channel, a the alpha
    // byte / 255 as a float, computed in double and truncated. False when an
    // argument is missing.
    static bool compositeOverColour(cv::Mat& destination, const std::uint8_t* foreground,
                                    const std::uint8_t* alpha, const std::uint8_t colour[3]);
    // The same over a background image of the destination's size; false,
    // writing nothing, when an argument is missing or the sizes differ.
    static bool compositeOverImage(cv::Mat& destination, const std::uint8_t* foreground,
                                   const std::uint8_t* alpha, const cv::Mat& background);

    // New buffer in which the 4-connected area of pixels equal to the seed's
    // value takes `value`. A seed outside the image fills nothing.
    static PackedBuffer floodFillBuffer(const std::uint8_t* buffer, int width, int height, int x,
                                        int y, std::uint8_t value);
    // Bilinear resize of a packed buffer to newWidth x newHeight.
    static PackedBuffer resizeBuffer(const std::uint8_t* buffer, int width, int height,
                                     int newWidth, int newHeight, int c);
    // Copies `source` into the top-left corner of `destination` (3-channel
    // images), cropped at the right and bottom, the rest filled with bytes
    // (128, 128, 0). Never scales. Does nothing unless both have 3 channels.
    static void fitImage(const cv::Mat& source, cv::Mat& destination);
    // In place, each byte b to a trimap code: b >= 255 - m becomes TRIMAP_FG,
    // else b <= m becomes TRIMAP_BG, else TRIMAP_UNKNOWN. Returns width * height.
    static int quantizeMask(std::uint8_t* buffer, int width, int height, int margin);
};
