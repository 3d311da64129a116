#include "Normavel/Grammars/TokenGrammars.hpp"

#include "Normavel/fst/driver/Pipeline.hpp"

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

namespace {

Fst wide_punctuation() {
    std::vector<Fst> marks;
    for (const std::string& mark : ::normavel::fst::driver::wide_punctuation_marks()) marks.push_back(accept(mark));
    Fst all = any_of(marks);
    ::fst::RmEpsilon(&all);
    Fst deterministic;
    ::fst::Determinize(all, &deterministic);
    return deterministic;
}

// The paths of `fst` whose input starts with a byte of the set.
Fst starting_with(const Fst& fst, const std::function<bool(unsigned char)>& first_byte) {
    Fst filter;
    const auto start = filter.AddState();
    const auto rest = filter.AddState();
    filter.SetStart(start);
    filter.SetFinal(rest, Arc::Weight::One());
    for (int byte = 1; byte < 256; ++byte) {
        if (first_byte(static_cast<unsigned char>(byte))) filter.AddArc(start, Arc(byte, byte, Arc::Weight::One(), rest));
        filter.AddArc(rest, Arc(byte, byte, Arc::Weight::One(), rest));
    }
    Fst sorted = fst;
    ::fst::ArcSort(&sorted, ::fst::ILabelCompare<Arc>());
    Fst result;
    ::fst::Compose(filter, sorted, &result);
    ::fst::Connect(&result);
    return result;
}

Fst token_of(Fst content) { return join({insert("tokens { "), std::move(content), insert("} ")}); }

// Places one copy of `part` between two states, keeping its final weights.
void place_between(Fst& into, const Fst& part, Arc::StateId from, Arc::StateId to) {
    const auto span = embed(into, part);
    into.AddArc(from, Arc(0, 0, Arc::Weight::One(), span.start));
    const auto offset = span.start - part.Start();
    for (const auto state : span.finals) into.AddArc(state, Arc(0, 0, part.Final(state - offset), to));
}

} // namespace

Fst classify_grammar(const std::vector<ClassifyRecord>& records, bool character_names) {
    const auto name_byte = [](unsigned char c) { return !is_ascii_space(c) && !is_ascii_punctuation(c) && c != 0; };
    Fst space = byte_of(is_ascii_space, false);
    std::vector<Fst> words;
    for (const auto& [record, cost] : records) words.push_back(weighted(compact_weighted(record), cost));
    if (character_names) {
        // Text without spaces: a reading may start and end at any character.
        words.push_back(weighted(tag_field("name", utf8_character(name_byte)), name_cost));
        words.push_back(weighted(tag_field("name", byte_of(is_ascii_punctuation)), name_cost));
        Fst grammar = star(any_of({std::move(space), token_of(any_of(words))}));
        finish(grammar);
        return grammar;
    }
    // Spaced text: a word (a name or a reading) stands between spaces, punctuation or the text's
    // edges, never directly beside another word, so no reading ends or starts inside a word.
    const Fst wide = wide_punctuation();
    Fst word_character = utf8_character(name_byte);
    ::fst::RmEpsilon(&word_character);
    Fst plain_character;
    ::fst::Difference(word_character, wide, &plain_character);
    words.push_back(weighted(tag_field("name", plus(std::move(plain_character))), name_cost));
    const Fst word = token_of(any_of(words));
    // A mark that groups or parts digits (".", ",", ":", "/") between a word and a digit belongs
    // to one written number ("$2.5x", "10:30:61"): no reading may end before it and start again
    // after it, so such a number is read whole or left as written.
    const auto number_mark_byte = [](unsigned char c) { return c == '.' || c == ',' || c == ':' || c == '/'; };
    const auto other_mark_byte = [&](unsigned char c) { return is_ascii_punctuation(c) && !number_mark_byte(c); };
    const auto name_mark = [](Fst marks) { return token_of(weighted(tag_field("name", std::move(marks)), name_cost)); };
    const Fst number_mark = name_mark(byte_of(number_mark_byte));
    const Fst other_mark = name_mark(any_of({byte_of(other_mark_byte), wide}));
    const Fst gap = any_of({space, number_mark, other_mark});
    const Fst word_not_from_digit = starting_with(word, [](unsigned char c) { return !is_ascii_digit_byte(c); });

    Fst grammar;
    const auto between = grammar.AddState();
    const auto after_word = grammar.AddState();
    const auto after_word_mark = grammar.AddState();
    grammar.SetStart(between);
    for (const auto state : {between, after_word, after_word_mark}) grammar.SetFinal(state, Arc::Weight::One());
    place_between(grammar, gap, between, between);
    place_between(grammar, word, between, after_word);
    place_between(grammar, space, after_word, between);
    place_between(grammar, other_mark, after_word, between);
    place_between(grammar, number_mark, after_word, after_word_mark);
    place_between(grammar, gap, after_word_mark, between);
    place_between(grammar, word_not_from_digit, after_word_mark, after_word);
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
