// Decodes arbitrary bytes as a session hello; whatever decodes must re-encode to the same bytes.
#include <algorithm>
#include <cstdlib>

#include "coop/CoopSessionProtocol.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> input(data, size);
    const auto hello = quorvex::coop::CoopSessionHello::decode(input);
    if (!hello) return 0;
    const std::vector<std::uint8_t> wire = hello->encode();
    if (wire.size() != size || !std::equal(wire.begin(), wire.end(), data)) std::abort();
    return 0;
}
