#pragma once

#include <cstdint>
#include <string>

#include "imageio/Status.h"

class CMattingEngine;

// Largest image a project file may describe, in pixels (W * H); its input
// pixels alone then take 300 MB.
inline constexpr std::int64_t kMaxProjectPixels = 100'000'000;

// Saves the engine's project to `path`, completely or not at all; refused
// when the engine has no input image or the file cannot be written.
Status saveProjectFile(const CMattingEngine& engine, const std::string& path);
// Loads a project file into the engine; refused, leaving the engine as it
// was, when the file cannot be read or is malformed.
Status loadProjectFile(CMattingEngine& engine, const std::string& path);
