/*
 * Converts a clip receipt to and from JSON for both nlohmann object types, the key-sorted json and
 * the insertion-ordered ordered_json. The overloads, which nlohmann finds by argument-dependent
 * lookup, forward to one pair of templates, so both types share the same keys.
 */
#include "juice/KytViralClipReceiptV1030.h"

#include <nlohmann/json.hpp>

namespace {

template <typename Json>
void encode(Json& json, const KytViralClipReceiptV1030& receipt) {
    // Assigning a new object drops whatever json held before.
    json = Json{
        {"outputPath", receipt.outputPath},
        {"width", receipt.width},
        {"height", receipt.height},
        {"frameCount", receipt.frameCount},
        {"durationSeconds", receipt.durationSeconds},
        {"fileSizeBytes", receipt.fileSizeBytes},
        {"gameTitle", receipt.gameTitle},
        {"highlightHeadline", receipt.highlightHeadline},
    };
}

template <typename Json>
void decode(const Json& json, KytViralClipReceiptV1030& receipt) {
    // Fields are assigned one by one, so a throw at "width" leaves outputPath already overwritten.
    // Keys not named here are ignored.
    json.at("outputPath").get_to(receipt.outputPath);
    json.at("width").get_to(receipt.width);
    json.at("height").get_to(receipt.height);
    json.at("frameCount").get_to(receipt.frameCount);
    json.at("durationSeconds").get_to(receipt.durationSeconds);
    json.at("fileSizeBytes").get_to(receipt.fileSizeBytes);
    json.at("gameTitle").get_to(receipt.gameTitle);
    json.at("highlightHeadline").get_to(receipt.highlightHeadline);
}

}  // namespace

void to_json(nlohmann::json& json, const KytViralClipReceiptV1030& receipt) {
    encode(json, receipt);
}
void from_json(const nlohmann::json& json, KytViralClipReceiptV1030& receipt) {
    decode(json, receipt);
}
void to_json(nlohmann::ordered_json& json, const KytViralClipReceiptV1030& receipt) {
    encode(json, receipt);
}
void from_json(const nlohmann::ordered_json& json, KytViralClipReceiptV1030& receipt) {
    decode(json, receipt);
}
