/*
 * Builds byte-level transducers with OpenFst, where an arc label is one byte value and label 0
 * reads or writes nothing. Small machines that copy, delete or rewrite bytes come first, and the
 * combinators join them by value into larger ones. string_map turns a whole word list into one
 * machine through a trie, then passes it to compact, which merges equal states. finish belongs
 * after all building steps, because it trims and sorts the machine, and fst_file_bytes then
 * serializes it.
 */
#include "Normavel/Grammars/FstBuilder.hpp"

#include <map>
#include <sstream>

namespace normavel::grammars {

Fst accept(std::string_view text) { return cross(text, text); }

// Equal strings are copied byte by byte; otherwise all input is read before any output is written.
// For "ab" to "x" the arcs are a:0, b:0, 0:x. Two empty strings give a single state that is both
// start and final.
Fst cross(std::string_view in, std::string_view out) {
    Fst fst;
    auto state = fst.AddState();
    fst.SetStart(state);
    auto step = [&](int ilabel, int olabel) {
        const auto next = fst.AddState();
        fst.AddArc(state, Arc(ilabel, olabel, Arc::Weight::One(), next));
        state = next;
    };
    if (in == out) {
        for (const char c : in) step(static_cast<unsigned char>(c), static_cast<unsigned char>(c));
    } else {
        for (const char c : in) step(static_cast<unsigned char>(c), 0);
        for (const char c : out) step(0, static_cast<unsigned char>(c));
    }
    fst.SetFinal(state, Arc::Weight::One());
    return fst;
}

Fst byte_of(const std::function<bool(unsigned char)>& in_set, bool copy) {
    Fst fst;
    const auto start = fst.AddState();
    const auto end = fst.AddState();
    fst.SetStart(start);
    fst.SetFinal(end, Arc::Weight::One());
    // Starts at 1 because label 0 would match without reading a byte.
    for (int c = 1; c < 256; ++c)
        if (in_set(static_cast<unsigned char>(c))) fst.AddArc(start, Arc(c, copy ? c : 0, Arc::Weight::One(), end));
    return fst;
}

// The predicate sees the lead byte only, which also fixes the length: 0xE3 falls in 0xE0 to 0xEF,
// so two continuation bytes must follow.
Fst utf8_character(const std::function<bool(unsigned char)>& lead_in_set) {
    const auto continuation = byte_of([](unsigned char c) { return c >= 0x80 && c <= 0xBF; });
    std::vector<Fst> forms;
    forms.push_back(byte_of([&](unsigned char c) { return c < 0x80 && lead_in_set(c); }));
    for (int extra = 1; extra <= 3; ++extra) {
        const unsigned char low = extra == 1 ? 0xC2 : extra == 2 ? 0xE0 : 0xF0;
        const unsigned char high = extra == 1 ? 0xDF : extra == 2 ? 0xEF : 0xF4;
        Fst form = byte_of([&](unsigned char c) { return c >= low && c <= high && lead_in_set(c); });
        for (int i = 0; i < extra; ++i) ::fst::Concat(&form, continuation);
        forms.push_back(std::move(form));
    }
    return any_of(forms);
}

Fst join(std::initializer_list<Fst> parts) {
    Fst result = accept("");
    for (const Fst& part : parts) ::fst::Concat(&result, part);
    return result;
}

Fst any_of(const std::vector<Fst>& alternatives) {
    Fst result;
    // A machine without states matches nothing, not even empty input, unlike accept("").
    if (alternatives.empty()) return result;
    result = alternatives.front();
    for (std::size_t i = 1; i < alternatives.size(); ++i) ::fst::Union(&result, alternatives[i]);
    return result;
}

Fst star(Fst fst) {
    ::fst::Closure(&fst, ::fst::CLOSURE_STAR);
    return fst;
}

Fst plus(Fst fst) {
    ::fst::Closure(&fst, ::fst::CLOSURE_PLUS);
    return fst;
}

Fst optional(Fst fst) { return any_of({std::move(fst), accept("")}); }

// The weight goes on final states, so an accepted path takes it once whatever its length. States
// that are not final must stay at Zero, or they would begin to accept.
Fst weighted(Fst fst, float weight) {
    for (::fst::StateIterator<Fst> states(fst); !states.Done(); states.Next()) {
        const auto state = states.Value();
        const auto final_weight = fst.Final(state);
        if (final_weight != Arc::Weight::Zero())
            fst.SetFinal(state, ::fst::Times(final_weight, Arc::Weight(weight)));
    }
    return fst;
}

// State numbers shift by the size of `into`: with 5 states already there, state 2 of `part`
// becomes 7. The copied final states are not final in `into`; the caller gets their numbers to
// link onward. `part` needs a start state.
StateSpan embed(Fst& into, const Fst& part) {
    const auto offset = into.NumStates();
    StateSpan span;
    // All states are added before any arc, since an arc may lead to a later state.
    for (::fst::StateIterator<Fst> states(part); !states.Done(); states.Next()) into.AddState();
    for (::fst::StateIterator<Fst> states(part); !states.Done(); states.Next()) {
        const auto state = states.Value();
        for (::fst::ArcIterator<Fst> arcs(part, state); !arcs.Done(); arcs.Next()) {
            Arc arc = arcs.Value();
            arc.nextstate += offset;
            into.AddArc(state + offset, arc);
        }
        if (part.Final(state) != Arc::Weight::Zero()) span.finals.push_back(state + offset);
    }
    span.start = part.Start() + offset;
    return span;
}

void link(Fst& fst, const std::vector<Arc::StateId>& from, Arc::StateId to) {
    for (const auto state : from) fst.AddArc(state, Arc(0, 0, Arc::Weight::One(), to));
}

// Label pairs and weights are encoded as single symbols, so determinization sees a plain
// unweighted acceptor and each weight stays tied to its labels.
Fst compact_weighted(Fst fst) {
    ::fst::RmEpsilon(&fst);
    ::fst::EncodeMapper<Arc> encoder(::fst::kEncodeLabels | ::fst::kEncodeWeights, ::fst::ENCODE);
    ::fst::Encode(&fst, &encoder);
    Fst determinized;
    ::fst::Determinize(fst, &determinized);
    ::fst::Minimize(&determinized);
    ::fst::Decode(&determinized, encoder);
    return determinized;
}

// Encodes only the labels, leaving weights to determinization, which may move them along a path
// and need not end on every weighted cyclic machine. compact_weighted avoids both.
Fst compact(Fst fst) {
    ::fst::RmEpsilon(&fst);
    ::fst::EncodeMapper<Arc> encoder(::fst::kEncodeLabels, ::fst::ENCODE);
    ::fst::Encode(&fst, &encoder);
    Fst determinized;
    ::fst::Determinize(fst, &determinized);
    ::fst::Minimize(&determinized);
    ::fst::Decode(&determinized, encoder);
    return determinized;
}

namespace {

// A trie over the inputs of a string map; each node knows what every entry below it writes first.
struct MapTrieNode {
    std::map<unsigned char, std::size_t> children;
    // Holds several when the same input is listed more than once; all remain as alternatives.
    std::vector<std::string> outputs;  // of the entries whose input ends here
    std::string shared;                // longest start common to every output below
};

std::string common_start(const std::string& a, const std::string& b) {
    std::size_t length = 0;
    while (length < a.size() && length < b.size() && a[length] == b[length]) ++length;
    return a.substr(0, length);
}

} // namespace

// For "ab" to "xy" and "ac" to "xz", "x" is written before any input, a writes nothing, then b
// writes "y" or c writes "z". An empty list gives a machine that accepts nothing.
Fst string_map(const std::vector<std::pair<std::string, std::string>>& pairs) {
    // Words are written as early as the input read so far decides them, so entries that end
    // alike ("一千二百…", "二千二百…") share their tails once made compact.
    std::vector<MapTrieNode> nodes(1);
    for (const auto& [in, out] : pairs) {
        std::size_t node = 0;
        for (const char c : in) {
            const auto byte = static_cast<unsigned char>(c);
            auto found = nodes[node].children.find(byte);
            if (found == nodes[node].children.end()) {
                // Growing the vector can move the nodes, so the parent is indexed afresh below and
                // `found` is set again.
                nodes.emplace_back();
                found = nodes[node].children.emplace(byte, nodes.size() - 1).first;
            }
            node = found->second;
        }
        nodes[node].outputs.push_back(out);
    }
    // Children always come after their parent, so one backward pass settles every node.
    for (std::size_t i = nodes.size(); i-- > 0;) {
        MapTrieNode& node = nodes[i];
        // Tells "nothing taken yet" from a shared start that is truly empty.
        bool first = true;
        auto take = [&](const std::string& text) {
            node.shared = first ? text : common_start(node.shared, text);
            first = false;
        };
        for (const auto& out : node.outputs) take(out);
        for (const auto& [byte, child] : node.children) take(nodes[child].shared);
    }
    Fst fst;
    std::vector<Arc::StateId> states(nodes.size());
    for (std::size_t i = 0; i < nodes.size(); ++i) states[i] = fst.AddState();
    auto write = [&](Arc::StateId from, int ilabel, const std::string& text) {
        // One arc reading `ilabel` (0 for none) and then the text, one byte an arc.
        auto state = from;
        for (std::size_t i = 0; i < text.size(); ++i) {
            const auto next = fst.AddState();
            // Only the first arc carries `ilabel`, so the byte is read once: a with "xy" becomes
            // a:x, 0:y.
            fst.AddArc(state, Arc(i == 0 ? ilabel : 0, static_cast<unsigned char>(text[i]), Arc::Weight::One(), next));
            state = next;
        }
        // With no text an arc is still needed, or the input byte would go unread.
        if (text.empty()) {
            const auto next = fst.AddState();
            fst.AddArc(state, Arc(ilabel, 0, Arc::Weight::One(), next));
            state = next;
        }
        return state;
    };
    const auto start = fst.AddState();
    fst.SetStart(start);
    link(fst, {write(start, 0, nodes[0].shared)}, states[0]);
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const MapTrieNode& node = nodes[i];
        for (const auto& [byte, child] : node.children) {
            // A child's shared text begins with its parent's, so only the rest is written: "x"
            // then "xy" leaves "y".
            const auto end = write(states[i], byte, nodes[child].shared.substr(node.shared.size()));
            link(fst, {end}, states[child]);
        }
        // Each output ends in its own final state; the node's state stays non-final, so an entry
        // cannot end before its remaining text is written.
        for (const auto& out : node.outputs) fst.SetFinal(write(states[i], 0, out.substr(node.shared.size())), Arc::Weight::One());
    }
    return compact(std::move(fst));
}

// Sorting follows epsilon removal, which can add arcs out of order; composition can then look up
// arcs by input label. The last call computes the properties and stores them with the machine.
void finish(Fst& fst) {
    ::fst::RmEpsilon(&fst);
    ::fst::Connect(&fst);
    ::fst::ArcSort(&fst, ::fst::ILabelCompare<Arc>());
    fst.Properties(::fst::kFstProperties, true);
}

std::string fst_file_bytes(const Fst& fst) {
    std::ostringstream out;
    fst.Write(out, ::fst::FstWriteOptions("grammar"));
    return out.str();
}

// These byte tests ignore the locale, and bytes from 0x80 up match none of them, so parts of
// multibyte characters are not mistaken for ASCII.
bool is_ascii_space(unsigned char c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); }
bool is_ascii_punctuation(unsigned char c) {
    return (c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) || (c >= 0x7B && c <= 0x7E);
}
bool is_ascii_digit_byte(unsigned char c) { return c >= '0' && c <= '9'; }

} // namespace normavel::grammars
