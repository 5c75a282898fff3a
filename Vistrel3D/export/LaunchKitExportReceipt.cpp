/*
 * Converts export receipts to and from JSON. The library finds to_json and from_json by
 * argument-dependent lookup, and they pass the work to the two templates. The file list stays out
 * of both directions, so a receipt read back keeps whatever `files` it had; filesJson writes that
 * list separately.
 */
#include "export/LaunchKitExportReceipt.h"

namespace {

template <class Json>
void encode(Json& json, const LaunchKitExportReceipt& receipt) {
    json = Json::object();
    json["outputDirectory"] = receipt.outputDirectory;
    json["landscape16x9Bytes"] = receipt.landscape16x9Bytes;
    json["vertical9x16Bytes"] = receipt.vertical9x16Bytes;
    json["promoHeroPNGBytes"] = receipt.promoHeroPNGBytes;
    json["totalElapsedSec"] = receipt.totalElapsedSec;
}

template <class Json>
void decode(const Json& json, LaunchKitExportReceipt& receipt) {
    // The type is checked first because get<std::int64_t>() would silently turn 1.5 into 1. A
    // missing key already throws in at().
    const auto& integer = [&](const char* key) {
        const auto& value = json.at(key);
        if (!value.is_number_integer()) {
            throw nlohmann::json::type_error::create(302, std::string(key) + " is not an integer",
                                                     &value);
        }
        return value.template get<std::int64_t>();
    };
    // Fields are assigned as they are read, so an exception further down leaves the earlier ones
    // changed.
    receipt.outputDirectory = json.at("outputDirectory").template get<std::string>();
    receipt.landscape16x9Bytes = integer("landscape16x9Bytes");
    receipt.vertical9x16Bytes = integer("vertical9x16Bytes");
    receipt.promoHeroPNGBytes = integer("promoHeroPNGBytes");
    const auto& elapsed = json.at("totalElapsedSec");
    // Whole numbers pass too: 12 is read as 12.0.
    if (!elapsed.is_number()) {
        throw nlohmann::json::type_error::create(302, "totalElapsedSec is not a number", &elapsed);
    }
    receipt.totalElapsedSec = elapsed.template get<double>();
}

}  // namespace

void to_json(nlohmann::ordered_json& json, const LaunchKitExportReceipt& receipt) {
    encode(json, receipt);
}
void from_json(const nlohmann::ordered_json& json, LaunchKitExportReceipt& receipt) {
    decode(json, receipt);
}

nlohmann::ordered_json filesJson(const LaunchKitExportReceipt& receipt) {
    auto files = nlohmann::ordered_json::array();
    for (const auto& file : receipt.files) {
        nlohmann::ordered_json entry;
        entry["name"] = file.name;
        entry["bytes"] = file.bytes;
        files.push_back(std::move(entry));
    }
    return files;
}
