#include "Normavel/Grammars/FstBuilder.hpp"

#include <sstream>

namespace normavel::grammars {

Fst accept(std::string_view text) { return cross(text, text); }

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
    for (int c = 1; c < 256; ++c)
        if (in_set(static_cast<unsigned char>(c))) fst.AddArc(start, Arc(c, copy ? c : 0, Arc::Weight::One(), end));
    return fst;
}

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

Fst weighted(Fst fst, float weight) {
    for (::fst::StateIterator<Fst> states(fst); !states.Done(); states.Next()) {
        const auto state = states.Value();
        const auto final_weight = fst.Final(state);
        if (final_weight != Arc::Weight::Zero())
            fst.SetFinal(state, ::fst::Times(final_weight, Arc::Weight(weight)));
    }
    return fst;
}

StateSpan embed(Fst& into, const Fst& part) {
    const auto offset = into.NumStates();
    StateSpan span;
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

Fst string_map(const std::vector<std::pair<std::string, std::string>>& pairs) {
    Fst fst;
    const auto start = fst.AddState();
    fst.SetStart(start);
    for (const auto& [in, out] : pairs) {
        auto state = start;
        auto step = [&](int ilabel, int olabel) {
            const auto next = fst.AddState();
            fst.AddArc(state, Arc(ilabel, olabel, Arc::Weight::One(), next));
            state = next;
        };
        for (const char c : in) step(static_cast<unsigned char>(c), 0);
        for (const char c : out) step(0, static_cast<unsigned char>(c));
        if (state == start) step(0, 0);
        fst.SetFinal(state, Arc::Weight::One());
    }
    return compact(std::move(fst));
}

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

bool is_ascii_space(unsigned char c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); }
bool is_ascii_punctuation(unsigned char c) {
    return (c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) || (c >= 0x7B && c <= 0x7E);
}
bool is_ascii_digit_byte(unsigned char c) { return c >= '0' && c <= '9'; }

} // namespace normavel::grammars
