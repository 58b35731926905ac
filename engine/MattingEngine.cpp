#include "engine/MattingEngine.h"

#include "engine/ImageFile.h"
#include "optimizers/Laplacian.h"

CMattingEngine::CMattingEngine() = default;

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

bool CMattingEngine::loadInputImage(const std::string& path) {
    cv::Mat image = readImageFile(path, true);
    if (image.empty()) return false;

    const bool resized = image.cols != m_width || image.rows != m_height;
    m_input = image;
    m_width = image.cols;
    m_height = image.rows;
    m_editingOverlay = image.clone();
    // The cache and the sets describe the previous input.
    m_laplacian = LaplacianPlanes();
    m_fgSet.reset();
    m_bgSet.reset();
    if (resized) {
        m_trimap.release();
        m_alpha.release();
        m_foreground.release();
        m_composite.release();
        if (!m_background.empty()) {
            cv::Mat fitted = newImage(3);
            CImageBufferUtil::fitImage(m_background, fitted);
            m_background = fitted;
        }
    }
    return true;
}

bool CMattingEngine::loadTrimap(const std::string& path) {
    cv::Mat image = readImageFile(path, false);
    if (image.empty()) return false;
    if (m_width >= 0 && (image.cols != m_width || image.rows != m_height)) return false;
    if (m_width < 0) {
        m_width = image.cols;
        m_height = image.rows;
    }
    m_trimap = image;
    return true;
}

bool CMattingEngine::loadBackground(const std::string& path) {
    cv::Mat image = readImageFile(path, true);
    if (image.empty()) return false;
    if (m_width < 0) {
        m_width = image.cols;
        m_height = image.rows;
    } else if (image.cols != m_width || image.rows != m_height) {
        cv::Mat fitted = newImage(3);
        CImageBufferUtil::fitImage(image, fitted);
        image = fitted;
    }
    m_background = image;
    recomposite();
    return true;
}

void CMattingEngine::buildComposite(const std::uint8_t* foreground, const std::uint8_t* alpha) {
    m_composite = newImage(3);
    if (!m_background.empty())
        CImageBufferUtil::compositeOverImage(m_composite, foreground, alpha, m_background);
    else
        CImageBufferUtil::compositeOverColour(m_composite, foreground, alpha, m_solidColour.data());
}

bool CMattingEngine::recomposite() {
    if (m_foreground.empty() || m_alpha.empty()) return false;
    const PackedBuffer foreground = CImageBufferUtil::imageToBuffer(m_foreground, 3);
    const PackedBuffer alpha = CImageBufferUtil::imageToBuffer(m_alpha, 1);
    buildComposite(foreground.data(), alpha.data());
    return true;
}

void CMattingEngine::createUnknownTrimap() {
    if (m_input.empty()) return;
    m_trimap = cv::Mat(m_height, m_width, CV_8UC1, cv::Scalar(TRIMAP_UNKNOWN));
}

void CMattingEngine::buildBoundarySets(const std::uint8_t* colour, const std::uint8_t* trimap,
                                       int width, int height) {
    m_fgSet.reset();
    m_bgSet.reset();
    m_fgSet = std::make_unique<BoundarySampleSet>(colour, trimap, TRIMAP_FG, width, height);
    m_bgSet = std::make_unique<BoundarySampleSet>(colour, trimap, TRIMAP_BG, width, height);
}

void CMattingEngine::precomputeLaplacian() {
    m_laplacian = LaplacianPlanes();
    const std::vector<float> colour = CImageBufferUtil::imageToFloatColour(m_input);
    if (colour.empty()) return;
    m_laplacian = computeLaplacian(colour.data(), m_width, m_height);
}
