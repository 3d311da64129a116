/*
 * Searches the transcript as it is displayed and keeps three linked results: the match list, the
 * index of the current match and a per-turn list of match indices. A refresh rebuilds all three
 * together, while a step moves only the current index. Storing a query does not search, so until
 * the next refresh the matches still belong to the previous query.
 */
#include "VellacordCore/AppModel/FindModel.hpp"

#include <algorithm>

#include "VellacordCore/AppModel/AppModel.hpp"
#include "VellacordCore/Redaction/IdentifierText.hpp"

namespace vellacord {

void FindModel::setQuery(std::string query) {
    query_ = std::move(query);
    notify();
}

// Unit ranges are half-open indices into the whole transcript. In the preview, a finding over
// words 4 up to 7 gives one unit at word 4, takes its punctuation from word 6, and the walk goes
// on at 7.
std::vector<SearchUnit> FindModel::searchUnits(const ReviewTurn& turn, const AppModel& model,
                                               const std::vector<Segment>& words) {
    std::vector<SearchUnit> units;
    const ReviewDocument* doc = model.doc();
    const bool preview = model.showRedactedPreview();
    const auto& starts = model.findingStarts();
    std::size_t i = turn.words.lowerBound;
    while (i < turn.words.upperBound && i < words.size()) {
        if (preview) {
            if (const auto found = starts.find(i); found != starts.end()) {
                const Finding& finding = found->second;
                const auto decision = doc ? doc->decision(finding) : std::nullopt;
                // An undecided finding also differs from keep, so it is searched by its code too;
                // only a kept one falls through to its plain words.
                if (decision != ReviewDocument::Decision::keep) {
                    const std::size_t last = std::min(finding.words.upperBound, words.size()) - 1;
                    units.push_back({model.previewCode(finding) + identifiertext::trailingPunctuation(words[last].text),
                                     finding.words});
                    // The maximum makes the walk advance by at least one word, whatever the
                    // finding's upper bound.
                    i = std::max(finding.words.upperBound, i + 1);
                    continue;
                }
            }
        }
        units.push_back({words[i].text, WordRange{i, i + 1}});
        ++i;
    }
    return units;
}

std::vector<SearchTurn> FindModel::searchTurns(const AppModel& model) {
    std::vector<SearchTurn> result;
    const ReviewDocument* doc = model.doc();
    if (!doc) return result;
    const auto& words = doc->transcript.words;
    result.reserve(model.turns().size());
    for (const auto& turn : model.turns())
        result.push_back({static_cast<int>(turn.id), searchUnits(turn, model, words)});
    return result;
}

void FindModel::refresh(AppModel& model, bool reveal) {
    // Must be read before the list is replaced, since the current index only has meaning in the
    // old list.
    const auto remembered = currentMatch();
    matches_ = TranscriptSearch::matches(query_, searchTurns(model));
    // These entries are positions in the match list, so old ones would point at the wrong matches
    // after a new search.
    byTurn_.clear();
    for (std::size_t k = 0; k < matches_.size(); ++k)
        byTurn_[static_cast<std::size_t>(matches_[k].turn)].push_back(static_cast<int>(k));
    current_ = TranscriptSearch::index(remembered, matches_);
    if (reveal)
        if (const auto match = currentMatch()) model.setScrollToTurn(static_cast<std::size_t>(match->turn));
    notify();
}

void FindModel::step(int delta, AppModel& model) {
    if (matches_.empty()) return;
    current_ = TranscriptSearch::step(current_, delta, static_cast<int>(matches_.size()));
    notify();
    // Read again after notifying, because an observer may have refreshed in the meantime and left
    // other matches or none.
    const auto match = currentMatch();
    if (!match) return;
    model.setScrollToTurn(static_cast<std::size_t>(match->turn));
    const ReviewDocument* doc = model.doc();
    const std::size_t first = match->words.lowerBound;
    if (doc && first < doc->transcript.words.size() && model.player())
        model.seek(doc->transcript.words[first].start - AppModel::leadIn, model.isPlaying());
}

std::string FindModel::statusText() const {
    // Only spaces and tabs count as blank here.
    const auto begin = query_.find_first_not_of(" \t");
    if (begin == std::string::npos) return {};
    if (matches_.empty()) return "No matches";
    return std::to_string(current_ + 1) + " of " + std::to_string(matches_.size());
}

std::optional<SearchMatch> FindModel::currentMatch() const {
    // With no matches the index rests at 0, which this bound turns into an empty result.
    if (current_ < 0 || static_cast<std::size_t>(current_) >= matches_.size()) return std::nullopt;
    return matches_[static_cast<std::size_t>(current_)];
}

std::vector<FindHighlight> FindModel::highlights(std::size_t turnId) const {
    std::vector<FindHighlight> result;
    const auto found = byTurn_.find(turnId);
    if (found == byTurn_.end()) return result;
    result.reserve(found->second.size());
    for (const int index : found->second)
        result.push_back({index == current_, matches_[static_cast<std::size_t>(index)].words});
    return result;
}

std::size_t FindModel::addObserver(Observer observer) {
    const std::size_t token = nextToken_++;
    observers_.emplace(token, std::move(observer));
    return token;
}

void FindModel::removeObserver(std::size_t token) { observers_.erase(token); }

void FindModel::notify() {
    // Iterating over a copy lets observers add or remove themselves during the round; one removed
    // midway is still called this once.
    const auto current = observers_;
    for (const auto& [token, observer] : current) observer();
}

} // namespace vellacord
