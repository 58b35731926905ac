/*
 * Keeps up to five masks of painted brush codes as undo history and, after each change, derives
 * the trimap and the tinted overlay and hands both to the engine through setEditedTrimap. A stroke
 * updates the trimap and overlay only under the stroked pixels, on top of their current state.
 * Fill, undo and clear rebuild both images from the whole mask. Each operation builds its new
 * images before it touches the history and the engine, then updates the history, then the engine.
 */
#include "engine/TrimapEditor.h"

#include <algorithm>
#include <utility>

#include <opencv2/imgproc.hpp>

#include "engine/ImageBufferUtil.h"
#include "engine/MattingEngine.h"

namespace {

// One channel tinted: trunc(old * (1 - a) + tint * a) in single precision.
std::uint8_t tinted(std::uint8_t old, std::uint8_t tint, float a, float keep) {
    // `keep` is passed in as 1 - a so the loops do not recompute it per channel. Example: old 200,
    // tint 0, transparency 128 gives a ≈ 0.502, 200 × 0.498 ≈ 99.6, truncated to 99.
    return static_cast<std::uint8_t>(old * keep + tint * a);
}

// The trimap and the overlay after a stroke: where `stroke` is set, the
// brush's level, and its tint over the overlay's current colours.
std::pair<cv::Mat, cv::Mat> paintedImages(const CMattingEngine& engine, const cv::Mat& stroke,
                                          const EditCode& code, int transparency) {
    const cv::Mat oldTrimap = engine.getImage(kTrimapImage);
    const cv::Mat oldOverlay = engine.getImage(kEditingOverlayImage);
    // Without a trimap yet, every pixel starts unknown, so only stroked pixels take a definite
    // level. The clones keep the engine's own images unchanged until setEditedTrimap.
    cv::Mat trimap = oldTrimap.empty()
                         ? cv::Mat(stroke.size(), CV_8UC1, cv::Scalar(TRIMAP_UNKNOWN))
                         : oldTrimap.clone();
    // With no overlay yet, the tint goes over a copy of the input, which is read as three bytes
    // per pixel.
    cv::Mat overlay = oldOverlay.empty() ? engine.getImage(kInputImage).clone() : oldOverlay.clone();
    const float a = static_cast<float>(transparency) / 255.0f;
    const float keep = 1.0f - a;
    for (int y = 0; y < stroke.rows; ++y) {
        const std::uint8_t* s = stroke.ptr<std::uint8_t>(y);
        std::uint8_t* t = trimap.ptr<std::uint8_t>(y);
        std::uint8_t* o = overlay.ptr<std::uint8_t>(y);
        for (int x = 0; x < stroke.cols; ++x) {
            // Unstroked pixels keep their current trimap level and overlay colour, so earlier
            // edits are preserved.
            if (!s[x]) continue;
            t[x] = code.trimap;
            for (int k = 0; k < 3; ++k) o[3 * x + k] = tinted(o[3 * x + k], code.tint[k], a, keep);
        }
    }
    return {std::move(trimap), std::move(overlay)};
}

}  // namespace

cv::Mat renderEditingOverlay(const cv::Mat& input, const cv::Mat& mask, int transparency) {
    cv::Mat overlay = input.clone();
    const float a = static_cast<float>(transparency) / 255.0f;
    const float keep = 1.0f - a;
    for (int y = 0; y < overlay.rows; ++y) {
        std::uint8_t* px = overlay.ptr<std::uint8_t>(y);
        const std::uint8_t* in = mask.ptr<std::uint8_t>(y);
        for (int x = 0; x < overlay.cols; ++x, px += 3) {
            const EditCode* code = editCodeOfMask(in[x]);
            // Mask codes for which editCodeOfMask gives no code leave the input colour as it is.
            if (!code) continue;
            for (int k = 0; k < 3; ++k) px[k] = tinted(px[k], code->tint[k], a, keep);
        }
    }
    return overlay;
}

cv::Mat trimapOfMask(const cv::Mat& mask) {
    cv::Mat trimap(mask.size(), CV_8UC1);
    // Each pixel maps on its own through trimapLevelOfMask, so the output has the mask's size.
    std::transform(mask.begin<std::uint8_t>(), mask.end<std::uint8_t>(),
                   trimap.begin<std::uint8_t>(), trimapLevelOfMask);
    return trimap;
}

cv::Mat maskOfTrimap(const cv::Mat& trimap) {
    cv::Mat mask(trimap.size(), CV_8UC1);
    std::transform(trimap.begin<std::uint8_t>(), trimap.end<std::uint8_t>(),
                   mask.begin<std::uint8_t>(), maskCodeOfTrimapLevel);
    return mask;
}

void CTrimapEditor::fit(int width, int height) {
    // Only the size is compared. An existing history of the same width and height is kept.
    if (m_count == 0 || m_masks[0].cols != width || m_masks[0].rows != height)
        restart(cv::Mat::zeros(height, width, CV_8UC1));
}

void CTrimapEditor::restart(cv::Mat first) {
    // Later levels are allocated as they are pushed.
    for (cv::Mat& level : m_masks) level.release();
    m_masks[0] = std::move(first);
    m_count = 1;
}

void CTrimapEditor::push(cv::Mat mask) {
    if (m_count == kLevels) {
        // The oldest level is dropped.
        std::rotate(m_masks.begin(), m_masks.begin() + 1, m_masks.end());
        m_masks[kLevels - 1] = std::move(mask);
    } else {
        m_masks[m_count++] = std::move(mask);
    }
}

void CTrimapEditor::restartFromTrimap(CMattingEngine& engine, int transparency) {
    const cv::Mat trimap = engine.getImage(kTrimapImage);
    if (trimap.empty()) return;
    cv::Mat first = maskOfTrimap(trimap);
    cv::Mat overlay = renderEditingOverlay(engine.getImage(kInputImage), first, transparency);
    restart(std::move(first));
    engine.setEditedTrimap(trimap, std::move(overlay));
}

void CTrimapEditor::adoptTrimap(const CMattingEngine& engine) {
    const cv::Mat trimap = engine.getImage(kTrimapImage);
    if (trimap.empty()) return;
    cv::Mat mask = maskOfTrimap(trimap);
    // At the same size, the current level is replaced in place, so the earlier levels and the
    // count stay and undo still reaches them.
    if (m_count == 0 || m_masks[0].size() != trimap.size())
        restart(std::move(mask));
    else
        m_masks[m_count - 1] = std::move(mask);
}

void CTrimapEditor::stroke(CMattingEngine& engine, const std::vector<cv::Point>& points,
                           int thickness, Brush brush, int transparency) {
    if (engine.getImage(kInputImage).empty()) return;
    // After fit, mask() is non-empty and of the image's size, which the clone and setTo below rely
    // on.
    fit(engine.width(), engine.height());
    const EditCode& code = kEditCodes[brush];
    cv::Mat stroke = cv::Mat::zeros(engine.height(), engine.width(), CV_8UC1);
    // The open, 8-connected polyline is drawn as 255 into a blank image. Drawing clips parts off
    // the image, so only pixels inside are marked.
    cv::polylines(stroke, std::vector<std::vector<cv::Point>>{points}, false, cv::Scalar(255),
                  thickness, cv::LINE_8);
    cv::Mat painted = mask().clone();
    painted.setTo(code.mask, stroke);
    // The trimap and overlay come from the engine's current images, not from the mask, so they
    // must be built before anything is set.
    auto [trimap, overlay] = paintedImages(engine, stroke, code, transparency);
    push(std::move(painted));
    engine.setEditedTrimap(std::move(trimap), std::move(overlay));
}

bool CTrimapEditor::fill(CMattingEngine& engine, cv::Point seed, Brush brush, int transparency) {
    if (seed.x < 0 || seed.y < 0 || seed.x >= engine.width() || seed.y >= engine.height())
        return false;
    fit(engine.width(), engine.height());
    // The flood fill works on a packed one-channel buffer: the mask is packed, filled from the
    // seed with the brush's code, and unpacked into `next`.
    const PackedBuffer packed = CImageBufferUtil::imageToBuffer(mask(), 1);
    const PackedBuffer filled = CImageBufferUtil::floodFillBuffer(
        packed.data(), engine.width(), engine.height(), seed.x, seed.y, kEditCodes[brush].mask);
    cv::Mat next(engine.height(), engine.width(), CV_8UC1);
    CImageBufferUtil::bufferToImage(next, filled.data(), 1);
    // The filled area can have any extent, so the whole trimap and overlay are rebuilt from the
    // new mask.
    cv::Mat trimap = trimapOfMask(next);
    cv::Mat overlay = renderEditingOverlay(engine.getImage(kInputImage), next, transparency);
    push(std::move(next));
    engine.setEditedTrimap(std::move(trimap), std::move(overlay));
    return true;
}

bool CTrimapEditor::undo(CMattingEngine& engine, int transparency) {
    // When the image size has changed, fit leaves a single level, so undo then returns false.
    fit(engine.width(), engine.height());
    if (m_count <= 1) return false;
    const cv::Mat previous = m_masks[m_count - 2];
    cv::Mat trimap = trimapOfMask(previous);
    cv::Mat overlay = renderEditingOverlay(engine.getImage(kInputImage), previous, transparency);
    // Only the count drops. The undone level stays in its slot until a later push overwrites it.
    --m_count;
    engine.setEditedTrimap(std::move(trimap), std::move(overlay));
    return true;
}

void CTrimapEditor::clear(CMattingEngine& engine, int transparency) {
    cv::Mat blank = cv::Mat::zeros(engine.height(), engine.width(), CV_8UC1);
    cv::Mat trimap = trimapOfMask(blank);
    cv::Mat overlay = renderEditingOverlay(engine.getImage(kInputImage), blank, transparency);
    // The history restarts, so undo cannot go back past a clear.
    restart(std::move(blank));
    engine.setEditedTrimap(std::move(trimap), std::move(overlay));
}
