// Picture bytes from outside: PNG and JPEG (with their embedded colour profiles), GIF and BMP,
// with the engine's own header and chunk checks, premultiplication and resampling. WebP and HEIF
// inputs are left to their own libraries' fuzzing.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/artwork/LaunchScreenArtwork.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size >= 12 && (std::memcmp(data, "RIFF", 4) == 0 || std::memcmp(data + 4, "ftyp", 4) == 0))
        return 0;
    const auto artwork = LaunchScreenArtwork::decode(data, size);
    if (artwork) {
        // Whatever decodes is a clamped, fully allocated texture.
        if (artwork->width < 64 || artwork->width > 2048 || artwork->height < 64 ||
            artwork->height > 2048 ||
            artwork->pixels.size() !=
                static_cast<std::size_t>(artwork->width) * artwork->height * 4)
            __builtin_trap();
    }
    return 0;
}
