#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "engine/ImageBufferUtil.h"
#include "optimizers/LaplacianPlanes.h"
#include "solver/BoundarySampleSet.h"
#include "solver/MattingParams.h"

class CArchive;

// Index by which callers ask the engine for an image.
enum ImageKind : int {
    kInputImage = 0,
    kBackgroundImage = 1,
    kTrimapImage = 2,
    kAlphaImage = 3,
    kCompositeImage = 4,
    kEditingOverlayImage = 5,
    kForegroundImage = 6,
};

// Trimap codes.
inline constexpr std::uint8_t TRIMAP_BG = 0;
inline constexpr std::uint8_t TRIMAP_UNKNOWN = 128;
inline constexpr std::uint8_t TRIMAP_MISSING = 200;
inline constexpr std::uint8_t TRIMAP_FG = 255;

// Rectangle (left, top, right, bottom), inclusive.
struct PixelRect {
    int left, top, right, bottom;
    bool operator==(const PixelRect&) const = default;
};

// One matting task: its images, parameters and caches, and the operations
// that load, run, composite and store them. Every image present is
// m_width x m_height; an empty Mat is an empty slot.
class CMattingEngine {
  public:
    CMattingEngine();

    // The image of the given kind, or an empty Mat when the slot is empty or
    // the kind is outside 0..6. The engine keeps ownership of the pixels.
    cv::Mat getImage(int kind) const;

    // Loads a colour input image. On success the overlay becomes an untinted
    // copy of it and the Laplacian cache and boundary sets are discarded; an
    // input of another size also discards trimap, alpha, foreground and
    // composite and refits the background. On failure nothing changes.
    bool loadInputImage(const std::string& path);
    // Loads a grey trimap of the image size (it defines the size when there is
    // no image yet). On failure, another size included, nothing changes.
    bool loadTrimap(const std::string& path);
    // Loads a colour background, fitted (never scaled) to the image size, and
    // rebuilds the composite. On failure nothing changes.
    bool loadBackground(const std::string& path);
    // Rebuilds the composite from foreground and alpha over the background
    // image or the solid colour. False, changing nothing, without both.
    bool recomposite();
    // Replaces the trimap by an all-unknown one; does nothing without input.
    void createUnknownTrimap();

    // Run strategies. Each returns the processing time in seconds, or -1 when
    // the input or the trimap is missing (or, for a region, the rectangle lies
    // outside the image). They store alpha, foreground and composite.
    float runWholeImage();
    float runRegion(int x0, int y0, int x1, int y1);
    // Forces the direct strategy (mode 0), lets the trimap border choose (-1)
    // or forces coarse-to-fine (any other mode); stores only the alpha matte.
    float runWithStrategy(int mode);
    // True when the trimap's border holds more known (any code but 128) than
    // unknown bytes, corners counted twice.
    bool borderIsMostlyKnown(const std::uint8_t* trimap) const;
    // Whole-image strategies over packed full-size buffers; the trimap buffer
    // is edited. Return the time and fill the two result buffers.
    float runDirect(const std::uint8_t* colour, std::uint8_t* trimap, PackedBuffer& alphaOut,
                    PackedBuffer& foregroundOut);
    float runCoarseToFine(const std::uint8_t* colour, const std::uint8_t* trimap,
                          PackedBuffer& alphaOut, PackedBuffer& foregroundOut);
    // True when the coarse-to-fine pyramid has levels of at least 3 x 3.
    bool pyramidFits() const;

    // Rebuilds both boundary sets (255 and 0) from packed full-size buffers.
    void buildBoundarySets(const std::uint8_t* colour, const std::uint8_t* trimap, int width,
                           int height);
    // Fills the Laplacian cache from the input image.
    void precomputeLaplacian();
    // Re-estimates the foreground of fractional-alpha pixels, then recomposes.
    // Returns the seconds taken, or 0 without alpha or input.
    float improveForeground();

    // Project file body. Save refuses (false) without an input image or on a
    // loading archive; load refuses on a storing archive or on any malformed
    // file, and then leaves the engine exactly as it was.
    bool saveProject(CArchive& archive) const;
    bool loadProject(CArchive& archive);

    // User input mask (0 none, 50 bg, 128 unknown, 200 missing, 255 fg) into
    // the trimap: 50 -> 0; 128, 200, 255 kept; anything else -> 128.
    void maskToTrimap(const std::uint8_t* mask);
    // Rebuilds the overlay as the input tinted where the mask is painted.
    void renderEditingOverlay(const std::uint8_t* mask, int transparency);
    // Bounding box of the placed foreground (alpha >= 50), or all -100.
    PixelRect foregroundBounds(int offsetX, int offsetY, float scale) const;
    // Recomputes the composite with the foreground scaled about its top-left
    // corner and shifted; does nothing without alpha and foreground.
    void composePlaced(int offsetX, int offsetY, float scale);

    MattingParams m_params;
    int m_width = -1;
    int m_height = -1;
    std::array<std::uint8_t, 3> m_solidColour{128, 128, 0};  // blue, green, red

    const LaplacianPlanes& laplacian() const { return m_laplacian; }
    const BoundarySampleSet* foregroundSet() const { return m_fgSet.get(); }
    const BoundarySampleSet* backgroundSet() const { return m_bgSet.get(); }

  private:
    cv::Mat newImage(int channels) const;
    // Composite of packed foreground and alpha over the background or colour.
    void buildComposite(const std::uint8_t* foreground, const std::uint8_t* alpha);
    void storeWholeImageResults(const PackedBuffer& alpha, const PackedBuffer& foreground);
    // Packs input and trimap and runs the strategy `mode` selects (as
    // runWithStrategy), filling the result buffers; -1 without input or trimap.
    float runChosenStrategy(int mode, PackedBuffer& alpha, PackedBuffer& foreground);

    cv::Mat m_input;
    cv::Mat m_trimap;
    cv::Mat m_foreground;
    cv::Mat m_background;
    cv::Mat m_alpha;
    cv::Mat m_composite;
    cv::Mat m_editingOverlay;
    LaplacianPlanes m_laplacian;
    std::unique_ptr<BoundarySampleSet> m_fgSet;
    std::unique_ptr<BoundarySampleSet> m_bgSet;
};
