/*
 * Biases a greedy token choice towards custom vocabulary terms by adding bonuses to the logits of
 * selected tokens. make turns terms into piece forms, a character trie and a table from normalised
 * piece text to token ids, none of which change afterwards. What changes is the tail of decoded
 * text: observe extends it, nextTokenBonuses matches its suffixes against the trie and caches the
 * resulting list, and nemotronBiasedBestToken weighs that list against the plain maximum. The
 * caller has to observe each emitted token before the next decision, or the bonuses fit an older
 * tail.
 */
#include "Halvenmoor/ASR/Streaming/NemotronMultilingual/NemotronVocabularyBias.hpp"

#include "Halvenmoor/Diarizer/Speakers/NumberText.hpp"
#include "Halvenmoor/Shared/Environment.hpp"
#include "Platform/DSP/Vector.hpp"
#include "Platform/Text/UnicodeText.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace halvenmoor {
namespace {

// Terms and vocabulary pieces both pass through this, so that they can be compared scalar by
// scalar; normalising just one side would make matches fail.
std::string lowerComposed(std::string_view text) { return platform::canonicalComposition(platform::lowercased(text)); }

bool isBracketedPiece(const std::string& piece) {
    return piece.size() >= 2 && piece.front() == '<' && piece.back() == '>';
}

// When several terms propose the same token their bonuses do not add up: offers of 2 and 3 leave
// 3, in either order.
void setLargerBonus(NemotronVocabularyBias::CandidateMap& candidates, std::int64_t id, float boost) {
    const auto [slot, inserted] = candidates.try_emplace(id, boost);
    if (!inserted && slot->second < boost) slot->second = boost;
}

} // namespace

bool NemotronVocabularyBias::isCjkScalar(char32_t s) {
    return (s >= 0x3040 && s <= 0x30FF) || (s >= 0x3400 && s <= 0x4DBF) || (s >= 0x4E00 && s <= 0x9FFF) ||
           (s >= 0xAC00 && s <= 0xD7AF) || (s >= 0xF900 && s <= 0xFAFF);
}

NemotronVocabularyBias::SurfaceForms NemotronVocabularyBias::surfaceForms(const CustomVocabularyTerm& term,
                                                                          float defaultBoost) {
    SurfaceForms result;
    // A NaN weight fails the comparison and takes the default, as does one above the limit.
    result.boost = term.weight && *term.weight <= weightLimit ? *term.weight : defaultBoost;
    // A weight of 0 or less passes the limit test above and ends here, so it switches the term off
    // instead of falling back to the default. The negated comparison also stops a NaN default.
    if (!(result.boost > 0)) return result;
    std::vector<std::string> candidates{term.text};
    if (term.aliases) candidates.insert(candidates.end(), term.aliases->begin(), term.aliases->end());
    for (auto& form : candidates) {
        std::size_t letters = 0;
        for (const auto character : platform::characters(form)) {
            const auto first = platform::firstScalar(character);
            if (first && !platform::isWhiteSpaceScalar(*first)) ++letters;
        }
        const auto formScalars = platform::scalars(form);
        const bool cjk = std::any_of(formScalars.begin(), formScalars.end(), isCjkScalar);
        // Two characters suffice when any scalar is CJK; otherwise three are needed, so "AI" is
        // dropped and "GPU" kept. Aliases are judged separately from the term's own text.
        if (letters >= (cjk ? 2U : 3U)) result.forms.push_back(std::move(form));
    }
    return result;
}

// "New York" becomes "▁new▁york". The first scalar decides for the whole text, so a form that
// begins with a CJK scalar has no markers even before later Latin words.
std::vector<char32_t> NemotronVocabularyBias::pieceForm(const std::string& text) {
    const std::string s = lowerComposed(text);
    const auto first = platform::firstScalar(s);
    const bool cjk = first && isCjkScalar(*first);
    std::vector<char32_t> form;
    bool atWordStart = true;
    for (const auto character : platform::characters(s)) {
        const auto scalars = platform::scalars(character);
        if (!scalars.empty() && platform::isWhiteSpaceScalar(scalars.front())) {
            // White space just raises the flag, so a run of spaces yields one marker and trailing
            // space yields none.
            atWordStart = true;
            continue;
        }
        if (atWordStart && !cjk) form.push_back(wordMarker);
        atWordStart = false;
        form.insert(form.end(), scalars.begin(), scalars.end());
    }
    return form;
}

// `offset` is the number of leading scalars the tail already holds. For "▁new" at offset 0 the
// prefixes "▁" and "▁n" are passed over while "▁ne" and "▁new" can earn the bonus; at offset 2 the
// lookups are "e" and "ew".
void NemotronVocabularyBias::addContinuations(const std::vector<char32_t>& pieceForm, std::size_t offset,
                                              const std::map<std::string, std::vector<std::int64_t>>& idsByPiece,
                                              CandidateMap& candidates, float boost) {
    const std::size_t n = pieceForm.size();
    // The tail already holds the whole form, so there is nothing left to continue.
    if (offset >= n) return;
    std::string prefix;
    std::size_t letters = 0;
    for (std::size_t end = offset + 1; end <= n; ++end) {
        const char32_t scalar = pieceForm[end - 1];
        platform::appendUtf8(prefix, scalar);
        if (scalar != wordMarker) ++letters;
        if (end == offset + 1 && scalar == wordMarker) continue; // a lone word marker earns nothing
        const auto found = idsByPiece.find(prefix);
        if (found == idsByPiece.end()) continue;
        // At the start of a word a one-letter piece earns no bonus.
        if (offset == 0 && pieceForm.front() == wordMarker && letters <= 1) continue;
        for (const auto id : found->second) setLargerBonus(candidates, id, boost);
    }
}

std::unique_ptr<NemotronVocabularyBias> NemotronVocabularyBias::make(const std::vector<CustomVocabularyTerm>& terms,
                                                                    const std::map<std::int64_t, std::string>& vocabulary,
                                                                    float defaultBoost) {
    std::unique_ptr<NemotronVocabularyBias> bias(new NemotronVocabularyBias());
    for (const auto& term : terms) {
        const auto forms = surfaceForms(term, defaultBoost);
        for (const auto& form : forms.forms) {
            bias->entries_.push_back({pieceForm(form), forms.boost});
            // No match can be longer than the longest form, so the tail needs no more scalars than
            // this.
            bias->tailCap_ = std::max(bias->tailCap_, bias->entries_.back().pieceForm.size());
        }
    }
    if (bias->entries_.empty()) return nullptr;

    for (const auto& [id, piece] : vocabulary) {
        if (isBracketedPiece(piece)) continue; // special and language-tag tokens
        std::string normalised = lowerComposed(piece);
        // Pieces that differ just in case share one key, so "▁New" and "▁new" both receive the
        // bonus.
        bias->idsByPiece_[normalised].push_back(id);
        bias->pieceById_[id] = std::move(normalised);
    }
    // Each node on an entry's path records the entry, so a match ending at any depth finds the
    // forms it can continue without walking the subtree.
    for (std::size_t k = 0; k < bias->entries_.size(); ++k) {
        TrieNode* node = &bias->trieRoot_;
        for (const char32_t scalar : bias->entries_[k].pieceForm) {
            auto& child = node->children[scalar];
            if (!child) child = std::make_unique<TrieNode>();
            node = child.get();
            node->entryIndices.push_back(k);
        }
    }
    // Starting a term does not depend on the tail, so these candidates are worked out once and
    // copied into later decisions.
    for (const auto& entry : bias->entries_)
        addContinuations(entry.pieceForm, 0, bias->idsByPiece_, bias->freshStartCandidates_, entry.boost);
    return bias;
}

void NemotronVocabularyBias::observe(std::int64_t tokenId) {
    const auto found = pieceById_.find(tokenId);
    if (found == pieceById_.end()) return;
    const auto pieceScalars = platform::scalars(found->second);
    tail_.insert(tail_.end(), pieceScalars.begin(), pieceScalars.end());
    // Keeps the newest scalars: with a cap of 9, a tail of 8 and a piece of 4 make 12, and the
    // first 3 go.
    if (tail_.size() > tailCap_) tail_.erase(tail_.begin(), tail_.begin() + static_cast<std::ptrdiff_t>(tail_.size() - tailCap_));
    cached_.reset();
}

void NemotronVocabularyBias::reset() {
    tail_.clear();
    cached_.reset();
}

// The returned reference points into the cache and is invalid after the next reset, or the next
// observe that changes the tail.
const std::vector<NemotronVocabularyBias::Candidate>& NemotronVocabularyBias::nextTokenBonuses() {
    if (cached_) return *cached_;
    CandidateMap candidates = freshStartCandidates_;
    const std::size_t n = tail_.size();
    // Tries each suffix of the tail as the beginning of a term. After "▁new" the suffix of 4
    // scalars reaches a node of "▁new▁york", and continuing from offset 4 offers pieces such as
    // "▁york". An empty tail leaves just the fresh starts.
    for (std::size_t i = n - std::min(tailCap_, n); i < n; ++i) {
        const TrieNode* node = &trieRoot_;
        for (std::size_t j = i; j < n && node; ++j) {
            const auto child = node->children.find(tail_[j]);
            // Running off the trie sets the node to null, which ends the walk and drops this
            // suffix.
            node = child == node->children.end() ? nullptr : child->second.get();
        }
        if (!node) continue;
        for (const auto k : node->entryIndices)
            addContinuations(entries_[k].pieceForm, n - i, idsByPiece_, candidates, entries_[k].boost);
    }
    std::vector<Candidate> list;
    list.reserve(candidates.size());
    // The map yields ascending ids, so the lowest id wins when two candidates reach the same
    // biased score.
    for (const auto& [id, boost] : candidates) list.push_back({id, boost});
    cached_ = std::move(list);
    return *cached_;
}

bool nemotronBiasLogSwitch(const std::optional<std::string>& value) {
    if (!value || value->empty() || *value == "0") return false;
    return platform::lowercased(*value) != "false";
}

std::int64_t nemotronBiasedBestToken(const float* logits, std::size_t count, NemotronVocabularyBias* bias,
                                     const NemotronTokenNamer& fromName, const NemotronTokenNamer& toName) {
    const auto maximum = platform::dsp::maximumWithIndex(logits, count);
    const auto plain = static_cast<std::int64_t>(maximum.index);
    if (!bias || count == 0) return plain;
    const auto& candidates = bias->nextTokenBonuses();
    if (candidates.empty()) return plain;
    std::int64_t best = plain;
    float score = logits[maximum.index];
    for (const auto& candidate : candidates) {
        // Candidate ids come from the vocabulary, not from this logit array, so the check keeps
        // the read below inside `count`.
        if (candidate.tokenId < 0 || static_cast<std::size_t>(candidate.tokenId) >= count) continue;
        const float biased = logits[candidate.tokenId] + candidate.boost;
        // Against a plain 5.0, a candidate at 4.2 with bonus 1.5 wins with 5.7, while one that
        // reaches exactly 5.0 loses. If the plain choice is itself a candidate, its own bonus
        // raises the bar for those after it.
        if (score < biased) {
            best = candidate.tokenId;
            score = biased;
        }
    }
    if (best != plain) {
        static const bool logFlips = nemotronBiasLogSwitch(EnvironmentReader().string("HALVENMOOR_BIAS_LOG"));
        if (logFlips) {
            // The line shows raw logits without the bonus, so the winner's figure can be the
            // smaller one.
            const std::string line = "bias-flip: '" + fromName(plain) + "'(" + shortestFloatText(logits[plain]) +
                                     ") -> '" + toName(best) + "'(" + shortestFloatText(logits[best]) + ")\n";
            std::fputs(line.c_str(), stderr);
        }
    }
    return best;
}

} // namespace halvenmoor
