/*
 * Parses a complete JSON text into a tree of JSONValue nodes by recursive descent. read() sets a
 * private reader on the text, value() picks the method from the next character, and object() and
 * array() call value() again one level deeper. The methods share the cursor at_, which only moves
 * forward. A method that returns false may leave the cursor and its output half done, so there is
 * no retry: the failure is passed up and read() returns nullopt.
 */
#pragma once

// A strict, deliberately small JSON reader written apart from the vault's codec, so tests can
// check the vault's files with something that shares none of its code. Numbers keep their text.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace maps_test {

struct JSONValue {
    enum class Kind { null, boolean, number, string, array, object } kind = Kind::null;
    bool boolean = false;
    // Empty for the other kinds. A number is not converted, so a test can tell 1 from 1.0 and
    // loses no digits.
    std::string text;  // a string's decoded UTF-8, or a number's text as written
    std::vector<JSONValue> items;
    // A struct rather than std::pair: a pair of an incomplete type cannot be a member's element
    // with clang and libstdc++.
    struct Member;
    std::vector<Member> members;  // in file order

    // Finds a member by name, comparing decoded names. Where a name occurs twice the first one
    // wins, and a missing name or a node that is not an object gives nullptr. The pointer goes
    // into this node's own vector, so it must not be used after the node is changed or destroyed.
    const JSONValue* member(std::string_view key) const;
};

struct JSONValue::Member {
    std::string name;
    JSONValue value;
};

inline const JSONValue* JSONValue::member(std::string_view key) const {
    for (const auto& [name, value] : members) {
        if (name == key) return &value;
    }
    return nullptr;
}

class IndependentJSONReader {
  public:
    static std::optional<JSONValue> read(std::string_view text) {
        IndependentJSONReader reader(text);
        JSONValue value;
        if (!reader.value(value, 0)) return std::nullopt;
        reader.skipSpace();
        // One value must fill the text apart from whitespace, so "1 2" is refused although its
        // first value is sound.
        if (reader.at_ != text.size()) return std::nullopt;
        return value;
    }

  private:
    explicit IndependentJSONReader(std::string_view text) : text_(text) {}

    bool more() const { return at_ < text_.size(); }
    // Gives '\0' at the end, so the callers' comparisons fail there without a bounds check of
    // their own. A real NUL byte outside a string looks the same and matches no rule either.
    char peek() const { return more() ? text_[at_] : '\0'; }
    void skipSpace() {
        while (more() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r')) {
            ++at_;
        }
    }
    bool literal(std::string_view word) {
        // substr shortens the piece near the end of the text, so a cut-off word such as "tru"
        // simply compares unequal.
        if (text_.substr(at_, word.size()) != word) return false;
        at_ += word.size();
        return true;
    }
    static bool isDigit(char c) { return c >= '0' && c <= '9'; }

    bool value(JSONValue& out, int depth) {
        // Bounds the recursion and so the stack. The outermost value has depth 0, so 65 arrays
        // inside each other are accepted and a 66th is refused.
        if (depth > 64) return false;
        skipSpace();
        const char c = peek();
        if (c == '{') return object(out, depth);
        if (c == '[') return array(out, depth);
        if (c == '"') {
            out.kind = JSONValue::Kind::string;
            return string(out.text);
        }
        if (c == 't' || c == 'f') {
            out.kind = JSONValue::Kind::boolean;
            out.boolean = c == 't';
            return literal(c == 't' ? "true" : "false");
        }
        // The kind is already null in a fresh node, so just the word needs checking.
        if (c == 'n') return literal("null");
        return number(out);
    }

    bool object(JSONValue& out, int depth) {
        out.kind = JSONValue::Kind::object;
        ++at_;
        skipSpace();
        // The empty object is settled here, because the loop insists on a key in each round. That
        // is also what refuses a trailing comma as in {"a":1,}.
        if (peek() == '}') return ++at_, true;
        for (;;) {
            skipSpace();
            std::string key;
            // string() steps over the opening quote without looking at it, so the quote has to be
            // checked first.
            if (peek() != '"' || !string(key)) return false;
            skipSpace();
            if (peek() != ':') return false;
            ++at_;
            JSONValue member;
            if (!value(member, depth + 1)) return false;
            // A repeated name is stored again rather than merged or refused, so a test can see
            // duplicates in members.
            out.members.push_back({std::move(key), std::move(member)});
            skipSpace();
            if (peek() == '}') return ++at_, true;
            if (peek() != ',') return false;
            ++at_;
        }
    }

    bool array(JSONValue& out, int depth) {
        out.kind = JSONValue::Kind::array;
        ++at_;
        skipSpace();
        if (peek() == ']') return ++at_, true;
        for (;;) {
            JSONValue item;
            if (!value(item, depth + 1)) return false;
            out.items.push_back(std::move(item));
            skipSpace();
            if (peek() == ']') return ++at_, true;
            if (peek() != ',') return false;
            ++at_;
        }
    }

    bool number(JSONValue& out) {
        const std::size_t start = at_;
        if (peek() == '-') ++at_;
        // A leading zero stands alone. In 012 the number ends after the 0, and the left-over 1
        // then makes the caller fail.
        if (peek() == '0') {
            ++at_;
        } else if (isDigit(peek())) {
            while (isDigit(peek())) ++at_;
        } else {
            return false;
        }
        if (peek() == '.') {
            ++at_;
            if (!isDigit(peek())) return false;
            while (isDigit(peek())) ++at_;
        }
        if (peek() == 'e' || peek() == 'E') {
            ++at_;
            if (peek() == '+' || peek() == '-') ++at_;
            if (!isDigit(peek())) return false;
            while (isDigit(peek())) ++at_;
        }
        out.kind = JSONValue::Kind::number;
        out.text = std::string(text_.substr(start, at_ - start));
        return true;
    }

    // Reads four hex digits, the highest first: for 00e9 the code goes 0, 0, 0xE, 0xE9.
    bool hex4(std::uint32_t& code) {
        if (at_ + 4 > text_.size()) return false;
        code = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = text_[at_++];
            code <<= 4;
            if (isDigit(c)) {
                code |= static_cast<std::uint32_t>(c - '0');
            } else if (c >= 'a' && c <= 'f') {
                code |= static_cast<std::uint32_t>(c - 'a' + 10);
            } else if (c >= 'A' && c <= 'F') {
                code |= static_cast<std::uint32_t>(c - 'A' + 10);
            } else {
                return false;
            }
        }
        return true;
    }

    // Writes a code point as one to four bytes. U+00E9 takes the second branch: 0xE9 >> 6 is 3,
    // giving 0xC3, and the low six bits 0x29 give 0xA9.
    static void appendUTF8(std::string& out, std::uint32_t code) {
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }

    // Needs the cursor on the opening quote and appends to out. Bytes from 0x80 up are copied as
    // they are, with no check that they form UTF-8.
    bool string(std::string& out) {
        ++at_;  // opening quote
        while (more()) {
            // Without the cast, a byte from 0x80 up would be negative where char is signed and
            // would be refused as a control character.
            const auto c = static_cast<unsigned char>(text_[at_++]);
            if (c == '"') return true;
            if (c < 0x20) return false;  // control characters must be escaped
            if (c != '\\') {
                out += static_cast<char>(c);
                continue;
            }
            if (!more()) return false;
            const char escape = text_[at_++];
            switch (escape) {
                case '"':
                    out += '"';
                    break;
                case '\\':
                    out += '\\';
                    break;
                case '/':
                    out += '/';
                    break;
                case 'b':
                    out += '\b';
                    break;
                case 'f':
                    out += '\f';
                    break;
                case 'n':
                    out += '\n';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case 't':
                    out += '\t';
                    break;
                case 'u': {
                    std::uint32_t code = 0;
                    if (!hex4(code)) return false;
                    if (code >= 0xD800 && code < 0xDC00) {
                        std::uint32_t low = 0;
                        if (!literal("\\u") || !hex4(low) || low < 0xDC00 || low >= 0xE000) {
                            return false;
                        }
                        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                    } else if (code >= 0xDC00 && code < 0xE000) {
                        return false;
                    }
                    appendUTF8(out, code);
                    break;
                }
                default:
                    return false;
            }
        }
        // The text ended before the closing quote.
        return false;
    }

    // A view, so the text must outlive the reader. The finished tree holds copies and does not
    // depend on it.
    std::string_view text_;
    std::size_t at_ = 0;
};

}  // namespace maps_test
