#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

namespace vistrel {

// Writes a BGRA frame (row 0 at the top, width * 4 bytes per row) as an opaque 8-bit RGB PNG.
// The file appears only when complete: it is written under a hidden temporary name in the same
// folder and renamed over `to` (replacing an existing file); on failure the temporary is removed
// and `to` is untouched. Returns an empty text on success, else what went wrong.
std::string writeOpaquePNG(const std::filesystem::path& to, std::span<const std::uint8_t> bgra,
                           int width, int height);

}  // namespace vistrel
