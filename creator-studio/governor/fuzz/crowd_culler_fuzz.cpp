// Arbitrary crowds, cameras and profiles (NaN, infinities, huge frame indices included): the culler
// must stay defined and keep its promises about slots and budgets.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "governor/KytCameraConeCrowdCullerV1300.h"

namespace {

struct Reader {
    const std::uint8_t* data;
    std::size_t size;
    // Copies at most the bytes that are left, so a read never passes the end, and the rest of the
    // value stays zero. With three bytes left, a float gets those three and one zero byte.
    template <typename T>
    T take() {
        T value{};
        const std::size_t n = size < sizeof(T) ? size : sizeof(T);
        std::memcpy(&value, data, n);
        data += n;
        size -= n;
        return value;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using quorvex::governor::Float2;
    Reader in{data, size};
    const auto tierIndex = in.take<std::uint8_t>() % 4;
    KytThermalRenderProfileV1300 profile =
        KytThermalRenderProfileV1300::forTier(KytThermalTierV1300s::allCases[tierIndex]);
    // Signed bytes give limits from -128 to 127, so negative limits and limits smaller than the
    // crowd both occur.
    profile.maxVisibleActors = in.take<std::int8_t>();
    profile.clothSimBudget = in.take<std::int8_t>();
    profile.hairSimBudget = in.take<std::int8_t>();
    profile.actorCullDistanceMeters = in.take<float>();
    const Float2 cameraPos{in.take<float>(), in.take<float>()};
    const Float2 cameraForward{in.take<float>(), in.take<float>()};
    const auto frameIndex = in.take<std::int64_t>();
    // Drawn apart from the number of positions, so the cloth list can be shorter or longer than
    // the crowd.
    const std::size_t clothCount = in.take<std::uint8_t>();
    std::vector<bool> cloth;
    for (std::size_t i = 0; i < clothCount; ++i) cloth.push_back(i % 3 != 0);
    // The fields above take 33 bytes and each actor 8, so an input under 41 bytes tests an empty
    // crowd, and up to 7 trailing bytes go unused.
    std::vector<Float2> positions;
    while (in.size >= 8) positions.push_back({in.take<float>(), in.take<float>()});

    const auto decisions = KytCameraConeCrowdCullerV1300::evaluateCrowd(
        positions, cloth, cameraPos, cameraForward, profile, frameIndex);
    // Checked first, because the loop below matches decision i with cloth entry i.
    if (decisions.size() != positions.size()) std::abort();
    std::int64_t visible = 0, clothGranted = 0, hairGranted = 0;
    for (std::size_t i = 0; i < decisions.size(); ++i) {
        const auto& d = decisions[i];
        if (!d.isVisible && (d.shouldStepAnimationThisFrame || d.allowClothSim || d.allowHairSim)) {
            std::abort();
        }
        if (!d.shouldStepAnimationThisFrame && (d.allowClothSim || d.allowHairSim)) std::abort();
        // An actor past the end of the cloth list counts as wearing none.
        if (d.allowClothSim && !(i < cloth.size() && cloth[i])) std::abort();
        visible += d.isVisible;
        clothGranted += d.allowClothSim;
        hairGranted += d.allowHairSim;
    }
    // A negative limit counts as zero: with -5, not one actor may be visible.
    if (visible > (profile.maxVisibleActors < 0 ? 0 : profile.maxVisibleActors)) std::abort();
    if (clothGranted > (profile.clothSimBudget < 0 ? 0 : profile.clothSimBudget)) std::abort();
    if (hairGranted > (profile.hairSimBudget < 0 ? 0 : profile.hairSimBudget)) std::abort();
    return 0;
}
