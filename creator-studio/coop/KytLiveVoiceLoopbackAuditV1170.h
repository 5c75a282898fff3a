#pragma once

#include <nlohmann/json.hpp>

// The measurements of the voice engine's self-test: codec size and fidelity, the spatial test
// mix, the wall cutoff and the state-packet round trip, with the verdict.
struct KytLiveVoiceLoopbackAuditV1170 {
    int rawPCMBytes = 0;          // test signal as 16-bit PCM: samples x 2
    int adpcmPacketBytes = 0;     // the encoded voice packet
    double compressionRatio = 0;  // rawPCMBytes / max(adpcmPacketBytes, 1), 2 decimals
    double decodedSNRDB = 0;      // codec round trip, 1 decimal
    float spatialLeftRMS = 0;
    float spatialRightRMS = 0;
    float wallOccludedCutoffHz = 0;  // two walls
    bool packetRoundTripOK = false;
    bool passed = false;

    bool operator==(const KytLiveVoiceLoopbackAuditV1170&) const = default;
};

// Keyed by field name, in declaration order.
void to_json(nlohmann::ordered_json& j, const KytLiveVoiceLoopbackAuditV1170& audit);
// Throws nlohmann::json exceptions for a missing key or a wrong type.
void from_json(const nlohmann::ordered_json& j, KytLiveVoiceLoopbackAuditV1170& audit);
void from_json(const nlohmann::json& j, KytLiveVoiceLoopbackAuditV1170& audit);
