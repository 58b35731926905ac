/*
 * Runs one matting job over its snapshot: run() dispatches on the job kind to a whole-image,
 * region or foreground-improvement path and turns cancellation and thrown failures into statuses.
 * The whole-image and region paths pack the trimap and get planes through laplacian(). That call
 * reuses the snapshot's cached Laplacian when its epsilon matches and it holds every tile the
 * trimap needs; otherwise it computes new planes and puts them in the result for the cache. Each
 * path times its work and returns full-size images built from packed buffers, stamped with the
 * input generation they came from.
 */
#include "engine/MattingJob.h"

#include <algorithm>
#include <new>

#include "engine/ImageBufferUtil.h"
#include "engine/StopWatch.h"
#include "imageio/OutOfMemory.h"
#include "optimizers/CancelRelease.h"
#include "optimizers/FgColorOptimizer.h"
#include "optimizers/Laplacian.h"
#include "optimizers/TrimapCodes.h"

namespace {

using Util = CImageBufferUtil;

// Every missing-pixel code becomes unknown, so the solver treats those pixels as ones to solve.
void missingToUnknown(PackedBuffer& trimap) {
    std::replace(trimap.begin(), trimap.end(), TRIMAP_MISSING, TRIMAP_UNKNOWN);
}

// The colour pixels packed row after row: the image's own when it is
// stored so (as images read from files are), else a copy kept in `copy`.
const std::uint8_t* packedColour(const cv::Mat& image, PackedBuffer& copy) {
    if (image.isContinuous()) return image.data;
    copy = Util::imageToBuffer(image, 3);
    return copy.data();
}

}  // namespace

LaplacianPlanes laplacianOfImage(const cv::Mat& image, const RunControl& control, double epsilon,
                                 const LaplacianPlanes::TileSelection* tiles) {
    // An empty image yields empty planes without calling computeLaplacian.
    if (image.empty()) return {};
    // Must live until computeLaplacian returns, because packedColour may hand back a pointer into
    // it.
    PackedBuffer copy;
    return computeLaplacian(packedColour(image, copy), image.cols, image.rows, control, epsilon,
                            tiles);
}

const LaplacianPlanes& MattingJob::laplacian(const PackedBuffer& trimap, JobResult& result,
                                             const RunControl& control) const {
    const double epsilon = m_params.windowEpsilon();
    const LaplacianPlanes::TileSelection needed =
        LaplacianPlanes::tilesNeededBy(trimap.data(), m_width, m_height);
    // Reuse needs both the same epsilon and every needed tile. A cached Laplacian with too few
    // tiles is replaced by a fresh computation of the needed tiles, not extended.
    if (m_laplacian && m_laplacian->epsilon() == epsilon && m_laplacian->holdsAll(needed))
        return *m_laplacian;
    // The Laplacian phase is entered only when it is actually computed, so a cache hit reports no
    // such phase.
    control.enter(RunPhase::Laplacian);
    // The returned reference points into result, so the planes stay valid only as long as the
    // caller's result does.
    result.laplacian = std::make_shared<const LaplacianPlanes>(
        laplacianOfImage(m_input, control, epsilon, &needed));
    return *result.laplacian;
}

JobResult MattingJob::resultWith(Status status) const {
    JobResult result;
    result.kind = m_kind;
    result.status = std::move(status);
    result.inputGeneration = m_inputGeneration;
    return result;
}

JobResult MattingJob::run(const RunControl& control) const {
    // A refused job returns its refusal status at once, with no images.
    if (!m_refusal.ok()) return resultWith(m_refusal);
    JobResult result;
    try {
        switch (m_kind) {
            case JobKind::WholeImage:
            case JobKind::AlphaOnly:
                result = runWholeImage(control);
                break;
            case JobKind::Region:
                result = runRegion(control);
                break;
            case JobKind::ImproveForeground:
                result = runImproveForeground(control);
                break;
        }
    } catch (const RunCancelled&) {
        // The result is replaced wholesale, so a Laplacian computed before the cancel is not
        // handed back.
        releaseCancelledBuffers();
        result = resultWith({StatusCode::Cancelled, "cancelled"});
    } catch (const std::exception& e) {
        // OpenCV reports a failed allocation or an internal failure by throwing.
        result = isOutOfMemory(e)
                     ? resultWith({StatusCode::OutOfMemory, "not enough memory for the run"})
                     : resultWith({StatusCode::Failed, e.what()});
    }
    return result;
}

JobResult MattingJob::runWholeImage(const RunControl& control) const {
    // Starts with an OK status; laplacian() may fill result.laplacian.
    JobResult result = resultWith({});
    PackedBuffer trimap = Util::imageToBuffer(m_trimap, 1);
    const LaplacianPlanes& planes = laplacian(trimap, result, control);
    PackedBuffer copy;
    const std::uint8_t* colour = packedColour(m_input, copy);
    // A cancel point between preparing the buffers and starting the solve.
    control.checkpoint();
    SolvedBuffers solved;
    CStopWatch watch(true);
    // Coarse-to-fine receives the trimap with its missing codes intact; only the direct solve
    // needs them turned into unknown first.
    if (chooseStrategy(m_strategy, trimap.data(), m_width, m_height) == RunStrategy::CoarseToFine) {
        solved =
            solveCoarseToFine(colour, trimap.data(), m_width, m_height, planes, m_params, control);
    } else {
        missingToUnknown(trimap);
        solved = solveDirect(colour, trimap.data(), m_width, m_height, planes, m_params, control);
    }
    // The time covers only the solve, since the watch starts after the Laplacian and packing.
    result.seconds = static_cast<float>(watch.stop());
    result.alpha = Util::newImageFromBuffer(solved.alpha, m_width, m_height, 1);
    // For AlphaOnly the foreground stays empty, meaning not changed.
    if (m_kind == JobKind::WholeImage)
        result.foreground = Util::newImageFromBuffer(solved.foreground, m_width, m_height, 3);
    return result;
}

JobResult MattingJob::runRegion(const RunControl& control) const {
    JobResult result = resultWith({});
    // The corners are used as given; nothing here orders or clips them.
    const auto [x0, y0, x1, y1] = m_region;
    // Unlike the whole-image run, this time includes packing and the Laplacian.
    CStopWatch watch(true);
    PackedBuffer trimap = Util::imageToBuffer(m_trimap, 1);
    const LaplacianPlanes& planes = laplacian(trimap, result, control);
    PackedBuffer copy;
    const std::uint8_t* colour = packedColour(m_input, copy);
    // Converted only after laplacian() has chosen tiles from the trimap with its missing codes.
    // The converted trimap is also what the alpha outside the rectangle becomes when there is no
    // earlier matte.
    missingToUnknown(trimap);
    const SolvedBuffers solved = solveRegion(colour, trimap.data(), m_width, m_height, x0, y0, x1,
                                             y1, planes, m_params, control);
    result.seconds = static_cast<float>(watch.stop());

    // Outside the rectangle an earlier matte stays as it was; without one the
    // rest of the alpha becomes the trimap. The rest of a new foreground
    // starts as the input colours.
    result.alpha =
        m_alpha.empty() ? Util::newImageFromBuffer(trimap, m_width, m_height, 1) : m_alpha.clone();
    Util::pasteBufferRect(result.alpha, solved.alpha.data(), x0, y0, x1, y1, 1);
    result.foreground = m_foreground.empty() ? m_input.clone() : m_foreground.clone();
    Util::pasteBufferRect(result.foreground, solved.foreground.data(), x0, y0, x1, y1, 3);
    return result;
}

JobResult MattingJob::runImproveForeground(const RunControl& control) const {
    JobResult result = resultWith({});
    CStopWatch watch(true);
    // This path needs no trimap or Laplacian: only input, alpha and the previous foreground.
    const PackedBuffer input = Util::imageToBuffer(m_input, 3);
    const PackedBuffer alpha = Util::imageToBuffer(m_alpha, 1);
    // Without an earlier estimate the solve starts from the observed colours.
    PackedBuffer foreground = m_foreground.empty() ? input : Util::imageToBuffer(m_foreground, 3);
    control.enter(RunPhase::ForegroundColours);
    CFgColorOptimizer optimizer;
    // foreground is the one non-const buffer handed over and the result is built from it
    // afterwards, so the solve refines it in place.
    optimizer.init(input.data(), alpha.data(), foreground.data(), m_width, m_height);
    optimizer.solve(control);
    result.seconds = static_cast<float>(watch.stop());
    result.foreground = Util::newImageFromBuffer(foreground, m_width, m_height, 3);
    return result;
}
