/*
 * Holds one configuration value of varying kind and reads it without throwing: a lookup that fails
 * gives a null value, and a reading that does not fit the kind gives none or the caller's
 * fallback. Lists and dictionaries sit behind shared pointers to constant containers, and the
 * copying readers are built on the two accessors that expose those containers. Lookup tries a name
 * as given and then in snake case. Text output, equality and hashing walk nested values
 * recursively.
 */
#include "QuorbelCore/Tokenizers/Config.hpp"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>

#include "Platform/Text/UnicodeText.hpp"

namespace quorbel {
namespace {

// Stands for every failed lookup, so chained lookups such as config["a"]["b"] end in null when "a"
// is missing.
const Config& nullConfig() {
    static const Config null;
    return null;
}

// The shifted seed makes the result depend on the order of the calls, which suits lists but not
// dictionary entries.
std::size_t combine(std::size_t seed, std::size_t value) {
    return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

// The boolean reading of a value: booleans as they are, the integer 1 as true and others as
// false, the texts true/t/1 and false/f/0 in any case.
std::optional<bool> booleanOf(const Config::Data& value) {
    if (const auto* flag = std::get_if<bool>(&value)) return *flag;
    if (const auto* number = std::get_if<std::int64_t>(&value)) return *number == 1;
    if (const auto* text = std::get_if<BinaryDistinctString>(&value)) {
        const auto lower = platform::lowercased(text->string());
        if (lower == "true" || lower == "t" || lower == "1") return true;
        if (lower == "false" || lower == "f" || lower == "0") return false;
    }
    // Floats, containers and texts such as "yes" have no boolean reading, whereas the integer 2
    // does have one: false.
    return std::nullopt;
}

// The shortest text that reads back as the same float: plain decimals from 0.0001 up to 2^24
// ("1.0", "0.1"), exponent form outside ("1e-05", "1.6777216e+07").
std::string floatText(float value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    const float magnitude = std::fabs(value);
    // Zero lies below the lower bound and is let in by name. The upper bound is exclusive, so
    // 16777215 prints as "16777215.0" and 16777216 takes the exponent form.
    const bool plain = magnitude == 0.0f || (magnitude >= 1e-4f && magnitude < 16777216.0f);
    char text[64];
    const auto [end, error] =
        std::to_chars(text, text + sizeof text, value, plain ? std::chars_format::fixed : std::chars_format::scientific);
    std::string result(text, error == std::errc() ? end : text);
    // Fixed notation writes 1.0 as "1"; the suffix keeps a float distinct from an integer in the
    // output.
    if (plain && result.find('.') == std::string::npos) result += ".0";
    return result;
}

} // namespace

// The container is constant once it is wrapped, since several values may share it; a change means
// building a new one.
Config::Config(Array elements) : value_(std::make_shared<const Array>(std::move(elements))) {}
Config::Config(Dictionary members) : value_(std::make_shared<const Dictionary>(std::move(members))) {}

Config Config::dictionaryLiteral(std::initializer_list<std::pair<BinaryDistinctString, Config>> members) {
    Dictionary dictionary;
    // When a key is repeated, the last member given wins.
    for (const auto& [key, member] : members) dictionary.insert_or_assign(key, member);
    return Config(std::move(dictionary));
}

Config Config::arrayLiteral(std::initializer_list<Config> elements) { return Config(Array(elements)); }

// An exact match goes before the snake-case one: "eosToken" finds "eosToken" first and "eos_token"
// otherwise. The fallback works one way only, so asking for "eos_token" does not find "eosToken".
Config Config::operator[](const BinaryDistinctString& key) const {
    const auto* members = dictionaryMembers();
    if (!members || members->empty()) return nullConfig();
    if (const auto found = members->find(key); found != members->end()) return found->second;
    if (const auto found = members->find(BinaryDistinctString(convertToSnakeCase(key.string()))); found != members->end())
        return found->second;
    return nullConfig();
}

Config Config::operator[](std::string_view name) const {
    const auto* members = dictionaryMembers();
    if (!members || members->empty()) return nullConfig();
    if (const auto found = members->find(BinaryDistinctString(name)); found != members->end()) return found->second;
    if (const auto found = members->find(BinaryDistinctString(convertToSnakeCase(name))); found != members->end())
        return found->second;
    return nullConfig();
}

// None means that this value is not a dictionary; a dictionary without the member gives a null
// Config instead.
std::optional<Config> Config::optionalMember(std::string_view name) const {
    if (!dictionaryMembers()) return std::nullopt;
    return (*this)[name];
}

std::optional<std::string> Config::string() const {
    if (const auto* text = binaryString()) return text->string();
    return std::nullopt;
}

// Strict about the kind: a float such as 3.0, a boolean or the text "3" gives none.
std::optional<std::int64_t> Config::integer() const {
    if (const auto* number = std::get_if<std::int64_t>(&value_)) return *number;
    return std::nullopt;
}

// Integers are accepted too, but those beyond 2^24 may be rounded: 16777217 becomes 16777216.
std::optional<float> Config::floating() const {
    if (const auto* number = std::get_if<float>(&value_)) return *number;
    if (const auto* number = std::get_if<std::int64_t>(&value_)) return static_cast<float>(*number);
    return std::nullopt;
}

std::optional<bool> Config::boolean() const { return booleanOf(value_); }

std::optional<Config::Array> Config::array() const {
    if (const auto* elements = arrayElements()) return *elements;
    return std::nullopt;
}

std::optional<Config::Dictionary> Config::dictionary() const {
    if (const auto* members = dictionaryMembers()) return *members;
    return std::nullopt;
}

Config::Array Config::array(Array fallback) const {
    if (const auto* elements = arrayElements()) return *elements;
    return fallback;
}

Config::Dictionary Config::dictionary(Dictionary fallback) const {
    if (const auto* members = dictionaryMembers()) return *members;
    return fallback;
}

std::optional<std::pair<std::uint64_t, std::string>> Config::token() const {
    if (const auto* token = std::get_if<Token>(&value_)) return std::make_pair(token->id, token->text.string());
    // A two-element list counts as a token when it holds the text first and the id second:
    // ["</s>", 2] gives the pair (2, "</s>").
    if (const auto* elements = arrayElements(); elements && elements->size() == 2) {
        const auto text = (*elements)[0].binaryString();
        const auto id = std::get_if<std::int64_t>(&(*elements)[1].value_);
        // A negative identifier names no token.
        if (text && id && *id >= 0) return std::make_pair(static_cast<std::uint64_t>(*id), text->string());
    }
    return std::nullopt;
}

// Elements that are not strings are dropped, so positions can shift: ["a", 1, "b"] gives two
// texts. A list without strings gives an empty vector, not none.
std::optional<std::vector<std::string>> Config::stringArray() const {
    const auto* elements = arrayElements();
    if (!elements) return std::nullopt;
    std::vector<std::string> texts;
    for (const auto& element : *elements)
        if (const auto* text = element.binaryString()) texts.push_back(text->string());
    return texts;
}

// Gives access without a copy. The pointer is borrowed and stays valid only while some Config
// still holds the list.
const Config::Array* Config::arrayElements() const {
    if (const auto* elements = std::get_if<std::shared_ptr<const Array>>(&value_)) return elements->get();
    return nullptr;
}

const Config::Dictionary* Config::dictionaryMembers() const {
    if (const auto* members = std::get_if<std::shared_ptr<const Dictionary>>(&value_)) return members->get();
    return nullptr;
}

const BinaryDistinctString* Config::binaryString() const { return std::get_if<BinaryDistinctString>(&value_); }

// An underscore goes before an upper-case letter only when the scalar before it was not
// upper-case. "eosToken" gives "eos_token", "modelID" gives "model_id" because a run of capitals
// stays together, and "BosToken" gets no leading underscore because the flag starts as false. An
// existing underscore counts as not upper-case, so "eos_Token" gives "eos__token".
std::string Config::convertToSnakeCase(std::string_view key) {
    std::string result;
    bool previousWasNotUppercase = false;
    for (const char32_t scalar : platform::scalars(key)) {
        const auto category = platform::generalCategory(scalar);
        const bool uppercase = category == platform::GeneralCategory::Lu || category == platform::GeneralCategory::Lt;
        if (uppercase) {
            if (previousWasNotUppercase) result.push_back('_');
            std::string single;
            platform::appendUtf8(single, scalar);
            result += platform::lowercased(single);
        } else {
            platform::appendUtf8(result, scalar);
        }
        previousWasNotUppercase = !uppercase;
    }
    return result;
}

std::string Config::description() const {
    switch (kind()) {
    case Kind::null: return "null";
    case Kind::string: return "\"" + binaryString()->string() + "\"";
    case Kind::integer: return std::to_string(*integer());
    case Kind::boolean: return std::get<bool>(value_) ? "true" : "false";
    case Kind::floating: return floatText(std::get<float>(value_));
    case Kind::array: {
        // This bracket and the one added on return make a double pair: [1, 2] prints as "[[1, 2]]"
        // and an empty list as "[[]]".
        std::string list = "[";
        bool first = true;
        for (const auto& element : *arrayElements()) {
            if (!first) list += ", ";
            list += element.description();
            first = false;
        }
        return "[" + list + "]]";
    }
    case Kind::dictionary: {
        const auto* members = dictionaryMembers();
        if (members->empty()) return "{[:]}";
        std::string map = "[";
        bool first = true;
        // Members appear in the map's iteration order, with keys unquoted and string values
        // quoted, as in {[a: "b"]}.
        for (const auto& [key, member] : *members) {
            if (!first) map += ", ";
            map += key.string() + ": " + member.description();
            first = false;
        }
        return "{" + map + "]}";
    }
    case Kind::token: {
        const auto& token = std::get<Token>(value_);
        return "(" + std::to_string(token.id) + ", " + token.text.string() + ")";
    }
    }
    return "null";
}

// Booleans are compared across kinds through booleanOf: true equals the integer 1 and the text
// "T", and false equals any other integer. An integer and a float are compared as floats. After
// those cases the kinds must match.
bool Config::operator==(const Config& other) const {
    const Kind left = kind();
    const Kind right = other.kind();
    if (left == Kind::boolean || right == Kind::boolean) {
        const Config& flag = left == Kind::boolean ? *this : other;
        const Config& rest = left == Kind::boolean ? other : *this;
        const auto reading = booleanOf(rest.value_);
        // The last test rests on the order of the Kind enumerators, so a kind added at or after
        // dictionary will never equal a boolean.
        if (rest.kind() == Kind::floating || rest.kind() == Kind::null || rest.kind() >= Kind::dictionary) return false;
        return reading && *reading == std::get<bool>(flag.value_);
    }
    if ((left == Kind::integer && right == Kind::floating) || (left == Kind::floating && right == Kind::integer)) {
        return *floating() == *other.floating();
    }
    if (left != right) return false;
    switch (left) {
    case Kind::null: return true;
    case Kind::string: return *binaryString() == *other.binaryString();
    case Kind::integer: return *integer() == *other.integer();
    // Float rules apply: NaN does not equal itself, and 0.0 equals -0.0.
    case Kind::floating: return std::get<float>(value_) == std::get<float>(other.value_);
    case Kind::array: {
        const auto& a = *arrayElements();
        const auto& b = *other.arrayElements();
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (!(a[i] == b[i])) return false;
        return true;
    }
    case Kind::dictionary: {
        const auto& a = *dictionaryMembers();
        const auto& b = *other.dictionaryMembers();
        // With equal sizes and unique keys, finding each key of one side in the other is enough.
        // Keys must match exactly here, without the snake-case fallback.
        if (a.size() != b.size()) return false;
        for (const auto& [key, member] : a) {
            const auto found = b.find(key);
            if (found == b.end() || !(member == found->second)) return false;
        }
        return true;
    }
    case Kind::token: return std::get<Token>(value_) == std::get<Token>(other.value_);
    case Kind::boolean: break;
    }
    return false;
}

std::size_t Config::hash() const {
    std::size_t seed = static_cast<std::size_t>(value_.index());
    switch (kind()) {
    case Kind::null: break;
    case Kind::string: seed = combine(seed, BinaryDistinctStringHash{}(*binaryString())); break;
    case Kind::integer: seed = combine(seed, std::hash<std::int64_t>{}(*integer())); break;
    case Kind::boolean: seed = combine(seed, std::get<bool>(value_) ? 1 : 0); break;
    case Kind::floating: {
        const float number = std::get<float>(value_);
        // Zero is given a fixed value because 0.0 and -0.0 compare equal but differ in their bits.
        seed = combine(seed, number == 0.0f ? 0 : std::bit_cast<std::uint32_t>(number));
        break;
    }
    case Kind::dictionary: {
        std::size_t entries = 0;  // a sum does not depend on the iteration order
        // Each key is combined with its own member's hash before summing, so swapping the values
        // of two keys changes what is summed.
        for (const auto& [key, member] : *dictionaryMembers())
            entries += combine(BinaryDistinctStringHash{}(key), member.hash());
        seed = combine(seed, entries);
        break;
    }
    case Kind::array:
        // Elements are folded in one after another, so their order counts.
        for (const auto& element : *arrayElements()) seed = combine(seed, element.hash());
        break;
    case Kind::token: {
        const auto& token = std::get<Token>(value_);
        seed = combine(combine(seed, std::hash<std::uint64_t>{}(token.id)), BinaryDistinctStringHash{}(token.text));
        break;
    }
    }
    return seed;
}

} // namespace quorbel
