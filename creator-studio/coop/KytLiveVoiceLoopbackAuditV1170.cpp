/*
 * Converts the self-test's audit to JSON and back. Float fields pass through a shortest-decimal
 * step on the way out, because JSON numbers are held as doubles; both readers share one template.
 */
#include "coop/KytLiveVoiceLoopbackAuditV1170.h"

#include <charconv>
#include <cstdlib>

namespace {

// The shortest decimal that reads back as the same float (1126.4, not 1126.4000244140625).
double shortestDecimal(float value) {
    char text[32];
    // The size passed leaves one byte free, since to_chars writes no terminator and strtod needs
    // one.
    const auto end = std::to_chars(text, text + sizeof(text) - 1, value).ptr;
    *end = '\0';
    return std::strtod(text, nullptr);
}

// Fields are filled one by one, so an exception for a later key leaves the earlier ones already
// overwritten.
template <class Json>
void auditFrom(const Json& j, KytLiveVoiceLoopbackAuditV1170& a) {
    j.at("rawPCMBytes").get_to(a.rawPCMBytes);
    j.at("adpcmPacketBytes").get_to(a.adpcmPacketBytes);
    j.at("compressionRatio").get_to(a.compressionRatio);
    j.at("decodedSNRDB").get_to(a.decodedSNRDB);
    j.at("spatialLeftRMS").get_to(a.spatialLeftRMS);
    j.at("spatialRightRMS").get_to(a.spatialRightRMS);
    j.at("wallOccludedCutoffHz").get_to(a.wallOccludedCutoffHz);
    j.at("packetRoundTripOK").get_to(a.packetRoundTripOK);
    j.at("passed").get_to(a.passed);
}

}  // namespace

void to_json(nlohmann::ordered_json& j, const KytLiveVoiceLoopbackAuditV1170& a) {
    // Starting from a new object drops whatever j held before.
    j = nlohmann::ordered_json::object();
    j["rawPCMBytes"] = a.rawPCMBytes;
    j["adpcmPacketBytes"] = a.adpcmPacketBytes;
    j["compressionRatio"] = a.compressionRatio;
    j["decodedSNRDB"] = a.decodedSNRDB;
    j["spatialLeftRMS"] = shortestDecimal(a.spatialLeftRMS);
    j["spatialRightRMS"] = shortestDecimal(a.spatialRightRMS);
    j["wallOccludedCutoffHz"] = shortestDecimal(a.wallOccludedCutoffHz);
    j["packetRoundTripOK"] = a.packetRoundTripOK;
    j["passed"] = a.passed;
}

void from_json(const nlohmann::ordered_json& j, KytLiveVoiceLoopbackAuditV1170& a) {
    auditFrom(j, a);
}

void from_json(const nlohmann::json& j, KytLiveVoiceLoopbackAuditV1170& a) { auditFrom(j, a); }
