#pragma once
// The immutable dynamic value through which tokenizer components read their description files.
// Members are asked for by camelCase name and also found under the snake_case key the files use;
// typed accessors never fail: a missing member or another kind gives none and the caller brings
// its default. Keys and texts are byte-exact (BinaryDistinctString). JSON conversion lives in
// ConfigJSON.hpp, so this header stays light.

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "QuorbelCore/Tokenizers/BinaryDistinct.hpp"

namespace quorbel {

class Config {
public:
    using Dictionary = BinaryDistinctDictionary<Config>;
    using Array = std::vector<Config>;
    struct Token {
        std::uint64_t id = 0;
        BinaryDistinctString text;
        bool operator==(const Token&) const = default;
    };
    /// The cases, in the order of their discriminators (0 … 7).
    enum class Kind { null, string, integer, boolean, floating, dictionary, array, token };
    using Data = std::variant<std::monostate, BinaryDistinctString, std::int64_t, bool, float,
                              std::shared_ptr<const Dictionary>, std::shared_ptr<const Array>, Token>;

    Config() = default;
    Config(std::string_view text) : value_(BinaryDistinctString(text)) {}
    Config(const std::string& text) : value_(BinaryDistinctString(text)) {}
    Config(const char* text) : value_(BinaryDistinctString(text)) {}
    Config(BinaryDistinctString text) : value_(std::move(text)) {}
    Config(std::int64_t number) : value_(number) {}
    Config(int number) : value_(static_cast<std::int64_t>(number)) {}
    Config(bool flag) : value_(flag) {}
    Config(float number) : value_(number) {}
    Config(Array elements);
    Config(Dictionary members);
    Config(Token token) : value_(std::move(token)) {}

    /// A dictionary from pairs in order; a repeated key takes the later value.
    static Config dictionaryLiteral(std::initializer_list<std::pair<BinaryDistinctString, Config>> members);
    static Config arrayLiteral(std::initializer_list<Config> elements);

    Kind kind() const { return static_cast<Kind>(value_.index()); }
    const Data& value() const { return value_; }
    bool isNull() const { return kind() == Kind::null; }

    /// The member under `name` or its snake_case form; null when absent or not a dictionary.
    Config operator[](std::string_view name) const;
    Config operator[](const char* name) const { return (*this)[std::string_view(name)]; }
    Config operator[](const std::string& name) const { return (*this)[std::string_view(name)]; }
    /// The member under exactly this key, then under its snake_case form.
    Config operator[](const BinaryDistinctString& key) const;
    /// As operator[], but none when this is not a dictionary.
    std::optional<Config> optionalMember(std::string_view name) const;

    std::optional<std::string> string() const;
    std::optional<std::int64_t> integer() const;
    std::optional<float> floating() const;
    std::optional<bool> boolean() const;
    std::optional<Array> array() const;
    std::optional<Dictionary> dictionary() const;
    std::optional<std::pair<std::uint64_t, std::string>> token() const;
    std::optional<std::vector<std::string>> stringArray() const;

    std::string string(std::string_view fallback) const { return string().value_or(std::string(fallback)); }
    std::string string(const char* fallback) const { return string().value_or(std::string(fallback)); }
    std::int64_t integer(std::int64_t fallback) const { return integer().value_or(fallback); }
    float floating(float fallback) const { return floating().value_or(fallback); }
    bool boolean(bool fallback) const { return boolean().value_or(fallback); }
    Array array(Array fallback) const;
    Dictionary dictionary(Dictionary fallback) const;

    /// The elements or members without copying them; null for other cases.
    const Array* arrayElements() const;
    const Dictionary* dictionaryMembers() const;
    /// The text without decoding it; null for other cases.
    const BinaryDistinctString* binaryString() const;

    /// "addPrefixSpace" to "add_prefix_space"; capitals (Lu, Lt) get an underscore unless the
    /// scalar before them was one too, and are lower-cased.
    static std::string convertToSnakeCase(std::string_view key);

    std::string description() const;
    bool operator==(const Config& other) const;
    std::size_t hash() const;

private:
    Data value_;
};

} // namespace quorbel

template <>
struct std::hash<quorbel::Config> {
    std::size_t operator()(const quorbel::Config& config) const noexcept { return config.hash(); }
};
