#include "Normavel/Grammars/TokenGrammars.hpp"

namespace normavel::grammars {
namespace {

constexpr float name_cost = 1.1f;

Fst spaces_read() { return star(remove(" ")); }

Fst any_value_bytes() {
    return star(byte_of([](unsigned char c) { return c != 0; }));
}

// Record values never hold a double quote (only a name may be one), so a value cannot run on
// into the next field.
Fst record_value_bytes() {
    return star(byte_of([](unsigned char c) { return c != 0 && c != '"'; }));
}

} // namespace

Fst tag_field(const std::string& key, Fst value) {
    return join({insert(key + ": \""), std::move(value), insert("\" ")});
}

Fst tag_record(const std::string& name, std::initializer_list<Fst> fields) {
    Fst record = insert(name + " { ");
    for (const Fst& field : fields) ::fst::Concat(&record, field);
    ::fst::Concat(&record, insert("}"));
    return record;
}

Fst classify_grammar(const std::vector<ClassifyRecord>& records, bool character_names) {
    const auto name_byte = [](unsigned char c) { return !is_ascii_space(c) && !is_ascii_punctuation(c) && c != 0; };
    Fst name_text = character_names ? utf8_character(name_byte) : plus(byte_of(name_byte));
    std::vector<Fst> tokens;
    tokens.push_back(weighted(tag_field("name", std::move(name_text)), name_cost));
    tokens.push_back(weighted(tag_field("name", byte_of(is_ascii_punctuation)), name_cost));
    // Records are made deterministic over their label pairs: a digit then leads into one state
    // of a record instead of one per alternative, which keeps composition with a text small.
    for (const auto& [record, cost] : records) tokens.push_back(weighted(compact_weighted(record), cost));
    Fst token = join({insert("tokens { "), any_of(tokens), insert("} ")});
    Fst space = byte_of(is_ascii_space, false);
    Fst grammar = star(any_of({std::move(space), std::move(token)}));
    finish(grammar);
    return grammar;
}

Fst verbalize_field(const VerbalizeField& field) {
    return join({spaces_read(), remove(field.key + ":"), spaces_read(), remove("\""), insert(field.before),
                 record_value_bytes(), remove("\"")});
}

Fst verbalize_record_of(const std::string& name, const std::vector<Fst>& parts) {
    Fst record = join({spaces_read(), remove(name), spaces_read(), remove("{")});
    for (const Fst& part : parts) ::fst::Concat(&record, part);
    ::fst::Concat(&record, join({spaces_read(), remove("}")}));
    return record;
}

Fst verbalize_record(const std::string& name, const std::vector<VerbalizeField>& fields, bool marker,
                     const std::string& joiner) {
    Fst record = join({spaces_read(), remove(name), spaces_read(), remove("{")});
    bool first = true;
    for (const auto& [key, before] : fields) {
        ::fst::Concat(&record, verbalize_field({key, (first ? "" : joiner) + before}));
        first = false;
    }
    if (marker) ::fst::Concat(&record, join({spaces_read(), remove("preserve_order:"), spaces_read(), remove("true")}));
    ::fst::Concat(&record, join({spaces_read(), remove("}")}));
    return record;
}

Fst verbalize_grammar(const std::vector<Fst>& records) {
    std::vector<Fst> all = records;
    all.push_back(join({spaces_read(), remove("name:"), spaces_read(), remove("\""), any_value_bytes(), remove("\"")}));
    Fst grammar = join({spaces_read(), remove("tokens"), spaces_read(), remove("{"), any_of(all), spaces_read(),
                        remove("}"), spaces_read()});
    finish(grammar);
    return grammar;
}

} // namespace normavel::grammars
