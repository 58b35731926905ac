#pragma once

#include <cstddef>
#include <cstdint>

// What PNG reading accepts, whichever decoder reads the file.
namespace png_limits {
// Most pixels an image may hold.
inline constexpr std::uint64_t kMaxPixels = 1ull << 30;
// Widest and tallest image read (libpng's own default, made explicit).
inline constexpr std::uint32_t kMaxSide = 1'000'000;
// Most bytes any one chunk other than the image data may take, compressed or
// decompressed (colour profiles are the largest ones used).
inline constexpr std::size_t kMaxChunkBytes = 8u << 20;
// Most ancillary chunks kept in memory (suggested palettes and the like).
inline constexpr int kMaxCachedChunks = 64;
}  // namespace png_limits
