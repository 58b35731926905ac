#pragma once

#include <cstdint>
#include <memory>

#include <opencv2/core.hpp>

#include "engine/PixelRect.h"
#include "engine/RunStrategy.h"
#include "imageio/Status.h"
#include "optimizers/Laplacian.h"
#include "optimizers/LaplacianPlanes.h"
#include "optimizers/RunControl.h"
#include "solver/MattingParams.h"

// What a job computes.
enum class JobKind {
    WholeImage,         // alpha, foreground and composite of the whole image
    Region,             // the same, re-solved inside one rectangle only
    AlphaOnly,          // alpha of the whole image by a given strategy
    ImproveForeground,  // refined foreground colours, then the composite
};

// What a job hands back: its status, the processing time, and the images the
// engine stores when the result is applied.
struct JobResult {
    JobKind kind = JobKind::WholeImage;
    Status status;
    float seconds = 0.0f;
    cv::Mat alpha;       // full-size, one channel; empty when not changed
    cv::Mat foreground;  // full-size, three channels; empty when not changed
    // The input's Laplacian when the job had to compute it, for the cache.
    std::shared_ptr<const LaplacianPlanes> laplacian;
    std::uint64_t inputGeneration = 0;  // the input the job was computed from
};

// The Laplacian of an 8-bit colour image (empty planes for an empty image)
// with the given epsilon, holding the selected tiles (all when null).
// Reports to `control` and throws RunCancelled as computeLaplacian() does.
LaplacianPlanes laplacianOfImage(const cv::Mat& image,
                                 const RunControl& control = RunControl::none(),
                                 double epsilon = kStandardEpsilon,
                                 const LaplacianPlanes::TileSelection* tiles = nullptr);

// One run or Improve Fg over an immutable snapshot of what it reads: the
// images, a copy of the parameters and the shared, read-only Laplacian
// cache. Running it touches nothing else, so it may run on any thread while
// the engine it came from stays readable; the engine changes only when the
// result is applied to it (CMattingEngine::apply).
class MattingJob {
  public:
    // Computes the job. Progress goes to `control`, which may also cancel it
    // (status Cancelled). Failures are statuses: never throws.
    JobResult run(const RunControl& control = RunControl::none()) const;

  private:
    friend class CMattingEngine;
    // An image-less result of this job with the given status.
    JobResult resultWith(Status status) const;
    JobResult runWholeImage(const RunControl& control) const;
    JobResult runRegion(const RunControl& control) const;
    JobResult runImproveForeground(const RunControl& control) const;
    // The snapshot's Laplacian, computing (and handing back) the tiles a
    // run over `trimap` (the job's trimap, packed) reads when the snapshot
    // has no Laplacian holding them all.
    const LaplacianPlanes& laplacian(const PackedBuffer& trimap, JobResult& result,
                                     const RunControl& control) const;

    JobKind m_kind = JobKind::WholeImage;
    RunStrategy m_strategy = RunStrategy::Automatic;
    PixelRect m_region{0, 0, -1, -1};
    Status m_refusal;  // set when the job cannot run at all
    cv::Mat m_input, m_trimap, m_alpha, m_foreground;
    int m_width = 0, m_height = 0;
    MattingParams m_params;
    std::shared_ptr<const LaplacianPlanes> m_laplacian;
    std::uint64_t m_inputGeneration = 0;
};
