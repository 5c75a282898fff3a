/*
 * Converts the receipt to and from ordered JSON through the free functions nlohmann::json finds by
 * argument-dependent lookup; both must use the same keys for a round trip.
 */
#include "governor/KytDrawCallAuditReceiptV1300.h"

void to_json(nlohmann::ordered_json& json, const KytDrawCallAuditReceiptV1300& receipt) {
    json = nlohmann::ordered_json{
        {"rawNodeCount", receipt.rawNodeCount},
        {"batchedChunkCount", receipt.batchedChunkCount},
        {"reductionFactor", receipt.reductionFactor},
        {"totalTrianglesApprox", receipt.totalTrianglesApprox},
    };
}

void from_json(const nlohmann::ordered_json& json, KytDrawCallAuditReceiptV1300& receipt) {
    // Filled first, so a throw at the third key cannot mix new and old values in the caller's
    // receipt.
    KytDrawCallAuditReceiptV1300 decoded;
    json.at("rawNodeCount").get_to(decoded.rawNodeCount);
    json.at("batchedChunkCount").get_to(decoded.batchedChunkCount);
    json.at("reductionFactor").get_to(decoded.reductionFactor);
    json.at("totalTrianglesApprox").get_to(decoded.totalTrianglesApprox);
    receipt = decoded;
}
