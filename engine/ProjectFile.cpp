// The project file: width, height, input pixels, the flagged trimap, the
// flagged alpha and foreground bytes of the pixels the trimap leaves open,
// and the parameters. Little-endian, no header, no padding.
#include "engine/ProjectFile.h"

#include <fstream>
#include <sstream>

#include "engine/Archive.h"
#include "engine/ImageFile.h"
#include "engine/MattingEngine.h"

namespace {

bool isOpen(std::uint8_t code) {
    return code == TRIMAP_UNKNOWN || code == TRIMAP_MISSING;
}

// Reads one flag byte; true in `present` for any non-zero value.
bool readFlag(CArchive& ar, bool& present) {
    std::uint8_t flag = 0;
    if (!ar.read(&flag, 1)) return false;
    present = flag != 0;
    return true;
}

// Reads `channels` bytes for every selected pixel (all pixels without a
// trimap, else those the trimap leaves open) into `values`, which already
// holds the reconstruction of the other pixels.
bool readSelected(CArchive& ar, const PackedBuffer& trimap, int channels, PackedBuffer& values) {
    const std::size_t pixels = values.size() / channels;
    if (trimap.empty()) return ar.read(values.data(), values.size());
    const std::size_t selected =
        static_cast<std::size_t>(std::count_if(trimap.begin(), trimap.end(), isOpen));
    PackedBuffer stored(selected * channels);
    if (!ar.read(stored.data(), stored.size())) return false;
    std::size_t next = 0;
    for (std::size_t i = 0; i < pixels; ++i) {
        if (!isOpen(trimap[i])) continue;
        std::copy_n(&stored[next], channels, &values[i * channels]);
        next += channels;
    }
    return true;
}

// Writes the selected pixels' bytes of `values`.
bool writeSelected(CArchive& ar, const PackedBuffer& trimap, int channels,
                   const PackedBuffer& values) {
    if (trimap.empty()) return ar.write(values.data(), values.size());
    PackedBuffer stored;
    stored.reserve(values.size());
    for (std::size_t i = 0; i < trimap.size(); ++i)
        if (isOpen(trimap[i]))
            stored.insert(stored.end(), &values[i * channels], &values[i * channels] + channels);
    return ar.write(stored.data(), stored.size());
}

cv::Mat imageFromBuffer(int width, int height, int channels, const PackedBuffer& buffer) {
    cv::Mat image(height, width, CV_8UC(channels));
    CImageBufferUtil::bufferToImage(image, buffer.data(), channels);
    return image;
}

}  // namespace

bool CMattingEngine::saveProject(CArchive& ar) const {
    if (!ar.isStoring() || m_input.empty()) return false;
    // A file that loading would refuse is not written at all.
    if (static_cast<std::int64_t>(m_width) * m_height > kMaxProjectPixels) return false;
    bool ok = ar.writeValue(static_cast<std::int32_t>(m_width)) &&
              ar.writeValue(static_cast<std::int32_t>(m_height));
    const PackedBuffer input = CImageBufferUtil::imageToBuffer(m_input, 3);
    ok = ok && ar.write(input.data(), input.size());

    const PackedBuffer trimap = CImageBufferUtil::imageToBuffer(m_trimap, 1);
    const std::uint8_t trimapFlag = trimap.empty() ? 0 : 1;
    ok = ok && ar.write(&trimapFlag, 1) && ar.write(trimap.data(), trimap.size());

    const std::uint8_t alphaFlag = m_alpha.empty() ? 0 : 1;
    ok = ok && ar.write(&alphaFlag, 1);
    if (alphaFlag)
        ok = ok && writeSelected(ar, trimap, 1, CImageBufferUtil::imageToBuffer(m_alpha, 1));

    const std::uint8_t foregroundFlag = m_foreground.empty() ? 0 : 1;
    ok = ok && ar.write(&foregroundFlag, 1);
    if (foregroundFlag)
        ok = ok && writeSelected(ar, trimap, 3, CImageBufferUtil::imageToBuffer(m_foreground, 3));

    return ok && m_params.save(ar);
}

bool CMattingEngine::loadProject(CArchive& ar) {
    if (!ar.isLoading()) return false;
    std::int32_t width = 0, height = 0;
    if (!ar.readValue(width) || !ar.readValue(height)) return false;
    if (width <= 0 || height <= 0) return false;
    const std::int64_t pixels64 = static_cast<std::int64_t>(width) * height;
    if (pixels64 > kMaxProjectPixels) return false;
    const auto pixels = static_cast<std::size_t>(pixels64);
    // Refuse before allocating when the file cannot hold the fields it claims.
    const long long remaining = ar.remaining();
    if (remaining >= 0 && static_cast<std::uint64_t>(remaining) < 3 * pixels + 3 + 20) return false;

    PackedBuffer input(3 * pixels);
    if (!ar.read(input.data(), input.size())) return false;
    bool hasTrimap = false, hasAlpha = false, hasForeground = false;
    PackedBuffer trimap, alpha, foreground;
    if (!readFlag(ar, hasTrimap)) return false;
    if (hasTrimap) {
        trimap.resize(pixels);
        if (!ar.read(trimap.data(), pixels)) return false;
    }
    if (!readFlag(ar, hasAlpha)) return false;
    if (hasAlpha) {
        alpha = hasTrimap ? trimap : PackedBuffer(pixels);
        if (!readSelected(ar, trimap, 1, alpha)) return false;
    }
    if (!readFlag(ar, hasForeground)) return false;
    if (hasForeground) {
        foreground = input;
        if (!readSelected(ar, trimap, 3, foreground)) return false;
    }
    MattingParams params;
    if (!params.load(ar) || !ar.atEnd()) return false;

    // Everything read and checked: replace the whole task.
    CMattingEngine loaded;
    loaded.m_params = params;
    loaded.m_width = width;
    loaded.m_height = height;
    loaded.m_input = imageFromBuffer(width, height, 3, input);
    if (hasTrimap) loaded.m_trimap = imageFromBuffer(width, height, 1, trimap);
    if (hasAlpha) loaded.m_alpha = imageFromBuffer(width, height, 1, alpha);
    if (hasForeground) {
        loaded.m_foreground = imageFromBuffer(width, height, 3, foreground);
        if (hasAlpha) loaded.composePlaced(0, 0, 1.0f);
    }
    if (hasTrimap) {
        PackedBuffer mask = trimap;
        std::replace(mask.begin(), mask.end(), TRIMAP_BG, std::uint8_t{50});
        loaded.renderEditingOverlay(mask.data(), 150);
    }
    *this = std::move(loaded);
    return true;
}

bool saveProjectFile(const CMattingEngine& engine, const std::string& path) {
    std::ostringstream out(std::ios::binary);
    CArchive ar(out);
    if (!engine.saveProject(ar)) return false;
    const std::string bytes = std::move(out).str();
    return writeFileAtomically(path, bytes.data(), bytes.size());
}

bool loadProjectFile(CMattingEngine& engine, const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    CArchive ar(in);
    return engine.loadProject(ar);
}
