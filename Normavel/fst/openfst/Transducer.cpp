// The OpenFST side of the grammar engine: reading grammars, composing a text with one, and
// its single best path.

#include "Normavel/fst/openfst/GrammarImpl.hpp"

#include <fst/fstlib.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <sstream>
#include <vector>

#include "Normavel/fst/driver/Gzip.hpp"

namespace normavel::fst::driver {
namespace {

using Arc = ::fst::StdArc;
using StateId = Arc::StateId;
using Weight = Arc::Weight;

// Reports a broken grammar on standard error and ends the process. Output is flushed by hand
// because abort does not promise to flush streams.
[[noreturn]] void grammar_fatal(const char* message) {
    std::fprintf(stderr, "Fatal error: %s\n", message);
    std::fflush(stderr);
    std::abort();
}

// The transducer library ends the process on its errors unless told otherwise; here every
// failure is a value that the caller turns into "no result".
void make_transducer_errors_values() {
    // call_once lets any thread come here first while the global flag is still written a single
    // time. Both reading and composing call this before touching the library, so the order of
    // those two does not matter.
    static std::once_flag once;
    std::call_once(once, [] { FLAGS_fst_error_fatal = false; });
}

// How the cheapest known path enters a state: the state before it and the output label of the arc
// between them. A state that no arc has improved keeps kNoStateId, which ends the walk back.
struct BestPathLink {
    StateId from = ::fst::kNoStateId;
    Arc::Label output = 0;
};

// States in finishing order of a depth-first walk, reversed: a topological order when the
// transducer has no cycles.
std::vector<StateId> depth_first_order(const ::fst::StdVectorFst& fst) {
    // The start state must exist, since it is used as an index at once; best_path_bytes checks
    // that before calling. For arcs 0→1, 0→2 and 1→2 the states finish as 2, 1, 0, so the result
    // is 0, 1, 2. The stack is explicit because a path can be as long as the text, which recursion
    // might not survive.
    const auto count = static_cast<std::size_t>(fst.NumStates());
    std::vector<bool> visited(count, false);
    std::vector<StateId> finished;
    finished.reserve(count);
    std::vector<std::pair<StateId, bool>> stack{{fst.Start(), false}};
    while (!stack.empty()) {
        // Copied by value, because pop_back destroys the element. The flag tells a first visit
        // from the return after the state's successors are finished.
        const auto [state, done] = stack.back();
        stack.pop_back();
        if (done) {
            finished.push_back(state);
            continue;
        }
        // A state can be pushed by several predecessors before it is first popped, so the later
        // copies are dropped here.
        if (visited[static_cast<std::size_t>(state)]) continue;
        visited[static_cast<std::size_t>(state)] = true;
        stack.emplace_back(state, true);
        for (::fst::ArcIterator<::fst::StdVectorFst> arcs(fst, state); !arcs.Done(); arcs.Next()) {
            const StateId next = arcs.Value().nextstate;
            if (!visited[static_cast<std::size_t>(next)]) stack.emplace_back(next, false);
        }
    }
    return {finished.rbegin(), finished.rend()};
}

// Finds the cheapest path by relaxing arcs in topological order: without cycles, a state's
// distance is final before its own arcs are followed, so one pass is enough even with negative
// weights. Absent when no final state is reached or the path writes nothing.
std::optional<std::string> best_path_output_bytes(const ::fst::StdVectorFst& fst) {
    const auto count = static_cast<std::size_t>(fst.NumStates());
    const float infinity = Weight::Zero().Value();
    std::vector<float> distance(count, infinity);
    std::vector<BestPathLink> link(count);
    distance[static_cast<std::size_t>(fst.Start())] = 0;
    for (const StateId state : depth_first_order(fst)) {
        const float here = distance[static_cast<std::size_t>(state)];
        if (here == infinity) continue;
        for (::fst::ArcIterator<::fst::StdVectorFst> arcs(fst, state); !arcs.Done(); arcs.Next()) {
            const Arc& arc = arcs.Value();
            const float d = here + arc.weight.Value();
            const auto next = static_cast<std::size_t>(arc.nextstate);
            // The strict comparison keeps the first of several equally cheap arcs, so ties depend
            // on state and arc order.
            if (d < distance[next]) {
                distance[next] = d;
                link[next] = {state, arc.olabel};
            }
        }
    }
    StateId best = ::fst::kNoStateId;
    float best_cost = infinity;
    for (StateId state = 0; state < static_cast<StateId>(count); ++state) {
        const float final_weight = fst.Final(state).Value();
        // A non-final state has an infinite final weight and cannot end a path. Among equal totals
        // the lowest state number wins.
        if (final_weight == infinity) continue;
        const float cost = distance[static_cast<std::size_t>(state)] + final_weight;
        if (cost < best_cost) {
            best_cost = cost;
            best = state;
        }
    }
    if (best == ::fst::kNoStateId) return std::nullopt;
    std::string bytes;
    // A back link never leads round a cycle more than once per state; the guard keeps a
    // pathological cyclic result from looping.
    std::size_t steps = 0;
    for (StateId state = best; state != fst.Start() && steps <= count; ++steps) {
        const BestPathLink& back = link[static_cast<std::size_t>(state)];
        if (back.from == ::fst::kNoStateId) break;
        // Label 0 is epsilon and writes nothing; other labels stand for one output byte. The walk
        // runs from the end to the start, so the bytes are collected backwards and reversed on
        // return.
        if (back.output != 0) bytes += static_cast<char>(back.output & 0xFF);
        state = back.from;
    }
    if (bytes.empty()) return std::nullopt;
    return std::string(bytes.rbegin(), bytes.rend());
}

} // namespace

// The special members are defined here, where Impl is a complete type, because unique_ptr needs
// that to destroy it.
Grammar::Grammar(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Grammar::Grammar(Grammar&&) noexcept = default;
Grammar& Grammar::operator=(Grammar&&) noexcept = default;
Grammar::~Grammar() = default;

std::optional<Grammar> grammar_from_fst_file(const std::string& bytes) {
    make_transducer_errors_values();
    std::istringstream stream(bytes);
    std::unique_ptr<::fst::StdVectorFst> read(::fst::StdVectorFst::Read(stream, ::fst::FstReadOptions("grammar")));
    if (!read || read->Properties(::fst::kError, false) || read->Start() == ::fst::kNoStateId) return std::nullopt;
    // Every property is worked out now, while one thread owns the grammar, so that later
    // readers on many threads only ever read them.
    read->Properties(::fst::kFstProperties, true);
    auto impl = std::make_unique<Grammar::Impl>();
    impl->transducer = std::move(*read);
    return Grammar(std::move(impl));
}

// Unpacks and reads a grammar built into the program. A failure here ends the process instead of
// returning an absent value, so callers get a usable grammar or do not continue.
Grammar load_grammar(const unsigned char* stored, std::size_t size) {
    const auto content = gunzip_member(std::string_view(reinterpret_cast<const char*>(stored), size));
    if (!content) grammar_fatal("bundled grammar is valid gzip");
    auto grammar = grammar_from_fst_file(*content);
    if (!grammar) grammar_fatal("bundled grammar is valid OpenFST binary");
    return std::move(*grammar);
}

std::optional<std::string> best_path_bytes(const Grammar& grammar, std::string_view text) {
    make_transducer_errors_values();
    ::fst::StdVectorFst chain;
    // The text becomes a chain with one arc per byte, so n bytes need n + 1 states.
    chain.ReserveStates(static_cast<StateId>(text.size() + 1));
    StateId state = chain.AddState();
    chain.SetStart(state);
    for (const char c : text) {
        const StateId next = chain.AddState();
        // Going through unsigned char keeps UTF-8 bytes above 127 as labels 128 to 255; a signed
        // char would give negative labels, and -1 is the library's "no label".
        const auto label = static_cast<Arc::Label>(static_cast<unsigned char>(c));
        chain.AddArc(state, Arc(label, label, Weight::One(), next));
        state = next;
    }
    chain.SetFinal(state, Weight::One());

    ::fst::StdVectorFst result;
    {
        // The composition is lazy and is worked out by the copy into result. It needs sorted
        // labels on one side, which the chain meets with at most one arc per state.
        const ::fst::ComposeFst<Arc> composed(chain, grammar.impl().transducer);
        result = ::fst::StdVectorFst(composed);
    }
    if (result.Properties(::fst::kError, false)) return std::nullopt;
    ::fst::Connect(&result);
    // Connect drops states that lie on no path from start to a final state, so an empty result
    // means the grammar does not accept the text.
    if (result.NumStates() == 0 || result.Start() == ::fst::kNoStateId) return std::nullopt;
    ::fst::RmEpsilon(&result);
    if (result.Properties(::fst::kError, false)) return std::nullopt;
    if (result.NumStates() == 0 || result.Start() == ::fst::kNoStateId) return std::nullopt;
    return best_path_output_bytes(result);
}

} // namespace normavel::fst::driver
