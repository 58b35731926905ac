/*
 * Wraps image decoding, encoding and optical flow from a shared library behind plain functions
 * that fail rather than call into nothing when the library is absent. load resolves a version
 * function and three entry points, and keeps them only when all four resolve and the version
 * equals kCodecsPluginVersion; otherwise it closes the handle and yields null pointers. Each
 * wrapper checks available() before calling through a pointer.
 */
#include "imageio/CodecsModule.h"

#include <dlfcn.h>

#include "imageio/PrivateModule.h"
#include "imageio/codecs/CodecsPluginApi.h"

namespace {

constexpr const char* kModuleName = "libquillfen-codecs.so";

struct Module {
    QuillfenDecode decode = nullptr;
    QuillfenEncode encode = nullptr;
    QuillfenOpticalFlow opticalFlow = nullptr;
};

Module load() {
    void* handle = private_module::open(kModuleName);
    if (!handle) return {};
    const auto version =
        reinterpret_cast<QuillfenCodecsVersion>(::dlsym(handle, "quillfen_codecs_version"));
    Module m{reinterpret_cast<QuillfenDecode>(::dlsym(handle, "quillfen_decode")),
             reinterpret_cast<QuillfenEncode>(::dlsym(handle, "quillfen_encode")),
             reinterpret_cast<QuillfenOpticalFlow>(::dlsym(handle, "quillfen_optical_flow"))};
    if (version && m.decode && m.encode && m.opticalFlow && version() == kCodecsPluginVersion)
        return m;
    ::dlclose(handle);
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
    // load fills either all three pointers or none, so testing decode alone stands for all of
    // them.
    return module().decode != nullptr;
}

Decoded decode(const std::uint8_t* data, std::size_t size, int flags, cv::Mat& image) {
    image.release();
    if (!available() || data == nullptr || size == 0) return Decoded::Failed;
    const int outcome = module().decode(data, size, flags, &image);
    // Only a result of 1 with pixels counts as success; a negative result maps to OutOfMemory, and
    // anything else, including 1 with an empty image, maps to Failed.
    if (outcome == 1 && !image.empty()) return Decoded::Ok;
    image.release();
    return outcome < 0 ? Decoded::OutOfMemory : Decoded::Failed;
}

bool encode(const std::string& extension, const cv::Mat& image, std::vector<std::uint8_t>& out) {
    return available() && module().encode(extension.c_str(), &image, &out) == 1;
}

bool opticalFlow(const cv::Mat& from, const cv::Mat& to, cv::Mat& flow) {
    return available() && module().opticalFlow(&from, &to, &flow) == 1;
}

}  // namespace codecs_module
