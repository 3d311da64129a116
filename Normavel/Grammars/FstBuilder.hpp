#pragma once
// Small grammar-building vocabulary over OpenFST byte-label transducers, for the build-time
// grammar generator.

#include <fst/fstlib.h>

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace normavel::grammars {

using Fst = ::fst::StdVectorFst;
using Arc = ::fst::StdArc;

/// Reads exactly the text and writes it.
Fst accept(std::string_view text);
/// Reads `in` and writes `out`.
Fst cross(std::string_view in, std::string_view out);
inline Fst insert(std::string_view out) { return cross("", out); }
inline Fst remove(std::string_view in) { return cross(in, ""); }
/// One byte of the set, copied (or deleted when `copy` is false).
Fst byte_of(const std::function<bool(unsigned char)>& in_set, bool copy = true);
/// One whole UTF-8 character whose lead byte is in the set (continuation bytes follow), copied.
Fst utf8_character(const std::function<bool(unsigned char)>& lead_in_set);

Fst join(std::initializer_list<Fst> parts);
Fst any_of(const std::vector<Fst>& alternatives);
Fst star(Fst fst);
Fst plus(Fst fst);
Fst optional(Fst fst);
/// The same paths, each costing `weight` more.
Fst weighted(Fst fst, float weight);
/// The pairs as one compact transducer (input first, then output, shared prefixes and suffixes).
Fst string_map(const std::vector<std::pair<std::string, std::string>>& pairs);
/// Unweighted transducer made compact: labels encoded, determinized, minimized, decoded.
Fst compact(Fst fst);
/// A copy of `part` placed inside `into` (no arcs join them yet): its start and final states.
struct StateSpan {
    Arc::StateId start = ::fst::kNoStateId;
    std::vector<Arc::StateId> finals;
};
StateSpan embed(Fst& into, const Fst& part);
/// Empty arcs from each of the states to `to`.
void link(Fst& fst, const std::vector<Arc::StateId>& from, Arc::StateId to);

/// As compact, keeping the weights of the paths (labels and weights encoded together).
Fst compact_weighted(Fst fst);

/// Arcs sorted by input label and every property computed: ready to be written.
void finish(Fst& fst);
/// The file bytes of the transducer.
std::string fst_file_bytes(const Fst& fst);

bool is_ascii_space(unsigned char c);
bool is_ascii_punctuation(unsigned char c);
bool is_ascii_digit_byte(unsigned char c);

} // namespace normavel::grammars
