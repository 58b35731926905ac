/*
 * Validates a folder path against the chooser's rules and creates its missing levels from the
 * root. It validates first, so a rejected path creates nothing.
 */
#include "engine/FolderPath.h"

#include <filesystem>
#include <system_error>

namespace {

namespace fs = std::filesystem;

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

}  // namespace

bool isValidFolderPath(const std::string& path) {
    if (path.empty() || path[0] != '/') return false;
    if (path == "/") return true;
    if (path.back() == '/') return false;
    std::size_t start = 1;
    while (start <= path.size()) {
        // For "/a/b": component "a" ends at 2, "b" ends at the size 4, and start 5 ends the loop.
        const std::size_t end = std::min(path.find('/', start), path.size());
        const std::string component = path.substr(start, end - start);
        if (component.empty() || component == "." || component == "..") return false;
        if (isBlank(component.front()) || isBlank(component.back())) return false;
        start = end + 1;
    }
    return true;
}

bool createFolderLevels(const std::string& path) {
    if (!isValidFolderPath(path)) return false;
    fs::path level("/");
    for (const fs::path& component : fs::path(path).relative_path()) {
        level /= component;
        std::error_code ec;
        fs::create_directory(level, ec);
        // A creation error is ignored: the level counts as made whenever a folder exists there.
        if (!fs::is_directory(level, ec)) return false;
    }
    return true;
}
