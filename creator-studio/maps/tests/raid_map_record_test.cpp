/*
 * Pins down the JSON text of a raid map record by encoding a sample, decoding it and checking the
 * text between those two steps. Text that encodedJSON writes is also read by
 * IndependentJSONReader, and in one test by nlohmann::json, so an error shared by the encoder and
 * decodeJSON cannot hide in a round trip. Rejection tests edit valid text through withoutKey and
 * withValue and expect an empty optional from decodeJSON, whereas a record that cannot be written
 * makes encodedJSON throw. Tests share no mutable state, since each builds its own copy from
 * sampleMap.
 */
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <nlohmann/json.hpp>
#include <set>
#include <stdexcept>

#include "IndependentJSONReader.h"
#include "maps/KytUGCRaidMapRecordV1175.h"

namespace {

using Record = KytUGCRaidMapRecordV1175;
using Prop = KytUGCPropPlacementV1175;
using maps_test::IndependentJSONReader;
using maps_test::JSONValue;

// The texts hold quotes, a backslash, a newline, a tab and characters of two, three and four UTF-8
// bytes, so tests that encode it unchanged exercise escaping too. Other tests rely on its
// literals, such as likes 412, yawRad 0.4 and the prop ids b1 and c1; change them together.
Record sampleMap() {
    return Record{
        "harbor_loop",
        "Harbor \"Loop\" \\ Run",
        "TALVEK-M6",
        "Battery Park",
        "Line one\nline two\ttabbed \u00e9\u2014 \U0001F525",
        {
            Prop{"b1", "East Chokepoint Barrel", "barrel", -8.5f, 0.0f, -56.0f, 0.4f, 1.0f},
            Prop{"c1", "Cover Crate", "crate", 4.2f, 0.5f, -44.0f, -0.35f, 1.25f},
        },
        412,
        true,
        "2025-01-01T12:00:00Z",
    };
}

// Both lists must stay sorted, because they are compared with the keys in the order they were
// written. They also drive EveryKeyIsRequired, so a new record field needs an entry here to be
// covered by both tests.
const std::vector<std::string> mapKeys = {
    "authorCallsign", "createdISO", "district",         "id",   "likes",
    "placements",     "summary",    "syncedToCloudKit", "title"};
const std::vector<std::string> propKeys = {"id", "label", "meshKind", "scale",
                                           "x",  "y",     "yawRad",   "z"};

// Does no sorting of its own, so an encoder that wrote keys out of order would show up as a
// mismatch.
std::vector<std::string> keysInFileOrder(const JSONValue& object) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : object.members) keys.push_back(key);
    return keys;
}

// Reads the digits straight into a float, with no double in between that could round a second
// time. Comparing ptr with end makes trailing characters such as the "x" in "1.5x" a failure.
float parsedFloat(const JSONValue& number) {
    float value = 0;
    const auto* end = number.text.data() + number.text.size();
    EXPECT_EQ(std::from_chars(number.text.data(), end, value).ptr, end) << number.text;
    return value;
}

TEST(RaidMapRecordJSON, WrittenFormIsSortedTypedAndReadableByTwoReaders) {
    const Record map = sampleMap();
    const std::string text = map.encodedJSON();

    // The independent reader: exact keys in sorted order at both levels, and the right kinds.
    const auto document = IndependentJSONReader::read(text);
    // These checks are ASSERTs because the lines below dereference the document and index its
    // members.
    ASSERT_TRUE(document.has_value()) << text;
    ASSERT_EQ(document->kind, JSONValue::Kind::object);
    EXPECT_EQ(keysInFileOrder(*document), mapKeys);
    EXPECT_EQ(document->member("title")->text, map.title);
    EXPECT_EQ(document->member("summary")->text, map.summary);
    EXPECT_EQ(document->member("likes")->text, "412");
    EXPECT_EQ(document->member("syncedToCloudKit")->kind, JSONValue::Kind::boolean);
    EXPECT_TRUE(document->member("syncedToCloudKit")->boolean);
    const JSONValue& placements = *document->member("placements");
    ASSERT_EQ(placements.items.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        const JSONValue& prop = placements.items[i];
        EXPECT_EQ(keysInFileOrder(prop), propKeys);
        EXPECT_EQ(prop.member("id")->text, map.placements[i].id);
        // Exact equality is right here, with no tolerance: the written decimal has to lead back to
        // the same float.
        EXPECT_EQ(parsedFloat(*prop.member("x")), map.placements[i].x);
        EXPECT_EQ(parsedFloat(*prop.member("yawRad")), map.placements[i].yawRad);
    }
    // Floats as their shortest decimal, not the double expansion of the float.
    EXPECT_EQ(placements.items[0].member("yawRad")->text, "0.4");
    EXPECT_EQ(placements.items[1].member("x")->text, "4.2");
    EXPECT_EQ(placements.items[1].member("yawRad")->text, "-0.35");
    // Widened to double, 0.4f prints as 0.4000000059604645, whose seven zeros in a row this search
    // would find. No text in the sample contains such a run.
    EXPECT_EQ(text.find("0000000"), std::string::npos) << text;

    // A standard JSON library reads the same values; pretty-printed means one member per line.
    const auto standard = nlohmann::ordered_json::parse(text);
    EXPECT_EQ(standard["authorCallsign"], map.authorCallsign);
    EXPECT_EQ(standard["likes"].get<std::int64_t>(), 412);
    EXPECT_EQ(standard["placements"][0]["z"].get<double>(), -56.0);
    EXPECT_EQ(static_cast<float>(standard["placements"][1]["scale"].get<double>()), 1.25f);
    // The leading newline, two-space indent and trailing comma fix the layout, not just the value,
    // and the next check requires the file to end with a newline.
    EXPECT_NE(text.find("\n  \"authorCallsign\": \"TALVEK-M6\",\n"), std::string::npos) << text;
    EXPECT_EQ(text.back(), '\n');

    // An empty optional never equals a record, so this fails both when decoding is refused and
    // when a field differs.
    EXPECT_EQ(Record::decodeJSON(text), map);
}

TEST(RaidMapRecordJSON, CompactFormHasNoWhitespaceOutsideStrings) {
    Record map = sampleMap();
    // Spaces inside strings are written as they are and would trip the search below, so the fields
    // that contain them are replaced. The ids, callsign, mesh kinds and date have none.
    map.title = map.summary = map.district = "no-spaces";
    for (auto& prop : map.placements) prop.label = "label";
    const std::string compact = map.encodedJSON(false);
    EXPECT_EQ(compact.find_first_of(" \t\r\n"), std::string::npos) << compact;
    EXPECT_EQ(Record::decodeJSON(compact), map);
}

TEST(RaidMapRecordJSON, FloatsTakeTheirShortestTextAndReadBackBitForBit) {
    struct Case {
        float value;
        const char* text;
    };
    // The text must be the shortest that still names the same float, not the most exact one. For
    // example denorm_min is about 1.4e-45, yet "1e-45" is enough because no other float lies
    // nearer. Whole numbers lose their decimal point, except negative zero.
    const Case cases[] = {
        {0.4f, "0.4"},
        {1.1f, "1.1"},
        {0.1f, "0.1"},
        {-8.5f, "-8.5"},
        {1.0f, "1"},
        {-0.0f, "-0.0"},  // "-0" would read back as the integer 0
        {16777216.0f, "16777216"},
        {1e-5f, "1e-05"},
        {std::numeric_limits<float>::max(), "3.4028235e+38"},
        {std::numeric_limits<float>::denorm_min(), "1e-45"},
        {7.038531e-26f, "7.038531e-26"},  // rounds wrongly when read through a double first
    };
    for (const auto& c : cases) {
        Record map = sampleMap();
        map.placements[0].scale = c.value;
        const auto document = IndependentJSONReader::read(map.encodedJSON());
        ASSERT_TRUE(document);
        EXPECT_EQ(document->member("placements")->items[0].member("scale")->text, c.text);
        const auto back = Record::decodeJSON(map.encodedJSON());
        ASSERT_TRUE(back) << c.text;
        // Bits are compared because -0.0f == 0.0f is true, so a lost sign would pass an ordinary
        // comparison.
        EXPECT_EQ(std::bit_cast<std::uint32_t>(back->placements[0].scale),
                  std::bit_cast<std::uint32_t>(c.value))
            << c.text;
    }

    // A spread of bit patterns over every exponent, many props per record to keep it quick.
    std::vector<float> values;
    // 0x7F800000 is the bit pattern of infinity, so each pattern below it is a finite float. One
    // exponent spans 8388608 patterns, which a step of 4093 samples about 2049 times, and the odd
    // step keeps the lowest bits varying.
    for (std::uint64_t bits = 0; bits < 0x7F800000u; bits += 4093) {
        const float positive = std::bit_cast<float>(static_cast<std::uint32_t>(bits));
        values.push_back(positive);
        values.push_back(-positive);
    }
    // Counted rather than expected one by one, so a broken conversion gives one failure instead of
    // up to a million.
    std::size_t mismatches = 0;
    // Must stay a multiple of five, since each prop takes five values and a group may not straddle
    // two records. It also cannot grow freely: a record whose text passes maxEncodedBytes would
    // not decode.
    constexpr std::size_t perRecord = 5 * 10000;
    for (std::size_t first = 0; first < values.size(); first += perRecord) {
        Record sweep = sampleMap();
        sweep.placements.clear();
        // Clamps the index for the last prop. The loop above yields 1045246 values, one more than
        // a multiple of five, so the final prop holds the last value five times.
        auto at = [&](std::size_t k) { return values[std::min(k, values.size() - 1)]; };
        for (std::size_t i = first; i < std::min(first + perRecord, values.size()); i += 5) {
            sweep.placements.push_back(
                Prop{"p", "", "crate", at(i), at(i + 1), at(i + 2), at(i + 3), at(i + 4)});
        }
        const auto back = Record::decodeJSON(sweep.encodedJSON(false));
        ASSERT_TRUE(back);
        ASSERT_EQ(back->placements.size(), sweep.placements.size());
        for (std::size_t i = 0; i < sweep.placements.size(); ++i) {
            const auto& a = sweep.placements[i];
            const auto& b = back->placements[i];
            for (auto [x, y] : {std::pair{a.x, b.x},
                                {a.y, b.y},
                                {a.z, b.z},
                                {a.yawRad, b.yawRad},
                                {a.scale, b.scale}}) {
                mismatches += std::bit_cast<std::uint32_t>(x) != std::bit_cast<std::uint32_t>(y);
            }
        }
    }
    EXPECT_EQ(mismatches, 0u);
}

TEST(RaidMapRecordJSON, OtherWritersWhitespaceOrderAndExtraKeysLoad) {
    const Record expected = [] {
        Record map;
        map.id = "m";
        map.title = "T\u00e9";
        map.authorCallsign = "A";
        map.district = "D";
        map.summary = "S";
        map.placements = {Prop{"p", "L", "crate", -8.0f, 0.0f, 42.0f, 0.4f, 1.5f}};
        map.likes = 7;
        map.syncedToCloudKit = false;
        map.createdISO = "2025-03-01T09:00:00Z";
        return map;
    }();
    const std::string prop =
        R"({"scale":1.5,"yawRad":0.4,"z":42,"y":0,"x":-8,"meshKind":"crate","label":"L","id":"p"})";
    const std::string cases[] = {
        // reversed key order, compact
        R"({"createdISO":"2025-03-01T09:00:00Z","syncedToCloudKit":false,"likes":7,"placements":[)" +
            prop +
            R"(],"summary":"S","district":"D","authorCallsign":"A","title":"T\u00e9","id":"m"})",
        // tabs, CRLF, raw UTF-8, floats in other spellings, unknown keys at both levels
        "{\r\n\t\"id\" :\t\"m\",\r\n\t\"title\" : \"T\xC3\xA9\", \"authorCallsign\":\"A\",\n"
        "\"district\":\"D\",\"summary\":\"S\",\"likes\":7,\"syncedToCloudKit\":false,\n"
        "\"createdISO\":\"2025-03-01T09:00:00Z\",\"version\":{\"nested\":[1,2,{\"k\":null}]},\n"
        "\"placements\":[{\"id\":\"p\",\"label\":\"L\",\"meshKind\":\"crate\",\"x\":-8.0e0,"
        "\"y\":-0,\"z\":4.2E1,\"yawRad\":4e-1,\"scale\":1.50,\"color\":\"red\"}]}\r\n",
    };
    for (const auto& text : cases) {
        EXPECT_EQ(Record::decodeJSON(text), expected) << text;
    }
}

// Erasing a key that is absent changes nothing, which is what lets the caller use "unknown" as a
// control. With inProp the key goes from the second placement only, so one incomplete prop has to
// sink the whole map.
std::string withoutKey(const std::string& key, bool inProp) {
    auto document = nlohmann::json::parse(sampleMap().encodedJSON());
    if (inProp) {
        document["placements"][1].erase(key);
    } else {
        document.erase(key);
    }
    return document.dump();
}

// Sets a marker string, then swaps its four characters, quotes included, for valueText. That way
// text the library would refuse or rewrite, such as 1e400, 412.0 or broken UTF-8, reaches
// decodeJSON byte for byte. A key the map lacks is added, and the sample must not contain "@@"
// itself.
std::string withValue(const std::string& key, const std::string& valueText, bool inProp = false) {
    auto document = nlohmann::json::parse(sampleMap().encodedJSON());
    auto& target = inProp ? document["placements"][0] : document;
    target[key] = "@@";
    std::string text = document.dump();
    const auto at = text.find("\"@@\"");
    return text.replace(at, 4, valueText);
}

TEST(RaidMapRecordJSON, EveryKeyIsRequired) {
    // Shows that parsing and dumping by the other library is harmless, so the refusals below come
    // from the missing key alone.
    ASSERT_TRUE(Record::decodeJSON(withoutKey("unknown", false)));  // the control passes
    for (const auto& key : mapKeys) {
        EXPECT_FALSE(Record::decodeJSON(withoutKey(key, false))) << key;
    }
    for (const auto& key : propKeys) {
        EXPECT_FALSE(Record::decodeJSON(withoutKey(key, true))) << key;
    }
}

TEST(RaidMapRecordJSON, WrongTypesAndOutOfRangeNumbersAreRejected) {
    struct Case {
        const char* key;
        std::string value;
        bool inProp;
        bool accepted;
    };
    // The likes field goes by how the number is spelled: 412.0 and 4.12e2 equal 412 and are still
    // refused, and 9223372036854775808 is one past the largest int64. Float fields go by range
    // instead, so the twenty-digit x is accepted although no 64-bit integer can hold it, while
    // 1e39 exceeds the largest float.
    const Case cases[] = {
        {"likes", "-9223372036854775808", false, true},
        {"likes", "9223372036854775807", false, true},
        {"likes", "9223372036854775808", false, false},
        {"likes", "1e30", false, false},
        {"likes", "1e400", false, false},
        {"likes", "1.5", false, false},
        {"likes", "412.0", false, false},
        {"likes", "4.12e2", false, false},
        {"likes", "8388608.5", false, false},
        {"likes", "\"412\"", false, false},
        {"likes", "null", false, false},
        {"likes", "true", false, false},
        {"syncedToCloudKit", "1", false, false},
        {"syncedToCloudKit", "\"true\"", false, false},
        {"id", "7", false, false},
        {"title", "null", false, false},
        {"createdISO", "[]", false, false},
        {"placements", "{}", false, false},
        {"placements", "[]", false, true},
        {"placements", "[1]", false, false},
        {"placements", "[null]", false, false},
        {"x", "3.4028235e+38", true, true},
        {"x", "-3.4028235e+38", true, true},
        {"x", "1e39", true, false},
        {"x", "-1e39", true, false},
        {"x", "1e400", true, false},
        {"x", "1e-60", true, true},  // underflows to zero, as any reader would
        {"x", "99999999999999999999", true, true},
        {"x", "\"1.0\"", true, false},
        {"scale", "false", true, false},
        {"label", "0", true, false},
        {"meshKind", "[\"crate\"]", true, false},
    };
    for (const auto& c : cases) {
        const std::string text = withValue(c.key, c.value, c.inProp);
        EXPECT_EQ(Record::decodeJSON(text).has_value(), c.accepted) << text;
    }
    // Acceptance alone would not reveal a clamped or wrapped value. This number's magnitude is one
    // more than the largest int64, so it cannot be read as a positive int64 and then negated.
    EXPECT_EQ(Record::decodeJSON(withValue("likes", "-9223372036854775808"))->likes,
              std::numeric_limits<std::int64_t>::min());
}

TEST(RaidMapRecordJSON, DamagedAndHostileTextIsRejectedWithoutCrashing) {
    const std::string valid = sampleMap().encodedJSON();
    // Text after a complete object is refused, even a second valid map. In the UTF-8 cases, C3 is
    // a lead byte without its continuation byte, and C0 AF is a two-byte form of a character that
    // fits in one.
    const std::string cases[] = {
        "",
        "null",
        "[]",
        "\"map\"",
        valid + "x",
        valid + valid,
        std::string("{\"id\":\"a\xff\"}"),
        withValue("title", "\"bad \xC3\x28 utf8\""),
        withValue("title", "\"overlong \xC0\xAF\""),
        withValue("summary", "\"raw\ncontrol\""),
        // hostile nesting inside an ignored key, deep enough to exhaust a recursive reader
        withValue("extra", std::string(200000, '[') + std::string(200000, ']')),
    };
    for (const auto& text : cases) {
        // The message is cut to 80 characters because the nested case alone holds 400000 brackets.
        EXPECT_FALSE(Record::decodeJSON(text)) << text.substr(0, 80);
    }

    // Every truncation of a valid file fails, up to the closing brace.
    const auto closing = valid.rfind('}');
    // The file ends with a newline after the brace, so the loop stops at the brace and not at the
    // file's size. At length == closing the brace itself is still cut off; one character more and
    // the map must load.
    for (std::size_t length = 0; length <= closing; ++length) {
        ASSERT_FALSE(Record::decodeJSON(std::string_view(valid).substr(0, length))) << length;
    }
    EXPECT_TRUE(Record::decodeJSON(std::string_view(valid).substr(0, closing + 1)));
}

TEST(RaidMapRecordJSON, SizeLimitHoldsForOtherwiseValidText) {
    const std::string valid = sampleMap().encodedJSON();
    std::string padded = valid;
    // Spaces right after the opening brace are legal JSON, so size is the only thing that changes.
    // The limit is inclusive: a text of exactly maxEncodedBytes loads, and one more space is
    // refused.
    padded.insert(1, Record::maxEncodedBytes - valid.size(), ' ');
    ASSERT_EQ(padded.size(), Record::maxEncodedBytes);
    EXPECT_TRUE(Record::decodeJSON(padded));
    padded.insert(1, " ");
    EXPECT_FALSE(Record::decodeJSON(padded));
}

TEST(RaidMapRecordJSON, ModerateNestingInUnknownKeysIsFine) {
    // The counterpart to the 200000 brackets above: ten levels inside an ignored key must not cost
    // the user the map.
    EXPECT_TRUE(Record::decodeJSON(withValue("extra", "[[[[[[{\"a\":[[[1]]]}]]]]]]")));
}

TEST(RaidMapRecordJSON, TextsRoundTripIncludingNulAndQuotes) {
    Record map = sampleMap();
    // The explicit length of 10 keeps the part after the NUL, where a plain C string would end at
    // "nul".
    map.title = std::string("nul\0inside", 10);
    map.summary = "\"quoted\" \\ back \x01\x1f ctl \u2028 sep";
    map.placements[0].label = "";
    EXPECT_EQ(Record::decodeJSON(map.encodedJSON()), map);
    // A round trip alone would also pass if encoder and decoder agreed on a wrong escape, so the
    // other reader must accept the text too.
    EXPECT_TRUE(IndependentJSONReader::read(map.encodedJSON()));
}

TEST(RaidMapRecordJSON, MapsThatCannotBeEncodedAreRefusedClearly) {
    struct Case {
        const char* name;
        void (*spoil)(Record&);
        const char* messagePart;
    };
    // JSON has no spelling for NaN or infinity, so encoding has to fail instead of writing text no
    // reader accepts. The first two cases require the message to name both the prop id and the
    // field, so a creator can find the bad prop among many.
    const Case cases[] = {
        {"nan", [](Record& m) { m.placements[1].x = std::nanf(""); }, "\"c1\" has a x"},
        {"inf", [](Record& m) { m.placements[0].scale = INFINITY; }, "\"b1\" has a scale"},
        {"-inf", [](Record& m) { m.placements[0].yawRad = -INFINITY; }, "yawRad"},
        {"utf8", [](Record& m) { m.title = "bad \xff"; }, "UTF-8"},
    };
    for (const auto& c : cases) {
        Record map = sampleMap();
        c.spoil(map);
        // Catches by hand because the message matters as well as the type; an exception of another
        // type escapes and fails the test.
        try {
            (void)map.encodedJSON();
            ADD_FAILURE() << c.name << " was encoded";
        } catch (const std::invalid_argument& error) {
            EXPECT_NE(std::string(error.what()).find(c.messagePart), std::string::npos)
                << c.name << ": " << error.what();
        }
    }
}

}  // namespace
