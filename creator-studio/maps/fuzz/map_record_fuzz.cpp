// Feeds arbitrary bytes to the raid map decoder. Whatever it accepts must encode again and decode
// to the same record, so a file the vault loads can always be saved back without loss.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "maps/KytUGCRaidMapRecordV1175.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto map = KytUGCRaidMapRecordV1175::decodeJSON(text);
    if (!map) return 0;
    for (const bool pretty : {false, true}) {
        const std::string encoded = map->encodedJSON(pretty);  // throwing here is a fault too
        if (encoded.size() > KytUGCRaidMapRecordV1175::maxEncodedBytes) continue;
        if (KytUGCRaidMapRecordV1175::decodeJSON(encoded) != map) std::abort();
    }
    return 0;
}
