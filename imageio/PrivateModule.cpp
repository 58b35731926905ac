#include "imageio/PrivateModule.h"

#include <dlfcn.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace private_module {

// Never a folder derived from a file being read, from the working directory
// or from the environment: whoever can write there could replace the
// program itself. The private folder is ../lib/<multiarch>/<package> from
// the program's folder in an installation or a package.
void* open(const char* name) {
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return nullptr;
    const std::filesystem::path folder = self.parent_path();
    for (const std::filesystem::path& place : {folder, folder / QUILLFEN_MODULE_DIR_FROM_PROGRAM}) {
        const std::string path = (place / name).lexically_normal().string();
        if (!std::filesystem::exists(path, ec)) continue;
        // An absolute path: dlopen then searches nothing else.
        if (void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) return handle;
    }
    return nullptr;
}

}  // namespace private_module
