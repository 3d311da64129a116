/*
 * Translates between nlohmann JSON trees and the immutable Config value, recursing into objects
 * and arrays, so nesting depth becomes call depth. Both readers send numbers through numberConfig,
 * which prefers an exact signed 64-bit integer and falls back to a float. They part ways on
 * booleans, on [id, text] pairs and on kinds they do not handle. encodeConfig is the counterpart
 * of decodeConfig, though a float with an integral value, such as 3.0, comes back as the integer
 * 3.
 */
#include "QuorbelCore/Tokenizers/ConfigJSON.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include <nlohmann/json.hpp>

namespace quorbel {
namespace {

BinaryDistinctString textOf(const std::string& text) { return BinaryDistinctString(text); }

// An integral double within the signed 64-bit range, exactly.
std::optional<std::int64_t> exactInteger(double number) {
    if (!std::isfinite(number) || std::trunc(number) != number) return std::nullopt;
    // The upper bound is excluded because 2^63 is exact as a double but does not fit an int64_t,
    // while -2^63 is the smallest int64_t and is allowed. Outside this range the cast below would
    // be undefined.
    if (number < -9223372036854775808.0 || number >= 9223372036854775808.0) return std::nullopt;
    return static_cast<std::int64_t>(number);
}

// A JSON number: an exact 64-bit integer as integer, anything else as the nearest float.
Config numberConfig(const nlohmann::json& json) {
    // is_number_integer() is also true for unsigned values, so the second test leaves those to the
    // range check below.
    if (json.is_number_integer() && !json.is_number_unsigned()) return Config(json.get<std::int64_t>());
    if (json.is_number_unsigned()) {
        const auto number = json.get<std::uint64_t>();
        // Past the signed range the number is kept as the nearest float.
        if (number <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return Config(static_cast<std::int64_t>(number));
        return Config(static_cast<float>(number));
    }
    const double number = json.get<double>();
    // 1e3 becomes the integer 1000, while 0.5 stays a float.
    if (const auto integral = exactInteger(number)) return Config(*integral);
    return Config(static_cast<float>(number));
}

} // namespace

Config configFromJSONObject(const nlohmann::json& json) {
    switch (json.type()) {
    case nlohmann::json::value_t::object: {
        Config::Dictionary members;
        members.reserve(json.size());
        for (const auto& [key, value] : json.items()) members.emplace(textOf(key), configFromJSONObject(value));
        return Config(std::move(members));
    }
    case nlohmann::json::value_t::array: {
        Config::Array elements;
        elements.reserve(json.size());
        for (const auto& element : json) elements.push_back(configFromJSONObject(element));
        return Config(std::move(elements));
    }
    case nlohmann::json::value_t::string: return Config(textOf(json.get_ref<const std::string&>()));
    case nlohmann::json::value_t::boolean: return Config(static_cast<std::int64_t>(json.get<bool>() ? 1 : 0));
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
    case nlohmann::json::value_t::number_float: return numberConfig(json);
    case nlohmann::json::value_t::null: return Config();
    default: break;
    }
    // Only binary and discarded values get here. The process ends after naming the kind, where
    // decodeConfig would return null.
    std::fprintf(stderr, "unknown type: %s %s\n", json.type_name(), json.dump().c_str());
    std::abort();
}

Config decodeConfig(const nlohmann::json& json) {
    switch (json.type()) {
    case nlohmann::json::value_t::null: return Config();
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
    case nlohmann::json::value_t::number_float: return numberConfig(json);
    case nlohmann::json::value_t::boolean: return Config(json.get<bool>());
    case nlohmann::json::value_t::string: return Config(textOf(json.get_ref<const std::string&>()));
    case nlohmann::json::value_t::array: {
        // Exactly two elements, an unsigned number and then a string, make a token: [5, "a"] does,
        // while [-5, "a"] and [5, "a", 1] stay arrays. The parser stores non-negative integers as
        // unsigned, so ids read from JSON text pass the test.
        if (json.size() == 2 && json[0].is_number_unsigned() && json[1].is_string())
            return Config(Config::Token{json[0].get<std::uint64_t>(), textOf(json[1].get<std::string>())});
        Config::Array elements;
        for (const auto& element : json) elements.push_back(decodeConfig(element));
        return Config(std::move(elements));
    }
    case nlohmann::json::value_t::object: {
        Config::Dictionary members;
        for (const auto& [key, value] : json.items()) members.emplace(textOf(key), decodeConfig(value));
        return Config(std::move(members));
    }
    default: return Config();
    }
}

nlohmann::json encodeConfig(const Config& config) {
    switch (config.kind()) {
    case Config::Kind::null: return nullptr;
    case Config::Kind::string: return config.binaryString()->string();
    case Config::Kind::integer: return *config.integer();
    case Config::Kind::boolean: return std::get<bool>(config.value());
    // Widening to double loses nothing but shows the float's true value: 0.1f is held as about
    // 0.100000001.
    case Config::Kind::floating: return std::get<float>(config.value());
    case Config::Kind::array: {
        auto list = nlohmann::json::array();
        for (const auto& element : *config.arrayElements()) list.push_back(encodeConfig(element));
        return list;
    }
    case Config::Kind::dictionary: {
        auto object = nlohmann::json::object();
        for (const auto& [key, member] : *config.dictionaryMembers()) object[key.string()] = encodeConfig(member);
        return object;
    }
    case Config::Kind::token: {
        // std::get would throw for another alternative; the switch on kind() rules that out.
        const auto& token = std::get<Config::Token>(config.value());
        return nlohmann::json::array({token.id, token.text.string()});
    }
    }
    return nullptr;
}

} // namespace quorbel
