#pragma once

#include <cstddef>
#include <string>

#include "imageio/Status.h"

// Writes bytes to `path`, completely or not at all: through a new temporary
// file in the target's folder (a dot-name ending in a random suffix, created
// exclusively and never through a symbolic link), flushed to the disk,
// renamed over the target, and the folder flushed so that the new name
// survives a power loss.
//
// A target that is a symbolic link (or a chain of them, dangling or not) is
// followed: the file it leads to is replaced, in that file's folder, and the
// link stays a link. An existing target is replaced only when this process
// may write it (a read-only file is refused, as writing it in place would
// be), never when replacing it would change its owner or group (another
// user's file is refused; as root the new file is given the old owner), and
// never when it is not a regular file (a folder, FIFO, device or socket).
// A replaced file keeps its permission bits; a new file gets those of the
// process's umask. On failure the temporary is removed, an existing file is
// left untouched and the status says why (the system's reason: "Permission
// denied", "No space left on device", "File name too long", ...).
Status writeFileAtomically(const std::string& path, const void* data, std::size_t size);

// What writeFileAtomically(path, ...) would refuse before writing a byte,
// found by its own first steps: the temporary is created in the target's
// folder and removed again; the target is not touched. Ok when nothing is.
Status checkFileWritable(const std::string& path);

// True when both paths name the same existing file (the same device and
// inode once every symbolic link is followed); false when either does not
// exist or cannot be examined.
bool isSameFile(const std::string& first, const std::string& second);
