#pragma once

// Modules of the program's own installation, loaded with dlopen.
namespace private_module {

// Opens the module `name` (a file name, "libquillfen-codecs.so") from where
// the running program's installation keeps it: beside the program (a build
// folder), then in its private library folder. Returns the dlopen handle,
// or null when it is in neither place or cannot be loaded.
void* open(const char* name);

}  // namespace private_module
