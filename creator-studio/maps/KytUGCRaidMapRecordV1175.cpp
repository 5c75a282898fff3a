#include "maps/KytUGCRaidMapRecordV1175.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace {

// Objects are std::maps, so keys come out sorted. Numbers with a fraction or exponent are parsed
// straight to 32-bit floats: going through a double first rounds twice, and for 7.038531e-26 the
// double's nearest float is not the float that text stands for.
using json = nlohmann::basic_json<std::map, std::vector, std::string, bool, std::int64_t,
                                  std::uint64_t, float>;

// A record needs three levels (map, placements, prop); unknown keys may carry a little more. The
// parser itself copes with deep input, but a cheap bound keeps hostile files from building huge
// trees.
constexpr int maxNestingDepth = 32;

bool nestingWithin(std::string_view text, int limit) {
    int depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\') {
                ++i;  // the escaped character cannot end the string
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit) return false;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return true;
}

json floatValue(float value, const KytUGCPropPlacementV1175& prop, const char* field) {
    if (!std::isfinite(value)) {
        throw std::invalid_argument("raid map prop \"" + prop.id + "\" has a " + field +
                                    " that is not a finite number and cannot be written as JSON");
    }
    return value;
}

json toJSON(const KytUGCRaidMapRecordV1175& map) {
    json placements = json::array();
    for (const auto& prop : map.placements) {
        placements.push_back({
            {"id", prop.id},
            {"label", prop.label},
            {"meshKind", prop.meshKind},
            {"x", floatValue(prop.x, prop, "x")},
            {"y", floatValue(prop.y, prop, "y")},
            {"z", floatValue(prop.z, prop, "z")},
            {"yawRad", floatValue(prop.yawRad, prop, "yawRad")},
            {"scale", floatValue(prop.scale, prop, "scale")},
        });
    }
    return {
        {"id", map.id},
        {"title", map.title},
        {"authorCallsign", map.authorCallsign},
        {"district", map.district},
        {"summary", map.summary},
        {"placements", std::move(placements)},
        {"likes", map.likes},
        {"syncedToCloudKit", map.syncedToCloudKit},
        {"createdISO", map.createdISO},
    };
}

void appendNewline(std::string& out, bool pretty, int depth) {
    if (!pretty) return;
    out += '\n';
    out.append(static_cast<std::size_t>(depth) * 2, ' ');
}

void appendJSON(const json& value, std::string& out, bool pretty, int depth) {
    switch (value.type()) {
        case json::value_t::object:
        case json::value_t::array: {
            const bool isObject = value.is_object();
            out += isObject ? '{' : '[';
            bool first = true;
            for (auto it = value.begin(); it != value.end(); ++it) {
                if (!first) out += ',';
                first = false;
                appendNewline(out, pretty, depth + 1);
                if (isObject) {
                    out += json(it.key()).dump();
                    out += pretty ? ": " : ":";
                }
                appendJSON(*it, out, pretty, depth + 1);
            }
            if (!first) appendNewline(out, pretty, depth);
            out += isObject ? '}' : ']';
            break;
        }
        case json::value_t::number_float: {
            // Shortest text that reads back as the same float (nlohmann's own is not always).
            char text[32];
            const auto result = std::to_chars(text, text + sizeof text, value.get<float>());
            const std::string_view written(text, static_cast<std::size_t>(result.ptr - text));
            // Readers take "-0" for the integer zero and would drop the sign.
            out += written == "-0" ? "-0.0" : written;
            break;
        }
        default:
            out += value.dump();  // strings (throws on invalid UTF-8), integers, booleans
    }
}

bool read(const json& object, const char* key, std::string& to) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return false;
    to = it->get_ref<const std::string&>();
    return true;
}

bool read(const json& object, const char* key, bool& to) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_boolean()) return false;
    to = it->get<bool>();
    return true;
}

// A JSON integer: no fraction or exponent. (412.0 parses as a float here, where 8388608.5 and
// 8388608 are the same number, so a float spelling cannot be told exact.)
bool read(const json& object, const char* key, std::int64_t& to) {
    const auto it = object.find(key);
    if (it == object.end()) return false;
    switch (it->type()) {
        case json::value_t::number_integer:
            to = it->get<std::int64_t>();
            return true;
        case json::value_t::number_unsigned: {
            const auto value = it->get<std::uint64_t>();
            if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
                return false;
            }
            to = static_cast<std::int64_t>(value);
            return true;
        }
        default:
            return false;
    }
}

bool read(const json& object, const char* key, float& to) {
    const auto it = object.find(key);
    if (it == object.end()) return false;
    switch (it->type()) {
        case json::value_t::number_integer:
            to = static_cast<float>(it->get<std::int64_t>());
            return true;
        case json::value_t::number_unsigned:
            to = static_cast<float>(it->get<std::uint64_t>());
            return true;
        case json::value_t::number_float: {
            const float value = it->get<float>();
            if (!std::isfinite(value)) return false;  // beyond the float range, e.g. 1e39
            to = value;
            return true;
        }
        default:
            return false;
    }
}

std::optional<KytUGCPropPlacementV1175> readPlacement(const json& object) {
    if (!object.is_object()) return std::nullopt;
    KytUGCPropPlacementV1175 prop;
    if (read(object, "id", prop.id) && read(object, "label", prop.label) &&
        read(object, "meshKind", prop.meshKind) && read(object, "x", prop.x) &&
        read(object, "y", prop.y) && read(object, "z", prop.z) &&
        read(object, "yawRad", prop.yawRad) && read(object, "scale", prop.scale)) {
        return prop;
    }
    return std::nullopt;
}

}  // namespace

std::string KytUGCRaidMapRecordV1175::encodedJSON(bool prettyPrinted) const {
    std::string out;
    try {
        appendJSON(toJSON(*this), out, prettyPrinted, 0);
    } catch (const json::type_error& error) {
        throw std::invalid_argument(std::string("raid map holds text that is not valid UTF-8 (") +
                                    error.what() + ")");
    }
    if (prettyPrinted) out += '\n';
    return out;
}

std::optional<KytUGCRaidMapRecordV1175> KytUGCRaidMapRecordV1175::decodeJSON(
    std::string_view text) noexcept {
    try {
        if (text.size() > maxEncodedBytes || !nestingWithin(text, maxNestingDepth)) {
            return std::nullopt;
        }
        const json document = json::parse(text.begin(), text.end(), nullptr, false);
        if (document.is_discarded() || !document.is_object()) return std::nullopt;

        KytUGCRaidMapRecordV1175 map;
        if (!read(document, "id", map.id) || !read(document, "title", map.title) ||
            !read(document, "authorCallsign", map.authorCallsign) ||
            !read(document, "district", map.district) || !read(document, "summary", map.summary) ||
            !read(document, "likes", map.likes) ||
            !read(document, "syncedToCloudKit", map.syncedToCloudKit) ||
            !read(document, "createdISO", map.createdISO)) {
            return std::nullopt;
        }
        const auto placements = document.find("placements");
        if (placements == document.end() || !placements->is_array()) return std::nullopt;
        map.placements.reserve(placements->size());
        for (const auto& element : *placements) {
            auto prop = readPlacement(element);
            if (!prop) return std::nullopt;
            map.placements.push_back(std::move(*prop));
        }
        return map;
    } catch (...) {
        return std::nullopt;  // out of memory while building a huge but well-formed document
    }
}
