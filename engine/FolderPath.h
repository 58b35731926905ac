#pragma once

#include <string>

// The folder paths the folder chooser accepts: absolute, no empty component
// (no doubled separator), no trailing separator but the root's, no component
// that begins or ends with a space or a tab, no "." or ".." component. A
// component may begin with a full stop (hidden folders).
bool isValidFolderPath(const std::string& path);

// Creates the missing levels of a valid folder path one by one from the root.
// True when the whole path exists afterwards; false at the first level that
// does not (the levels created before it stay).
bool createFolderLevels(const std::string& path);
