// Decodes arbitrary bytes as a replay clip; whatever decodes must re-encode to the same bytes,
// except for the pad bytes the decoder clears and the trailing bytes it ignores.
#include <cstdlib>
#include <cstring>

#include "replay/KytDeterministicReplayClipV1250.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using Clip = KytDeterministicReplayClipV1250;
    const auto clip = Clip::decodeCompactBinary({data, size}, "fuzz");
    if (!clip) return 0;
    if (clip->title() != "fuzz") std::abort();

    const std::vector<std::uint8_t> bytes = clip->encodeCompactBinary();
    const std::size_t frames = clip->frames.size();
    if (bytes.size() != 20 + 8 * frames + 4 * clip->highlightTickBookmarks.size()) std::abort();
    if (bytes.size() > size) std::abort();
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const bool isPad = i >= 20 && i < 20 + 8 * frames && (i - 20) % 8 == 7;
        if (bytes[i] != (isPad ? 0 : data[i])) std::abort();
    }
    const auto again = Clip::decodeCompactBinary(bytes, "fuzz");
    if (!again || !(*again == *clip)) std::abort();
    return 0;
}
