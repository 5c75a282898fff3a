/*
 * Converts a shot score to and from JSON, with one encode and one decode template serving both the
 * sorted and the ordered JSON type. The key strings are written out in both templates, so a new or
 * renamed field must be changed in each.
 */
#include "cinema/KytDocumentaryShotScoreV950.h"

#include <nlohmann/json.hpp>

#include "common/StrictJsonFields.h"

namespace {

using quorvex::json::integerField;
using quorvex::json::numberField;

template <typename Json>
void encode(Json& json, const KytDocumentaryShotScoreV950& s) {
    // Starting from a fresh object discards whatever the target held; with ordered_json, the
    // assignments below then fix the key order.
    json = Json::object();
    json["compositionScore01"] = s.compositionScore01;
    json["proximityScore01"] = s.proximityScore01;
    json["rarityMultiplier"] = s.rarityMultiplier;
    json["totalViralScore"] = s.totalViralScore;
    json["estimatedPayoutUSD"] = s.estimatedPayoutUSD;
    json["verdict"] = s.verdict;
}

template <typename Json>
void decode(const Json& json, KytDocumentaryShotScoreV950& score) {
    // Fields are read into a local score, so an exception halfway through cannot leave the caller
    // with a mix of old and new values.
    KytDocumentaryShotScoreV950 s;
    s.compositionScore01 = numberField<float>(json, "compositionScore01");
    s.proximityScore01 = numberField<float>(json, "proximityScore01");
    s.rarityMultiplier = numberField<float>(json, "rarityMultiplier");
    s.totalViralScore = integerField(json, "totalViralScore");
    s.estimatedPayoutUSD = integerField(json, "estimatedPayoutUSD");
    json.at("verdict").get_to(s.verdict);
    score = std::move(s);
}

}  // namespace

void to_json(nlohmann::json& json, const KytDocumentaryShotScoreV950& score) {
    encode(json, score);
}
void from_json(const nlohmann::json& json, KytDocumentaryShotScoreV950& score) {
    decode(json, score);
}
void to_json(nlohmann::ordered_json& json, const KytDocumentaryShotScoreV950& score) {
    encode(json, score);
}
void from_json(const nlohmann::ordered_json& json, KytDocumentaryShotScoreV950& score) {
    decode(json, score);
}
