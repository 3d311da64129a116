#pragma once
// The tag text that classify grammars write (‘tokens { cardinal { integer: "twelve" } }’): read
// into ordered fields, and written back out in the field orders a verbalize grammar may accept.

#include <cstddef>
#include <functional>
#include <string>
#include <variant>
#include <vector>

namespace normavel::fst::driver {

struct Field;
using FieldList = std::vector<Field>;

/// The marker "preserve_order": the fields of its level keep their order.
struct PreserveOrder {};
inline bool operator==(const PreserveOrder&, const PreserveOrder&) { return true; }

struct Val {
    std::variant<std::string, FieldList, PreserveOrder> value;
    bool operator==(const Val&) const;
};

struct Field {
    std::string key;
    Val value;
};
bool operator==(const Field& a, const Field& b);

/// Tag text as scalars with a read position.
struct TagCursor {
    std::vector<char32_t> text;
    std::size_t position = 0;
};

/// Reads one field list from the cursor; anything unreadable ends the list. Never fails.
FieldList parse_fields(TagCursor& cursor);
/// The whole tag text from its start.
FieldList parse_tag_text(std::string_view tag_text);

/// The orderings of a list, its own first, in lexicographic order of the fields' positions.
std::vector<FieldList> field_permutations(const FieldList& fields);

/// Offers the candidate texts of a field list one at a time, in order, until `accept` returns
/// true; returns whether one was accepted. A level with the preserve-order marker, or with more
/// than eight fields, is offered in its own order only.
bool for_each_candidate(const FieldList& fields, const std::function<bool(const std::string&)>& accept);
/// Every candidate, in order.
std::vector<std::string> serialize_fields(const FieldList& fields);

} // namespace normavel::fst::driver
