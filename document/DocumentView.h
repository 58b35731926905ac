#pragma once

#include <optional>

#include <opencv2/core.hpp>

#include "engine/PixelRect.h"

// What a document asks of the view that shows it.
class DocumentView {
  public:
    virtual ~DocumentView() = default;

    // Scroll sizes for the image and zoom, frame fitted; nothing without an
    // input image.
    virtual void updateImageLayout() = 0;
    // A copy of the picture shown, at the image's own size, engine channel
    // order; empty when nothing is shown.
    virtual cv::Mat copyDisplayImage() const = 0;
    // Shows the engine image of the given mode (0..5), rebuilt at the next paint.
    virtual void showDisplayMode(int mode) = 0;
    // Rebuilds the picture of the current mode at the next paint.
    virtual void refreshDisplay() = 0;
    // The region dragged for a partial run, if any, and forgetting it.
    virtual std::optional<PixelRect> region() const = 0;
    virtual void clearRegion() = 0;
    // Marks the view busy (wait cursor) while a job of the document runs.
    virtual void setBusy(bool busy) = 0;
};
