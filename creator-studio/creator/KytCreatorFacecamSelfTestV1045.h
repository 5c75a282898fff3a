#pragma once

#include <filesystem>

#include "creator/KytCreatorFacecamSelfTestReceiptV1045.h"

// Proves without a camera that the facecam blend removes the background: paints a synthetic
// person and its mask, cuts the person out with the feed's blend, measures the transparent and
// opaque shares, pastes the cut-out over a synthetic game frame with the overlay banner and
// writes that as a 1280x720 PNG. Stateless; safe to call from any thread.
struct KytCreatorFacecamSelfTestV1045 {
    // Creates the PNG's missing parent folders (their failure is thrown unchanged, as
    // std::filesystem::filesystem_error) and replaces `location` only with a complete picture.
    // Other failures throw quorvex::DomainError with domain "CreatorCam" and an empty
    // description: 1 the game frame, 2 the camera or mask picture cannot be made, 3 the PNG
    // cannot be created, 4 it cannot be written completely, 5 a text cannot be drawn.
    static KytCreatorFacecamSelfTestReceiptV1045 runSelfTestAndRenderProof(
        const std::filesystem::path& location);
};
