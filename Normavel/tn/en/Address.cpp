#include "Normavel/tn/en/Address.hpp"

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "Normavel/Text.hpp"
#include "Normavel/tn/en/Date.hpp"
#include "Normavel/tn/en/NumberWords.hpp"
#include "Normavel/tn/en/Ordinals.hpp"
#include "Normavel/tn/en/WordClasses.hpp"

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

// A word of a street or place name as written in an address: capitalised ("Main", "O'Neil",
// "Wilkes-Barre") or in capitals ("MLK"). Lower-case words are the sentence around an address,
// and so are abbreviations that are read on their own ("Dr", "Mr").
bool is_name_word(const std::string& token) {
    if (token.empty() || token.front() < 'A' || token.front() > 'Z') return false;
    for (const char c : token)
        if (!ascii_letter(c) && c != '\'' && c != '-') return false;
    return !whitelist::parse(token);
}

bool is_zip_code(std::string_view token) {
    if (token.size() == 5) return is_ascii_digits(token);
    return token.size() == 10 && token[5] == '-' && is_ascii_digits(token.substr(0, 5)) && is_ascii_digits(token.substr(6));
}

// The street name holds at most this many words ("Martin Luther King Jr"), and the part after
// the street type at most this many tokens (", San Luis Obispo, CA 93401").
constexpr std::size_t longest_street_name = 4;
constexpr std::size_t longest_place = 8;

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
    // Every token must have the shape of its place in an address, so that the longest span of a
    // sentence that reads as one ends where the address ends and never takes in the words
    // around it.
    bool street_type = false;
    std::size_t name_words = 0;
    for (; next < tokens.size() && !street_type; ++next) {
        const std::string& token = tokens[next];
        if (token == ",") return std::nullopt;
        if (const auto suffix = address_word(street_suffixes(), ascii_lowered(token))) {
            pieces.emplace_back(*suffix);
            street_type = true;
            continue;
        }
        if (++name_words > longest_street_name) return std::nullopt;
        if (auto ordinal = ordinal::parse(token)) {
            pieces.push_back(std::move(*ordinal));
        } else if (is_name_word(token) || (token.size() == 1 && ascii_letter(token.front()))) {
            pieces.push_back(token);
        } else {
            return std::nullopt;
        }
    }
    if (!street_type) return std::nullopt;
    if (next < tokens.size() && tokens[next] != ",") return std::nullopt;
    if (tokens.size() - next > longest_place) return std::nullopt;
    for (; next < tokens.size(); ++next) {
        const std::string& token = tokens[next];
        if (token == ",") {
            if (tokens[next - 1] == ",") return std::nullopt;
            pieces.push_back(token);
        } else if (const auto state = address_word(state_names(), token)) {
            pieces.emplace_back(*state);
        } else if (token.size() == 5 && is_ascii_digits(token)) {
            pieces.push_back(spell_digits(token));
        } else if (is_zip_code(token) || is_name_word(token)) {
            pieces.push_back(token);
        } else {
            return std::nullopt;
        }
        // A zip code ends an address.
        if (is_zip_code(token) && next + 1 < tokens.size()) return std::nullopt;
    }
    std::string spoken;
    for (const auto& piece : pieces) {
        if (!spoken.empty() && piece != ",") spoken += ' ';
        spoken += piece;
    }
    return spoken;
}

} // namespace normavel::tn::en::address
