/*
 * Ties each grammar value to a fixed name and to a slot that is filled on first request, the
 * enum's number being the index into both arrays. A request passes the slot's once-flag, which
 * decodes the stored bytes the first time and afterwards just lets the same object be handed out.
 */
#include "Normavel/fst/BundledGrammars.hpp"

#include <array>
#include <atomic>
#include <mutex>
#include <optional>

namespace normavel::fst {
namespace {

// Same order as the enum, since the value is used as a position: en_postprocess is 4, the fifth
// name.
constexpr std::array<std::string_view, bundled_grammar_count> bundled_names = {
    "de_classify", "de_verbalize", "en_classify", "en_verbalize", "en_postprocess", "es_classify",
    "es_verbalize", "fr_classify", "fr_verbalize", "hi_classify", "hi_verbalize", "hi_postprocess",
    "ja_classify", "ja_verbalize", "zh_classify", "zh_verbalize"};

struct BundledSlot {
    std::once_flag once;
    std::optional<driver::Grammar> grammar;
    std::atomic<std::size_t> decodes{0};
};

// Never destroyed: callers on other threads may still read a grammar while the process exits.
std::array<BundledSlot, bundled_grammar_count>& bundled_slots() {
    static auto* slots = new std::array<BundledSlot, bundled_grammar_count>();
    return *slots;
}

} // namespace

std::string_view bundled_grammar_name(BundledGrammar grammar) {
    return bundled_names[static_cast<std::size_t>(grammar)];
}

const driver::Grammar& bundled_grammar(BundledGrammar grammar) {
    BundledSlot& slot = bundled_slots()[static_cast<std::size_t>(grammar)];
    std::call_once(slot.once, [&] {
        const auto stored = stored_grammar(grammar);
        slot.grammar.emplace(driver::load_grammar(stored.data(), stored.size()));
        slot.decodes.fetch_add(1);
    });
    // Slots are never freed or refilled, so callers may keep this reference.
    return *slot.grammar;
}

std::size_t bundled_grammar_decodes(BundledGrammar grammar) {
    return bundled_slots()[static_cast<std::size_t>(grammar)].decodes.load();
}

} // namespace normavel::fst
