#pragma once

#include <cstdint>
#include <string>

class CMattingEngine;

// Largest image a project file may describe, in pixels (W * H); its input
// pixels alone then take 300 MB.
inline constexpr std::int64_t kMaxProjectPixels = 100'000'000;

// Saves the engine's project to `path`, completely or not at all. False when
// the engine has no input image or the file cannot be written.
bool saveProjectFile(const CMattingEngine& engine, const std::string& path);
// Loads a project file into the engine; false, leaving the engine as it was,
// when the file cannot be read or is malformed.
bool loadProjectFile(CMattingEngine& engine, const std::string& path);
