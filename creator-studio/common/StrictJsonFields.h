#pragma once

// Readers for keyed records that refuse a field of the wrong kind with a type_error naming the
// key, where nlohmann's own get<> would silently truncate 4.5 or wrap 2^64-1. Header-only; shared
// by the library's record types.

#include <cstdint>
#include <string>

namespace quorvex::json {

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

// Any JSON number, read as T (float reads the text's nearest float, not a rounded double).
template <typename T, typename Json>
T numberField(const Json& json, const char* key) {
    const auto& value = json.at(key);
    if (!value.is_number()) {
        throw Json::type_error::create(302, std::string(key) + " must be a number", &value);
    }
    return value.template get<T>();
}

}  // namespace quorvex::json
