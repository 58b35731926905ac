#pragma once

// What the program looks up in the window module.

// The module's file, beside the program or in its private library folder.
inline constexpr const char* kWindowModuleName = "libquillfen-window.so";

// Its entry: runs the window application on the command line and returns
// the program's exit status.
inline constexpr const char* kWindowMainSymbol = "quillfen_window_main";
using QuillfenWindowMain = int (*)(int argc, char** argv);
