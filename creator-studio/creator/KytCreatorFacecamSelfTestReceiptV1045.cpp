/*
 * Converts the self-test receipt to and from JSON for both nlohmann value types, the key-sorting
 * json and the insertion-ordered ordered_json. The four public functions are the overloads the
 * library finds by argument-dependent lookup; they forward to one encode and one decode template,
 * so both types share the same keys and checks.
 */
#include "creator/KytCreatorFacecamSelfTestReceiptV1045.h"

#include <nlohmann/json.hpp>

namespace {

template <typename Json>
void encode(Json& json, const KytCreatorFacecamSelfTestReceiptV1045& r) {
    // Discards whatever the value held before, so no old key survives. The assignments below then
    // fix the key order that ordered_json keeps.
    json = Json::object();
    json["proofPNGPath"] = r.proofPNGPath;
    json["bgOcclusionTransparentRatio"] = r.bgOcclusionTransparentRatio;
    json["subjectOpaqueRatio"] = r.subjectOpaqueRatio;
    json["replayKitAvailable"] = r.replayKitAvailable;
    json["dragAndScaleClampedOK"] = r.dragAndScaleClampedOK;
    json["micLevelMeterWorking"] = r.micLevelMeterWorking;
}

// Accepts integers as well as floats, so 1 and 1.0 both read as 1.0. A bool, string or null throws
// type error 302 with the key in its message, and a missing key already throws in at().
template <typename Json>
double number(const Json& json, const char* key) {
    const auto& value = json.at(key);
    if (!value.is_number()) {
        throw Json::type_error::create(302, std::string(key) + " must be a number", &value);
    }
    return value.template get<double>();
}

// Fields are assigned one at a time, so a throw at a later key leaves the earlier fields of r
// already overwritten.
template <typename Json>
void decode(const Json& json, KytCreatorFacecamSelfTestReceiptV1045& r) {
    r.proofPNGPath = json.at("proofPNGPath").template get<std::string>();
    r.bgOcclusionTransparentRatio = number(json, "bgOcclusionTransparentRatio");
    r.subjectOpaqueRatio = number(json, "subjectOpaqueRatio");
    r.replayKitAvailable = json.at("replayKitAvailable").template get<bool>();
    r.dragAndScaleClampedOK = json.at("dragAndScaleClampedOK").template get<bool>();
    r.micLevelMeterWorking = json.at("micLevelMeterWorking").template get<bool>();
}

}  // namespace

void to_json(nlohmann::json& json, const KytCreatorFacecamSelfTestReceiptV1045& r) {
    encode(json, r);
}
void from_json(const nlohmann::json& json, KytCreatorFacecamSelfTestReceiptV1045& r) {
    decode(json, r);
}
void to_json(nlohmann::ordered_json& json, const KytCreatorFacecamSelfTestReceiptV1045& r) {
    encode(json, r);
}
void from_json(const nlohmann::ordered_json& json, KytCreatorFacecamSelfTestReceiptV1045& r) {
    decode(json, r);
}
