#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "media/StagedFile.h"

namespace vistrel {

// Writes a BGRA frame (row 0 at the top, width * 4 bytes per row) as an opaque 8-bit RGB PNG.
// The file appears only when complete: it is written into a staged file beside `to` and put over
// `to` (replacing an existing file); on failure nothing is left and `to` is untouched. Returns an
// empty text on success, else one line naming the file and the cause.
std::string writeOpaquePNG(const std::filesystem::path& to, std::span<const std::uint8_t> bgra,
                           int width, int height);

// The same into a staged file the caller places.
std::string encodeOpaquePNG(quorvex::media::StagedFile& file, std::span<const std::uint8_t> bgra,
                            int width, int height);

// A BGRA frame premultiplied by its alpha as an 8-bit RGBA PNG, whose alpha is straight (PNG
// stores colour unassociated): the colour is divided by alpha once here, fully transparent pixels
// are black. Into a staged file the caller places; errors as above.
std::string encodeTransparentPNG(quorvex::media::StagedFile& file,
                                 std::span<const std::uint8_t> premultipliedBgra, int width,
                                 int height);

}  // namespace vistrel
