#pragma once
// The parts every language's grammars share: the token wrapper and names of classify grammars,
// and the field readers of verbalize grammars.

#include <string>
#include <vector>

#include "Normavel/Grammars/FstBuilder.hpp"

namespace normavel::grammars {

/// A semiotic record of a classify grammar (‘cardinal { integer: "twelve" }’) and its cost; the
/// cheapest reading of a text wins, names cost 1.1 per token.
struct ClassifyRecord {
    Fst record;
    float cost;
};

/// Writes ‘key: "’ + what `value` writes + ‘"’.
Fst tag_field(const std::string& key, Fst value);
/// Writes ‘name { fields }’.
Fst tag_record(const std::string& name, std::initializer_list<Fst> fields);

/// A whole classify grammar: white space dropped, every other stretch of text a token, either a
/// record or a name. With `character_names` every character outside a record is a name of its own.
Fst classify_grammar(const std::vector<ClassifyRecord>& records, bool character_names);

/// One field of a verbalize record: reads ‘key: "value"’ and writes the value, after `before`.
struct VerbalizeField {
    std::string key;
    std::string before;
};
/// Reads ‘name { f1 f2 … }’ with the fields in this order (and an optional preserve-order
/// marker at the end when `marker`), writing the values joined with spaces.
Fst verbalize_record(const std::string& name, const std::vector<VerbalizeField>& fields, bool marker = false,
                     const std::string& joiner = " ");
/// Reads one field (leading spaces allowed) and writes `before` and its value.
Fst verbalize_field(const VerbalizeField& field);
/// Reads ‘name { … }’ whose inside the parts read in order.
Fst verbalize_record_of(const std::string& name, const std::vector<Fst>& parts);
/// A verbalize grammar over one serialised token group, for the records and names.
Fst verbalize_grammar(const std::vector<Fst>& records);

} // namespace normavel::grammars
