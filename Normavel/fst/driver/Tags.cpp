/*
 * Reads tag text into a tree of keys and values, then writes the tree back as text in one field
 * order after another until the caller accepts one. Parsing is recursive descent over a shared
 * cursor, each helper leaving it just past what it consumed. Writing is a depth-first search: one
 * function picks an order for a level, another writes the fields in that order, and they call each
 * other for nested levels.
 */
#include "Normavel/fst/driver/Tags.hpp"

#include <algorithm>
#include <numeric>

#include "Platform/Text/UnicodeText.hpp"

namespace normavel::fst::driver {

bool Val::operator==(const Val& other) const { return value == other.value; }
bool operator==(const Field& a, const Field& b) { return a.key == b.key && a.value == b.value; }

namespace {

// Bounds the search within one level: eight fields already give 8! = 40320 orders, while nine or
// more are tried only as they came.
constexpr std::size_t most_fields_reordered = 8;

bool is_key_scalar(char32_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool is_ascii_letter_scalar(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool cursor_at(const TagCursor& cursor, char32_t c) {
    return cursor.position < cursor.text.size() && cursor.text[cursor.position] == c;
}

void skip_tag_space(TagCursor& cursor) {
    while (cursor.position < cursor.text.size() && platform::isWhiteSpaceScalar(cursor.text[cursor.position]))
        ++cursor.position;
}

FieldList nested_fields(TagCursor& cursor) {
    FieldList nested = parse_fields(cursor);
    skip_tag_space(cursor);
    // Text that stops before the closing brace still yields the fields read so far.
    if (cursor_at(cursor, U'}')) ++cursor.position;
    return nested;
}

// Starts just after the opening quote. In a"b" followed by a space, the first quote stays in the
// value because b follows it, giving a"b. Without a closing quote, the rest of the text becomes
// the value.
std::string quoted_value(TagCursor& cursor) {
    std::vector<char32_t> value;
    const std::size_t size = cursor.text.size();
    while (cursor.position < size) {
        const char32_t c = cursor.text[cursor.position++];
        // A quote closes the value only at the end of the text or before a plain space.
        if (c == U'"' && (cursor.position == size || cursor.text[cursor.position] == U' ')) break;
        value.push_back(c);
    }
    return platform::utf8FromScalars(value);
}

using CandidateSink = std::function<bool(const std::string&)>;

bool candidates_of_order(const std::vector<const Field*>& order, std::size_t index, const std::string& prefix,
                         const CandidateSink& accept);

bool candidates_of_level(const FieldList& fields, const CandidateSink& accept) {
    std::vector<const Field*> order;
    order.reserve(fields.size());
    for (const Field& field : fields) order.push_back(&field);
    // The key is looked for at this level only; nested lists decide for themselves.
    const bool keep_order =
        fields.size() > most_fields_reordered ||
        std::any_of(fields.begin(), fields.end(), [](const Field& f) { return f.key == "preserve_order"; });
    if (keep_order) return candidates_of_order(order, 0, "", accept);
    std::vector<std::size_t> positions(fields.size());
    std::iota(positions.begin(), positions.end(), 0);
    // Permuting positions needs no ordering between fields, and the sorted start makes the parsed
    // order the first one tried. An empty list still gets one round, with an empty candidate.
    do {
        for (std::size_t i = 0; i < positions.size(); ++i) order[i] = &fields[positions[i]];
        if (candidates_of_order(order, 0, "", accept)) return true;
    } while (std::next_permutation(positions.begin(), positions.end()));
    return false;
}

// Adds one field to the prefix per call and offers the text once the order is used up. Fields a
// and b with values 1 and 2 give a: "1" b: "2" with a trailing space.
bool candidates_of_order(const std::vector<const Field*>& order, std::size_t index, const std::string& prefix,
                         const CandidateSink& accept) {
    if (index == order.size()) return accept(prefix);
    const Field& field = *order[index];
    if (const auto* text = std::get_if<std::string>(&field.value.value))
        return candidates_of_order(order, index + 1, prefix + field.key + ": \"" + *text + "\" ", accept);
    if (std::holds_alternative<PreserveOrder>(field.value.value))
        return candidates_of_order(order, index + 1, prefix + field.key + ": true ", accept);
    const auto& nested = std::get<FieldList>(field.value.value);
    // The rest of the outer order runs inside this callback, so a refusal further on makes the
    // nested level try its next order, and an acceptance ends every level. Two orders outside and
    // six inside make up to twelve candidates.
    return candidates_of_level(nested, [&](const std::string& inner) {
        return candidates_of_order(order, index + 1, prefix + " " + field.key + " { " + inner + " } ", accept);
    });
}

} // namespace

FieldList parse_fields(TagCursor& cursor) {
    FieldList fields;
    const std::size_t size = cursor.text.size();
    for (;;) {
        skip_tag_space(cursor);
        // The brace is left for nested_fields to consume; at the top level it ends the parse.
        if (cursor.position >= size || cursor.text[cursor.position] == U'}') break;
        std::string key;
        while (cursor.position < size && is_key_scalar(cursor.text[cursor.position]))
            key += static_cast<char>(cursor.text[cursor.position++]);
        // Nothing was consumed, so another round would stop at the same place forever.
        if (key.empty()) break;
        skip_tag_space(cursor);
        // The word after the colon is skipped unread: the field counts by being present.
        if (key == "preserve_order") {
            if (cursor_at(cursor, U':')) ++cursor.position;
            skip_tag_space(cursor);
            while (cursor.position < size && is_ascii_letter_scalar(cursor.text[cursor.position])) ++cursor.position;
            fields.push_back({std::move(key), Val{PreserveOrder{}}});
            continue;
        }
        if (cursor_at(cursor, U'{')) {
            ++cursor.position;
            fields.push_back({std::move(key), Val{nested_fields(cursor)}});
        } else if (cursor_at(cursor, U':')) {
            ++cursor.position;
            skip_tag_space(cursor);
            if (cursor_at(cursor, U'"')) ++cursor.position;
            fields.push_back({std::move(key), Val{quoted_value(cursor)}});
        } else {
            // A key with neither brace nor colon takes the fields after it as its own: a b: "1"
            // gives a holding b.
            fields.push_back({std::move(key), Val{nested_fields(cursor)}});
        }
    }
    return fields;
}

FieldList parse_tag_text(std::string_view tag_text) {
    TagCursor cursor{platform::scalars(tag_text), 0};
    return parse_fields(cursor);
}

// Reorders the given level only and holds all orderings in memory: three fields give 3! = 6 lists,
// and an empty list gives one empty ordering.
std::vector<FieldList> field_permutations(const FieldList& fields) {
    std::vector<std::size_t> positions(fields.size());
    std::iota(positions.begin(), positions.end(), 0);
    std::vector<FieldList> orderings;
    do {
        FieldList ordering;
        ordering.reserve(fields.size());
        for (const std::size_t position : positions) ordering.push_back(fields[position]);
        orderings.push_back(std::move(ordering));
    } while (std::next_permutation(positions.begin(), positions.end()));
    return orderings;
}

bool for_each_candidate(const FieldList& fields, const std::function<bool(const std::string&)>& accept) {
    return candidates_of_level(fields, accept);
}

std::vector<std::string> serialize_fields(const FieldList& fields) {
    std::vector<std::string> all;
    // Refusing each candidate makes the search run through all of them.
    for_each_candidate(fields, [&](const std::string& candidate) {
        all.push_back(candidate);
        return false;
    });
    return all;
}

} // namespace normavel::fst::driver
