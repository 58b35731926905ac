#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "engine/ImageBufferUtil.h"
#include "engine/MattingJob.h"
#include "engine/PixelRect.h"
#include "engine/RunStrategy.h"
#include "imageio/Status.h"
#include "optimizers/LaplacianPlanes.h"
#include "optimizers/TrimapCodes.h"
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

// Where the foreground lies over the background: shifted by (x, y) pixels
// after being scaled by `scale` about its top-left corner.
struct Placement {
    int x = 0;
    int y = 0;
    float scale = 1.0f;
    bool isIdentity() const { return x == 0 && y == 0 && scale == 1.0f; }
    bool operator==(const Placement&) const = default;
};

// A run's outcome: its status and, on success, the processing time.
struct RunOutcome {
    Status status;
    float seconds = 0.0f;
    bool ok() const { return status.ok(); }
};

// One matting task: its images, parameters and Laplacian cache, and the
// operations that load, run, composite and store them. Every image present
// is m_width x m_height; an empty Mat is an empty slot. Images are never
// written in place once stored (a change stores a new image), so the
// snapshots that jobs hold stay valid while the engine changes.
class CMattingEngine {
  public:
    CMattingEngine();

    // The image of the given kind, or an empty Mat when the slot is empty or
    // the kind is outside 0..6. The pixels are shared: callers read them.
    cv::Mat getImage(int kind) const;

    // Loads a colour input image, upright (see readImageFile), keeping its
    // colour profile for the composite and the cut-out. On success the overlay becomes the untinted
    // input (sharing its pixels) and the Laplacian cache is discarded; an input of another
    // size also discards trimap, alpha, foreground and composite and refits
    // the background. On failure nothing changes.
    Status loadInputImage(const std::string& path);
    // Loads a grey trimap of the image size (it defines the size when there is
    // no image yet). On failure, another size included, nothing changes.
    Status loadTrimap(const std::string& path);
    // What loadInputAndTrimap() did: the image's load and the trimap's (ok,
    // and not tried, when the image's failed).
    struct InputAndTrimap {
        Status input;
        Status trimap;
    };
    // loadInputImage(input), then loadTrimap(trimap) unless that failed,
    // leaving the engine and the statuses as those two calls would, with the
    // two files decoded at the same time.
    InputAndTrimap loadInputAndTrimap(const std::string& input, const std::string& trimap);
    // Loads a colour background, fitted (never scaled) to the image size, and
    // rebuilds the composite. On failure nothing changes.
    Status loadBackground(const std::string& path);
    // The same three from images in memory (8-bit; 3 channels blue, green,
    // red, or one grey channel for the trimap), copied.
    Status setInputImage(const cv::Mat& image);
    Status setTrimap(const cv::Mat& image);
    Status setBackground(const cv::Mat& image);

    // Rebuilds the composite from foreground and alpha over the background
    // image or the solid colour, at the placement. False, changing nothing,
    // without both.
    bool recomposite();
    // Replaces the trimap by an all-unknown one; does nothing without input.
    void createUnknownTrimap();

    // Jobs over a snapshot of the engine, to run on any thread and apply
    // here. A job that cannot run (no input or trimap; a rectangle outside
    // the image; Improve Fg without alpha) hands back a NothingToDo status.
    MattingJob prepareWholeImage() const;
    // The inclusive rectangle, corners in any order, clipped to the image.
    // Outside it an existing matte is kept (without one, the alpha there
    // becomes the trimap).
    MattingJob prepareRegion(PixelRect rect) const;
    // Alpha only, by the given strategy (Direct when the pyramid is too small).
    MattingJob prepareAlphaOnly(RunStrategy strategy) const;
    MattingJob prepareImproveForeground() const;
    // Stores a finished job's images (and the Laplacian it computed) and
    // rebuilds the composite. A failed job, or one computed from an input
    // that has since been replaced, changes nothing and gives its status.
    Status apply(const JobResult& result);

    // The jobs above, run and applied at once on the calling thread.
    RunOutcome runWholeImage(const RunControl& control = RunControl::none());
    RunOutcome runRegion(PixelRect rect, const RunControl& control = RunControl::none());
    RunOutcome runWithStrategy(RunStrategy strategy,
                               const RunControl& control = RunControl::none());
    RunOutcome improveForeground(const RunControl& control = RunControl::none());

    // Fills the Laplacian cache from the input image, with the epsilon the
    // parameters ask for (empty without input).
    void precomputeLaplacian();

    // Project file body. Save refuses without an input image or on a loading
    // archive; load refuses on a storing archive or on any malformed file,
    // and then leaves the engine exactly as it was.
    Status saveProject(CArchive& archive) const;
    Status loadProject(CArchive& archive);

    // Stores a trimap made by editing and the overlay that shows it (both of
    // the image size, new images the engine keeps as they are).
    void setEditedTrimap(cv::Mat trimap, cv::Mat overlay);
    // Bounding box of the placed foreground (alpha >= 50), or all -100.
    PixelRect foregroundBounds(int offsetX, int offsetY, float scale) const;
    // Places the foreground, scaled about its top-left corner and shifted,
    // and rebuilds the composite with it; the placement is kept for every
    // later composite (a new background or colour) until a run or Improve
    // Fg puts the foreground back. Without alpha and foreground only the
    // placement is kept.
    void composePlaced(int offsetX, int offsetY, float scale);
    const Placement& placement() const { return m_placement; }

    // The size of the task's images (-1 before the first image).
    int width() const { return m_width; }
    int height() const { return m_height; }
    const MattingParams& params() const { return m_params; }
    // Replaces the parameters; values outside their ranges (see
    // MattingParams::problem) are refused, changing nothing.
    Status setParams(const MattingParams& params);
    // The colour behind the foreground without a background image (blue,
    // green, red); setting it rebuilds the composite.
    const std::array<std::uint8_t, 3>& solidColour() const { return m_solidColour; }
    void setSolidColour(const std::array<std::uint8_t, 3>& colour);

    // The Laplacian cache (empty planes when there is none).
    const LaplacianPlanes& laplacian() const;

    // The ICC colour profile of the input image file (empty without one, and
    // for an input from memory or a project).
    const std::vector<std::uint8_t>& inputProfile() const { return m_inputProfile; }
    // The cut-out: 4 channels, the foreground colours (blue, green, red) and
    // the matte as straight alpha; black where alpha is 0, so that a
    // transparent pixel never carries the photograph's colours. Empty without
    // a matte and foreground.
    cv::Mat cutout() const;

  private:
    // Input generations are unique across engines, so that a job never
    // matches an input it was not computed from, even after a project
    // replaced the whole task.
    static std::uint64_t nextInputGeneration();
    cv::Mat newImage(int channels) const;
    // A job of the given kind holding a snapshot of the engine.
    MattingJob snapshot(JobKind kind) const;
    // A new composite of the foreground and alpha images over the background
    // image or the solid colour.
    cv::Mat compositeOf(const cv::Mat& foreground, const cv::Mat& alpha) const;
    Status adoptInput(cv::Mat image);
    Status adoptTrimap(cv::Mat image);
    Status adoptBackground(cv::Mat image);
    RunOutcome runAndApply(const MattingJob& job, const RunControl& control);
    // The composite of the foreground and alpha images at a placement.
    cv::Mat placedComposite(const Placement& placement) const;

    MattingParams m_params;
    int m_width = -1;
    int m_height = -1;
    std::array<std::uint8_t, 3> m_solidColour{128, 128, 0};  // blue, green, red
    Placement m_placement;

    cv::Mat m_input;
    cv::Mat m_trimap;
    cv::Mat m_foreground;
    cv::Mat m_background;
    cv::Mat m_alpha;
    cv::Mat m_composite;
    cv::Mat m_editingOverlay;
    std::shared_ptr<const LaplacianPlanes> m_laplacian;
    std::vector<std::uint8_t> m_inputProfile;
    // Counts the inputs loaded, so that a result computed from an earlier
    // input is recognised.
    std::uint64_t m_inputGeneration = 0;
};
