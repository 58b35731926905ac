// The project file: width, height, input pixels, the flagged trimap, the
// flagged alpha and foreground bytes of the pixels the trimap leaves open,
// and the parameters, then (in quality mode only) a five-byte record.
// Little-endian, no header, no padding.
#include "engine/ProjectFile.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>
#include <sstream>

#include "engine/Archive.h"
#include "imageio/ImageFile.h"
#include "imageio/OutOfMemory.h"
#include "engine/MattingEngine.h"
#include "engine/TrimapEditor.h"

namespace {

// After the parameters, a project in quality mode holds these five bytes:
// a tag and the mode's flag.
constexpr std::uint8_t kQualityRecord[5] = {'Q', 'F', 'Q', 'M', 1};

// The tint strength of the overlay a project opens with.
constexpr int kProjectOverlayTransparency = 150;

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

}  // namespace

Status CMattingEngine::saveProject(CArchive& ar) const {
    if (!ar.isStoring()) return {StatusCode::WriteFailed, "the archive is not for writing"};
    if (m_input.empty()) return {StatusCode::NothingToDo, "there is no input image to save"};
    // A file that loading would refuse is not written at all.
    if (static_cast<std::int64_t>(m_width) * m_height > kMaxProjectPixels)
        return {StatusCode::Unsupported, "the image is too large for a project file"};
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

    ok = ok && m_params.save(ar);
    // Quality mode follows the parameters only when it is on: a project
    // without it has exactly the fields above.
    if (m_params.quality) ok = ok && ar.write(kQualityRecord, sizeof kQualityRecord);
    if (!ok) return {StatusCode::WriteFailed, "cannot write the project"};
    return {};
}

Status CMattingEngine::loadProject(CArchive& ar) {
    const Status malformed{StatusCode::Damaged, "not a project file, or a damaged one"};
    if (!ar.isLoading()) return {StatusCode::Unreadable, "the archive is not for reading"};
    std::int32_t width = 0, height = 0;
    if (!ar.readValue(width) || !ar.readValue(height)) return malformed;
    if (width <= 0 || height <= 0) return malformed;
    const std::int64_t pixels64 = static_cast<std::int64_t>(width) * height;
    if (pixels64 > kMaxProjectPixels) return malformed;
    const auto pixels = static_cast<std::size_t>(pixels64);
    // Refuse before allocating when the file cannot hold the fields it claims.
    const long long remaining = ar.remaining();
    if (remaining >= 0 && static_cast<std::uint64_t>(remaining) < 3 * pixels + 3 + 20) return malformed;

    PackedBuffer input(3 * pixels);
    if (!ar.read(input.data(), input.size())) return malformed;
    bool hasTrimap = false, hasAlpha = false, hasForeground = false;
    PackedBuffer trimap, alpha, foreground;
    if (!readFlag(ar, hasTrimap)) return malformed;
    if (hasTrimap) {
        trimap.resize(pixels);
        if (!ar.read(trimap.data(), pixels)) return malformed;
    }
    if (!readFlag(ar, hasAlpha)) return malformed;
    if (hasAlpha) {
        alpha = hasTrimap ? trimap : PackedBuffer(pixels);
        if (!readSelected(ar, trimap, 1, alpha)) return malformed;
    }
    if (!readFlag(ar, hasForeground)) return malformed;
    if (hasForeground) {
        foreground = input;
        if (!readSelected(ar, trimap, 3, foreground)) return malformed;
    }
    MattingParams params;
    if (!params.load(ar)) return malformed;
    // Values an earlier version's dialog accepted are brought into range.
    if (!params.bringIntoRange()) return malformed;
    if (!ar.atEnd()) {
        std::uint8_t record[sizeof kQualityRecord];
        if (!ar.read(record, sizeof record) ||
            std::memcmp(record, kQualityRecord, sizeof record) != 0 || !ar.atEnd())
            return malformed;
        params.quality = true;
    }

    // Everything read and checked: replace the whole task.
    CMattingEngine loaded;
    loaded.m_params = params;
    loaded.m_width = width;
    loaded.m_height = height;
    loaded.m_input = CImageBufferUtil::newImageFromBuffer(input, width, height, 3);
    loaded.m_inputGeneration = nextInputGeneration();
    if (hasTrimap) loaded.m_trimap = CImageBufferUtil::newImageFromBuffer(trimap, width, height, 1);
    if (hasAlpha) loaded.m_alpha = CImageBufferUtil::newImageFromBuffer(alpha, width, height, 1);
    if (hasForeground) {
        loaded.m_foreground = CImageBufferUtil::newImageFromBuffer(foreground, width, height, 3);
        if (hasAlpha) loaded.composePlaced(0, 0, 1.0f);
    }
    if (hasTrimap)
        loaded.m_editingOverlay =
            renderEditingOverlay(loaded.m_input, maskOfTrimap(loaded.m_trimap), kProjectOverlayTransparency);
    *this = std::move(loaded);
    return {};
}

Status saveProjectFile(const CMattingEngine& engine, const std::string& path) {
    try {
        std::ostringstream out(std::ios::binary);
        CArchive ar(out);
        if (Status saved = engine.saveProject(ar); !saved) return saved;
        const std::string bytes = std::move(out).str();
        return writeFileAtomically(path, bytes.data(), bytes.size());
    } catch (const std::exception& e) {
        if (!isOutOfMemory(e)) throw;
        return {StatusCode::OutOfMemory, "not enough memory to save the project"};
    }
}

Status loadProjectFile(CMattingEngine& engine, const std::string& path) {
    std::error_code ec;
    const auto type = std::filesystem::status(path, ec).type();
    if (type == std::filesystem::file_type::not_found)
        return {StatusCode::FileMissing, "no such file: " + path};
    if (type != std::filesystem::file_type::regular)
        return {StatusCode::Unreadable, "not a regular file: " + path};
    std::ifstream in(path, std::ios::binary);
    if (!in) return {StatusCode::Unreadable, "cannot open " + path};
    try {
        CArchive ar(in);
        return engine.loadProject(ar);
    } catch (const std::exception& e) {
        // OpenCV's images report a failed allocation as a cv::Exception.
        if (!isOutOfMemory(e)) throw;
        return {StatusCode::OutOfMemory, "not enough memory to load " + path};
    }
}
