#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>

// What a static batch saved: input nodes, chunks made and the estimated triangle load.
struct KytDrawCallAuditReceiptV1300 {
    std::int64_t rawNodeCount = 0;
    std::int64_t batchedChunkCount = 0;
    double reductionFactor = 1.0;  // input nodes per chunk, to one decimal
    std::int64_t totalTrianglesApprox = 0;

    friend bool operator==(const KytDrawCallAuditReceiptV1300&,
                           const KytDrawCallAuditReceiptV1300&) = default;
};

// Keyed by field name in declaration order. Decoding throws nlohmann::json exceptions for a
// missing key or a value that is not a number, and leaves the receipt unchanged then.
void to_json(nlohmann::ordered_json& json, const KytDrawCallAuditReceiptV1300& receipt);
void from_json(const nlohmann::ordered_json& json, KytDrawCallAuditReceiptV1300& receipt);
