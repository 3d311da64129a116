#include "Normavel/tn/en/Address.hpp"

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "Normavel/Text.hpp"
#include "Normavel/tn/en/Date.hpp"
#include "Normavel/tn/en/NumberWords.hpp"
#include "Normavel/tn/en/Ordinals.hpp"

namespace normavel::tn::en::address {
namespace {

using AddressWords = std::unordered_map<std::string_view, std::string_view>;

const AddressWords& street_suffixes() {
    static const AddressWords table = {
        {"st", "Street"}, {"ave", "Avenue"}, {"blvd", "Boulevard"}, {"rd", "Road"}, {"dr", "Drive"},
        {"ln", "Lane"}, {"ct", "Court"}, {"pl", "Place"}, {"ter", "Terrace"}, {"cir", "Circle"},
        {"way", "Way"}, {"pkwy", "Parkway"}, {"hwy", "Highway"}, {"expy", "Expressway"}, {"sq", "Square"},
        {"trl", "Trail"},
    };
    return table;
}

const AddressWords& street_directions() {
    static const AddressWords table = {
        {"N", "North"}, {"S", "South"}, {"E", "East"}, {"W", "West"},
        {"NE", "Northeast"}, {"NW", "Northwest"}, {"SE", "Southeast"}, {"SW", "Southwest"},
    };
    return table;
}

const AddressWords& state_names() {
    static const AddressWords table = {
        {"AL", "Alabama"}, {"AK", "Alaska"}, {"AZ", "Arizona"}, {"AR", "Arkansas"}, {"CA", "California"},
        {"CO", "Colorado"}, {"CT", "Connecticut"}, {"DE", "Delaware"}, {"FL", "Florida"}, {"GA", "Georgia"},
        {"HI", "Hawaii"}, {"ID", "Idaho"}, {"IL", "Illinois"}, {"IN", "Indiana"}, {"IA", "Iowa"},
        {"KS", "Kansas"}, {"KY", "Kentucky"}, {"LA", "Louisiana"}, {"ME", "Maine"}, {"MD", "Maryland"},
        {"MA", "Massachusetts"}, {"MI", "Michigan"}, {"MN", "Minnesota"}, {"MS", "Mississippi"},
        {"MO", "Missouri"}, {"MT", "Montana"}, {"NE", "Nebraska"}, {"NV", "Nevada"}, {"NH", "New Hampshire"},
        {"NJ", "New Jersey"}, {"NM", "New Mexico"}, {"NY", "New York"}, {"NC", "North Carolina"},
        {"ND", "North Dakota"}, {"OH", "Ohio"}, {"OK", "Oklahoma"}, {"OR", "Oregon"}, {"PA", "Pennsylvania"},
        {"RI", "Rhode Island"}, {"SC", "South Carolina"}, {"SD", "South Dakota"}, {"TN", "Tennessee"},
        {"TX", "Texas"}, {"UT", "Utah"}, {"VT", "Vermont"}, {"VA", "Virginia"}, {"WA", "Washington"},
        {"WV", "West Virginia"}, {"WI", "Wisconsin"}, {"WY", "Wyoming"},
    };
    return table;
}

std::optional<std::string_view> address_word(const AddressWords& table, std::string_view key) {
    const auto found = table.find(key);
    if (found == table.end()) return std::nullopt;
    return found->second;
}

// The house number read like a year, with "zero" for "oh" (105 → "one zero five").
std::string house_number_words(std::uint32_t number) {
    auto words = split_words(date::verbalize_year(number));
    for (auto& word : words)
        if (word == "oh") word = "zero";
    return join_words(words, 0, words.size());
}

} // namespace

std::optional<std::string> parse(std::string_view text) {
    const std::string t = trim(text);
    if (t.empty() || !(ascii_letter(t.back()) || ascii_digit(t.back()))) return std::nullopt;
    const auto tokens = split_words(replace_all(t, ",", " , "));
    if (tokens.size() < 2) return std::nullopt;
    const auto house = parse_u128(tokens[0]);
    if (!house || *house > UINT32_MAX) return std::nullopt;
    std::vector<std::string> pieces = {house_number_words(static_cast<std::uint32_t>(*house))};
    std::size_t next = 1;
    if (const auto direction = address_word(street_directions(), tokens[1])) {
        pieces.emplace_back(*direction);
        next = 2;
    }
    bool street_type = false;
    for (; next < tokens.size() && !street_type; ++next) {
        const std::string& token = tokens[next];
        if (token == ",") return std::nullopt;
        if (const auto suffix = address_word(street_suffixes(), ascii_lowered(token))) {
            pieces.emplace_back(*suffix);
            street_type = true;
        } else if (auto ordinal = ordinal::parse(token)) {
            pieces.push_back(std::move(*ordinal));
        } else {
            pieces.push_back(token);
        }
    }
    if (!street_type) return std::nullopt;
    if (next < tokens.size() && tokens[next] != ",") return std::nullopt;
    for (; next < tokens.size(); ++next) {
        const std::string& token = tokens[next];
        if (const auto state = address_word(state_names(), token)) {
            pieces.emplace_back(*state);
        } else if (token.size() == 5 && is_ascii_digits(token)) {
            pieces.push_back(spell_digits(token));
        } else {
            pieces.push_back(token);
        }
    }
    std::string spoken;
    for (const auto& piece : pieces) {
        if (!spoken.empty() && piece != ",") spoken += ' ';
        spoken += piece;
    }
    return spoken;
}

} // namespace normavel::tn::en::address
