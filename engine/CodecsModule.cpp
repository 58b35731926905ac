/*
 * Finds the codecs shared library at most once per process and forwards decode and encode calls to
 * it. load() tries the executable's own folder, then a build folder when one is compiled in. It
 * keeps the first library whose three entry points resolve and whose reported version equals
 * kCodecsPluginVersion. When none fits, both function pointers stay null, and every call returns
 * an empty image or false.
 */
#include "engine/CodecsModule.h"

#include <dlfcn.h>

#include <filesystem>
#include <system_error>

#include "engine/codecs/CodecsPluginApi.h"

namespace {

constexpr const char* kModuleName = "libquillfen-codecs.so";

struct Module {
    QuillfenDecode decode = nullptr;
    QuillfenEncode encode = nullptr;
};

// Only fixed folders are searched, never one derived from a file being read.
std::vector<std::filesystem::path> candidateFolders() {
    std::vector<std::filesystem::path> folders;
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) folders.push_back(self.parent_path());
#ifdef QUILLFEN_CODECS_BUILD_DIR
    folders.emplace_back(QUILLFEN_CODECS_BUILD_DIR);
#endif
    return folders;
}

Module load() {
    for (const auto& folder : candidateFolders()) {
        const std::string path = (folder / kModuleName).string();
        // RTLD_NOW resolves every symbol while loading, so a library with an unmet dependency
        // fails here and the next folder is tried.
        void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) continue;
        const auto version =
            reinterpret_cast<QuillfenCodecsVersion>(::dlsym(handle, "quillfen_codecs_version"));
        Module m{reinterpret_cast<QuillfenDecode>(::dlsym(handle, "quillfen_decode")),
                 reinterpret_cast<QuillfenEncode>(::dlsym(handle, "quillfen_encode"))};
        // A library failing any check is closed. The handle of a kept one is not stored, so it
        // stays loaded.
        if (version && m.decode && m.encode && version() == kCodecsPluginVersion) return m;
        ::dlclose(handle);
    }
    return {};
}

// Loaded once, on first use; kept for the life of the process.
const Module& module() {
    static const Module loaded = load();
    return loaded;
}

}  // namespace

namespace codecs_module {

bool available() {
    return module().decode != nullptr;
}

cv::Mat decode(const std::vector<std::uint8_t>& bytes, int flags) {
    cv::Mat image;
    if (!available() || bytes.empty()) return image;
    // On a failed decode, whatever the plugin left in image is released, so callers always get an
    // empty Mat.
    if (!module().decode(bytes.data(), bytes.size(), flags, &image)) image.release();
    return image;
}

bool encode(const std::string& extension, const cv::Mat& image, std::vector<std::uint8_t>& out) {
    return available() && module().encode(extension.c_str(), &image, &out) == 1;
}

}  // namespace codecs_module
