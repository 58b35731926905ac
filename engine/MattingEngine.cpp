/*
 * Implements the matting engine's state changes. Loading or setting an image goes through an adopt
 * step that allocates and checks everything first and only then stores, so a failure leaves the
 * engine as it was. A new input also takes a fresh input generation and drops the Laplacian cache.
 * A run has three steps: a prepare step copies the engine's Mat headers into a MattingJob, the job
 * runs itself, and apply() refuses results from another input generation and otherwise stores the
 * images and the composite. The run* methods chain the three on the calling thread.
 */
#include "engine/MattingEngine.h"

#include <algorithm>
#include <atomic>
#include <new>

#include "imageio/ImageFile.h"
#include "imageio/OutOfMemory.h"
#include "optimizers/Laplacian.h"
#include "optimizers/Parallel.h"

namespace {

std::string sizeText(int width, int height) {
    return std::to_string(width) + "x" + std::to_string(height);
}

}  // namespace

CMattingEngine::CMattingEngine() = default;

// One counter serves all engines; the pre-increment makes the first generation 1, unlike the 0 an
// engine starts with.
std::uint64_t CMattingEngine::nextInputGeneration() {
    static std::atomic<std::uint64_t> counter{0};
    return ++counter;
}

cv::Mat CMattingEngine::newImage(int channels) const {
    return cv::Mat(m_height, m_width, CV_8UC(channels), cv::Scalar::all(0));
}

cv::Mat CMattingEngine::getImage(int kind) const {
    switch (kind) {
        case kInputImage:
            return m_input;
        case kBackgroundImage:
            return m_background;
        case kTrimapImage:
            return m_trimap;
        case kAlphaImage:
            return m_alpha;
        case kCompositeImage:
            return m_composite;
        case kEditingOverlayImage:
            return m_editingOverlay;
        case kForegroundImage:
            return m_foreground;
        default:
            return {};
    }
}

const LaplacianPlanes& CMattingEngine::laplacian() const {
    // Shared empty planes, so callers always receive a reference whether or not there is a cache.
    static const LaplacianPlanes none;
    return m_laplacian ? *m_laplacian : none;
}

Status CMattingEngine::loadInputImage(const std::string& path) {
    cv::Mat image;
    ImageMetadata metadata;
    if (Status read = readImageFile(path, true, image, {}, &metadata); !read) return read;
    Status adopted = adoptInput(std::move(image));
    // The profile is taken only after the input is adopted, so a refused image leaves the old
    // profile.
    if (adopted) m_inputProfile = std::move(metadata.iccProfile);
    return adopted;
}

Status CMattingEngine::loadTrimap(const std::string& path) {
    cv::Mat image;
    ImageLimits limits;
    limits.role = "trimap";
    // The trimap's size is checked during the read only when the image size is known. Otherwise
    // adoptTrimap lets the trimap define the size.
    if (m_width >= 0) limits.expectedSize = cv::Size(m_width, m_height);
    if (Status read = readImageFile(path, false, image, limits); !read) return read;
    return adoptTrimap(std::move(image));
}

CMattingEngine::InputAndTrimap CMattingEngine::loadInputAndTrimap(const std::string& input,
                                                                  const std::string& trimap) {
    // The trimap is decoded beside the image against the size the image's
    // header declares, so that one of another size is still refused before
    // any of it is decoded. Whenever that read does not give the trimap,
    // loadTrimap() reads it again after the image, with its own reasons.
    const std::optional<cv::Size> declared = readImageFileSize(input);
    cv::Mat image, trimapImage;
    ImageMetadata metadata;
    // Starts as not ok, so that when the header gives no size and the trimap is not read beside
    // the image, loadTrimap() reads it below.
    Status inputRead, trimapRead{StatusCode::NothingToDo, "not read"};
    runBoth([&] { inputRead = readImageFile(input, true, image, {}, &metadata); },
            [&] {
                if (!declared) return;
                ImageLimits limits;
                limits.role = "trimap";
                limits.expectedSize = *declared;
                trimapRead = readImageFile(trimap, false, trimapImage, limits);
            });
    InputAndTrimap result;
    result.input = inputRead ? adoptInput(std::move(image)) : inputRead;
    // A failed input leaves result.trimap default-constructed and the trimap untouched.
    if (!result.input) return result;
    m_inputProfile = std::move(metadata.iccProfile);
    // Adopted only after the input, so the trimap's size is checked against the new image.
    result.trimap = trimapRead ? adoptTrimap(std::move(trimapImage)) : loadTrimap(trimap);
    return result;
}

Status CMattingEngine::loadBackground(const std::string& path) {
    cv::Mat image;
    if (Status read = readImageFile(path, true, image); !read) return read;
    return adoptBackground(std::move(image));
}

Status CMattingEngine::setInputImage(const cv::Mat& image) {
    if (image.empty() || image.type() != CV_8UC3)
        return {StatusCode::Unsupported, "the input must be an 8-bit colour image"};
    // Cloned so later changes to the caller's Mat cannot reach the stored input. An input from
    // memory has no profile.
    Status adopted = adoptInput(image.clone());
    if (adopted) m_inputProfile.clear();
    return adopted;
}

cv::Mat CMattingEngine::cutout() const {
    if (m_alpha.empty() || m_foreground.empty()) return {};
    cv::Mat bgra(m_height, m_width, CV_8UC4);
    for (int y = 0; y < m_height; ++y) {
        const std::uint8_t* f = m_foreground.ptr<std::uint8_t>(y);
        const std::uint8_t* a = m_alpha.ptr<std::uint8_t>(y);
        std::uint8_t* out = bgra.ptr<std::uint8_t>(y);
        for (int x = 0; x < m_width; ++x, f += 3, out += 4) {
            // Alpha 0 gives (0, 0, 0, 0) whatever the foreground holds; alpha 1 already keeps the
            // foreground colours.
            const bool shown = a[x] != 0;
            out[0] = shown ? f[0] : 0;
            out[1] = shown ? f[1] : 0;
            out[2] = shown ? f[2] : 0;
            out[3] = a[x];
        }
    }
    return bgra;
}

Status CMattingEngine::setTrimap(const cv::Mat& image) {
    if (image.empty() || image.type() != CV_8UC1)
        return {StatusCode::Unsupported, "the trimap must be an 8-bit grey image"};
    return adoptTrimap(image.clone());
}

Status CMattingEngine::setBackground(const cv::Mat& image) {
    if (image.empty() || image.type() != CV_8UC3)
        return {StatusCode::Unsupported, "the background must be an 8-bit colour image"};
    return adoptBackground(image.clone());
}

Status CMattingEngine::adoptInput(cv::Mat image) {
    try {
        // Computed before any member changes, because m_width and m_height are overwritten below.
        const bool resized = image.cols != m_width || image.rows != m_height;
        // The untinted overlay is the input itself: strokes paint on a copy
        // (see TrimapEditor), so the two share their pixels until the first.
        cv::Mat overlay = image;
        // At the same size the background is kept as it is, sharing its pixels. Otherwise a new
        // image of the new size receives the old background through fitImage, cropped or padded
        // with (128, 128, 0).
        cv::Mat background = m_background;
        if (resized && !background.empty()) {
            background = cv::Mat(image.rows, image.cols, CV_8UC3);
            CImageBufferUtil::fitImage(m_background, background);
        }
        // Everything allocated: from here on nothing can fail.
        m_input = std::move(image);
        m_width = m_input.cols;
        m_height = m_input.rows;
        m_editingOverlay = std::move(overlay);
        m_background = std::move(background);
        // The cache describes the previous input.
        m_laplacian.reset();
        m_inputGeneration = nextInputGeneration();
        // A same-size input keeps trimap, alpha, foreground and composite.
        if (resized) {
            m_trimap.release();
            m_alpha.release();
            m_foreground.release();
            m_composite.release();
        }
        return {};
    } catch (const std::exception& e) {
        // Only running out of memory becomes a status; any other exception goes on to the caller.
        if (!isOutOfMemory(e)) throw;
        return {StatusCode::OutOfMemory, "not enough memory for the input image"};
    }
}

Status CMattingEngine::adoptTrimap(cv::Mat image) {
    // With an 800x600 image, a 640x480 trimap is refused as "the trimap is 640x480, the image
    // 800x600".
    if (m_width >= 0 && (image.cols != m_width || image.rows != m_height))
        return {StatusCode::WrongSize, "the trimap is " + sizeText(image.cols, image.rows) +
                                           ", the image " + sizeText(m_width, m_height)};
    // Without an image yet, the first trimap fixes the task's size.
    if (m_width < 0) {
        m_width = image.cols;
        m_height = image.rows;
    }
    m_trimap = std::move(image);
    return {};
}

Status CMattingEngine::adoptBackground(cv::Mat image) {
    try {
        if (m_width < 0) {
            m_width = image.cols;
            m_height = image.rows;
        } else if (image.cols != m_width || image.rows != m_height) {
            cv::Mat fitted = newImage(3);
            CImageBufferUtil::fitImage(image, fitted);
            image = fitted;
        }
        m_background = std::move(image);
        // Does nothing until both foreground and alpha exist.
        recomposite();
        return {};
    } catch (const std::exception& e) {
        if (!isOutOfMemory(e)) throw;
        return {StatusCode::OutOfMemory, "not enough memory for the background image"};
    }
}

cv::Mat CMattingEngine::compositeOf(const cv::Mat& foreground, const cv::Mat& alpha) const {
    const PackedBuffer f = CImageBufferUtil::imageToBuffer(foreground, 3);
    const PackedBuffer a = CImageBufferUtil::imageToBuffer(alpha, 1);
    cv::Mat composite = newImage(3);
    // A background image takes precedence over the solid colour. adoptBackground and adoptInput
    // keep it at the engine's size, which compositeOverImage requires.
    if (!m_background.empty())
        CImageBufferUtil::compositeOverImage(composite, f.data(), a.data(), m_background);
    else
        CImageBufferUtil::compositeOverColour(composite, f.data(), a.data(), m_solidColour.data());
    return composite;
}

bool CMattingEngine::recomposite() {
    if (m_foreground.empty() || m_alpha.empty()) return false;
    // Uses the current placement, so a new background or colour keeps a placed foreground where it
    // is.
    m_composite = placedComposite(m_placement);
    return true;
}

Status CMattingEngine::setParams(const MattingParams& params) {
    // A reported problem refuses the whole set; nothing is stored.
    if (const auto problem = params.problem())
        return {StatusCode::Unsupported, std::string("parameter out of range: ") + problem->message};
    m_params = params;
    return {};
}

void CMattingEngine::setSolidColour(const std::array<std::uint8_t, 3>& colour) {
    m_solidColour = colour;
    recomposite();
}

// No size check here: both images are stored as given and are later read as m_width x m_height.
void CMattingEngine::setEditedTrimap(cv::Mat trimap, cv::Mat overlay) {
    m_trimap = std::move(trimap);
    m_editingOverlay = std::move(overlay);
}

void CMattingEngine::createUnknownTrimap() {
    if (m_input.empty()) return;
    m_trimap = cv::Mat(m_height, m_width, CV_8UC1, cv::Scalar(TRIMAP_UNKNOWN));
}

void CMattingEngine::precomputeLaplacian() {
    // Cleared first, so without an input the cache ends empty rather than describing an old image.
    m_laplacian.reset();
    if (m_input.empty()) return;
    // Built on the calling thread with RunControl::none().
    m_laplacian = std::make_shared<const LaplacianPlanes>(
        laplacianOfImage(m_input, RunControl::none(), m_params.windowEpsilon()));
}

MattingJob CMattingEngine::snapshot(JobKind kind) const {
    MattingJob job;
    job.m_kind = kind;
    // These Mat and shared_ptr copies share pixels and planes with the engine rather than
    // duplicating them.
    job.m_input = m_input;
    job.m_trimap = m_trimap;
    job.m_alpha = m_alpha;
    job.m_foreground = m_foreground;
    job.m_width = m_width;
    job.m_height = m_height;
    job.m_params = m_params;
    job.m_laplacian = m_laplacian;
    job.m_inputGeneration = m_inputGeneration;
    // Improve Fg is exempt here; prepareImproveForeground() checks it for alpha instead.
    if (kind != JobKind::ImproveForeground && (m_input.empty() || m_trimap.empty()))
        job.m_refusal = {StatusCode::NothingToDo, "an input image and a trimap are needed"};
    return job;
}

MattingJob CMattingEngine::prepareWholeImage() const {
    return snapshot(JobKind::WholeImage);
}

MattingJob CMattingEngine::prepareAlphaOnly(RunStrategy strategy) const {
    MattingJob job = snapshot(JobKind::AlphaOnly);
    job.m_strategy = strategy;
    return job;
}

MattingJob CMattingEngine::prepareRegion(PixelRect rect) const {
    MattingJob job = snapshot(JobKind::Region);
    // Order the corners and clip them to the image.
    if (rect.left > rect.right) std::swap(rect.left, rect.right);
    if (rect.top > rect.bottom) std::swap(rect.top, rect.bottom);
    rect.left = std::max(rect.left, 0);
    rect.top = std::max(rect.top, 0);
    rect.right = std::min(rect.right, m_width - 1);
    rect.bottom = std::min(rect.bottom, m_height - 1);
    job.m_region = rect;
    // An earlier refusal, such as a missing trimap, is kept rather than replaced.
    if (job.m_refusal.ok() && (rect.left > rect.right || rect.top > rect.bottom))
        job.m_refusal = {StatusCode::NothingToDo, "the region lies outside the image"};
    return job;
}

MattingJob CMattingEngine::prepareImproveForeground() const {
    MattingJob job = snapshot(JobKind::ImproveForeground);
    if (m_alpha.empty() || m_input.empty())
        job.m_refusal = {StatusCode::NothingToDo, "an alpha matte is needed"};
    return job;
}

Status CMattingEngine::apply(const JobResult& result) {
    if (!result.status) return result.status;
    // A result computed from another input is dropped as cancelled, even when it succeeded.
    if (result.inputGeneration != m_inputGeneration)
        return {StatusCode::Cancelled, "the input image changed while the run was in progress"};
    // An empty result image means the job did not produce it; the stored one is kept.
    const cv::Mat alpha = result.alpha.empty() ? m_alpha : result.alpha;
    const cv::Mat foreground = result.foreground.empty() ? m_foreground : result.foreground;
    cv::Mat composite = m_composite;
    // An AlphaOnly result keeps the old composite and placement.
    if (result.kind != JobKind::AlphaOnly && !alpha.empty() && !foreground.empty()) {
        // Everything that can fail comes before anything is stored.
        try {
            composite = compositeOf(foreground, alpha);
        } catch (const std::exception& e) {
            if (!isOutOfMemory(e)) throw;
            return {StatusCode::OutOfMemory, "not enough memory for the composite"};
        }
    }
    if (result.laplacian) m_laplacian = result.laplacian;
    // A new matte or foreground is shown where it was computed.
    if (result.kind != JobKind::AlphaOnly) m_placement = {};
    m_alpha = alpha;
    m_foreground = foreground;
    m_composite = composite;
    return {};
}

RunOutcome CMattingEngine::runAndApply(const MattingJob& job, const RunControl& control) {
    const JobResult result = job.run(control);
    Status status = apply(result);
    // A result that apply() refused reports no time.
    const float seconds = status.ok() ? result.seconds : 0.0f;
    return {std::move(status), seconds};
}

RunOutcome CMattingEngine::runWholeImage(const RunControl& control) {
    return runAndApply(prepareWholeImage(), control);
}

RunOutcome CMattingEngine::runRegion(PixelRect rect, const RunControl& control) {
    return runAndApply(prepareRegion(rect), control);
}

RunOutcome CMattingEngine::runWithStrategy(RunStrategy strategy, const RunControl& control) {
    return runAndApply(prepareAlphaOnly(strategy), control);
}

RunOutcome CMattingEngine::improveForeground(const RunControl& control) {
    return runAndApply(prepareImproveForeground(), control);
}
