#include "cinema/KytDocumentaryShotScoreV950.h"

#include <nlohmann/json.hpp>

namespace {

template <typename Json>
void encode(Json& json, const KytDocumentaryShotScoreV950& s) {
    json = Json::object();
    json["compositionScore01"] = s.compositionScore01;
    json["proximityScore01"] = s.proximityScore01;
    json["rarityMultiplier"] = s.rarityMultiplier;
    json["totalViralScore"] = s.totalViralScore;
    json["estimatedPayoutUSD"] = s.estimatedPayoutUSD;
    json["verdict"] = s.verdict;
}

template <typename Json>
float floatField(const Json& json, const char* key) {
    const auto& value = json.at(key);
    if (!value.is_number()) {
        throw Json::type_error::create(302, std::string(key) + " must be a number", &value);
    }
    return value.template get<float>();
}

template <typename Json>
std::int64_t integerField(const Json& json, const char* key) {
    const auto& value = json.at(key);
    if (!value.is_number_integer() ||
        (value.is_number_unsigned() &&
         value.template get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))) {
        throw Json::type_error::create(302, std::string(key) + " must be a 64-bit integer", &value);
    }
    return value.template get<std::int64_t>();
}

template <typename Json>
void decode(const Json& json, KytDocumentaryShotScoreV950& score) {
    KytDocumentaryShotScoreV950 s;
    s.compositionScore01 = floatField(json, "compositionScore01");
    s.proximityScore01 = floatField(json, "proximityScore01");
    s.rarityMultiplier = floatField(json, "rarityMultiplier");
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
