#include "imageio/CodecsModule.h"

#include <dlfcn.h>

#include <filesystem>
#include <system_error>

#include "imageio/codecs/CodecsPluginApi.h"

namespace {

constexpr const char* kModuleName = "libquillfen-codecs.so";

struct Module {
    QuillfenDecode decode = nullptr;
    QuillfenEncode encode = nullptr;
    QuillfenOpticalFlow opticalFlow = nullptr;
};

// The module is looked for only where the running program's installation
// keeps it: beside the program (a build folder), then in its private library
// folder (an installation or a package: ../lib/<multiarch>/quillfen from the
// program's folder); never in a folder derived from a file being read, from
// the working directory or from the environment: whoever can write there
// could replace the program itself.
void* openModule() {
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return nullptr;
    const std::filesystem::path folder = self.parent_path();
    for (const std::filesystem::path& place :
         {folder, folder / QUILLFEN_MODULE_DIR_FROM_PROGRAM}) {
        const std::string path = (place / kModuleName).lexically_normal().string();
        if (!std::filesystem::exists(path, ec)) continue;
        // An absolute path: dlopen then searches nothing else.
        if (void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) return handle;
    }
    return nullptr;
}

Module load() {
    void* handle = openModule();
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
    return module().decode != nullptr;
}

Decoded decode(const std::uint8_t* data, std::size_t size, int flags, cv::Mat& image) {
    image.release();
    if (!available() || data == nullptr || size == 0) return Decoded::Failed;
    const int outcome = module().decode(data, size, flags, &image);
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
