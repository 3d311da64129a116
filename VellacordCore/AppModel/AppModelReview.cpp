// Review decisions, the selected finding, preview codes and Replace All with undo.

#include "VellacordCore/AppModel/AppModel.hpp"

#include <algorithm>
#include <exception>
#include <utility>

#include "Platform/Log/Logger.hpp"
#include "VellacordCore/Dictation/DictationStore.hpp"
#include "VellacordCore/Review/ReplaceAll.hpp"

namespace vellacord {
namespace {

// Returns a pointer into the given vector, so it holds only until that vector changes. Callers
// copy the turn's id before they call setters.
const ReviewTurn* firstTurnHoldingWord(const std::vector<ReviewTurn>& turns, std::size_t word) {
    for (const auto& turn : turns)
        if (turn.words.contains(word)) return &turn;
    return nullptr;
}

} // namespace

// ----- Decisions -----

std::string AppModel::occurrenceKey(const Finding& finding) const {
    // Without an open document the key is the empty string, so callers get a value but no error.
    return doc_ ? doc_->occurrenceKey(finding) : std::string();
}

// The selection is stored as a key and looked up afresh among the current findings. A key that no
// longer matches a finding therefore yields none, not a stale copy.
std::optional<Finding> AppModel::selectedFinding() const {
    if (!selectedKey_) return std::nullopt;
    for (const auto& finding : findings_)
        if (occurrenceKey(finding) == *selectedKey_) return finding;
    return std::nullopt;
}

// The key is taken before the edit, so the search for the next finding has its starting point
// whatever the edit does to the list. Clearing a decision (none) leaves the selection where it is,
// even with advance set.
void AppModel::decide(std::optional<ReviewDocument::Decision> decision, const Finding& finding, bool advance) {
    const std::string key = occurrenceKey(finding);
    edit([&](ReviewDocument& document) { document.setDecision(decision, finding); });
    if (advance && decision) selectUndecidedFinding(key, false);
}

void AppModel::decideAllLike(ReviewDocument::Decision decision, const Finding& finding) {
    edit([&](ReviewDocument& document) { document.setDecisionForAllLike(decision, finding); });
}

void AppModel::redactAllRemaining() {
    edit([](ReviewDocument& document) { document.redactAllRemaining(); });
    setSelectedKey(std::nullopt);
}

void AppModel::resetDecisions() {
    edit([](ReviewDocument& document) { document.resetDecisions(); });
}

// Walks the findings in a ring from the reference (the given key, else the selection) and selects
// the first one without a decision. If all are decided, the selection is cleared.
void AppModel::selectUndecidedFinding(const std::optional<std::string>& after, bool backward) {
    if (findings_.empty()) {
        setSelectedKey(std::nullopt);
        return;
    }
    const std::optional<std::string> reference = after ? after : selectedKey_;
    const auto count = static_cast<std::ptrdiff_t>(findings_.size());
    // Start just outside the list, so that without a known reference the first step lands on the
    // first finding going forward or on the last going backward. With 5 findings, backward starts
    // at 5 and tries index 4 first.
    std::ptrdiff_t index = backward ? count : -1;
    if (reference) {
        for (std::ptrdiff_t i = 0; i < count; ++i) {
            if (occurrenceKey(findings_[static_cast<std::size_t>(i)]) == *reference) {
                index = i;
                break;
            }
        }
    }
    // Counting up to and including count brings the walk back to the reference itself last, so a
    // lone undecided finding is selected again.
    for (std::ptrdiff_t k = 1; k <= count; ++k) {
        const std::ptrdiff_t step = backward ? -k : k;
        // The remainder of a negative number is negative in C++, hence the added count. With 5
        // findings, going back from index 0 gives -1, then 4; going forward from 4 gives 5, then
        // 0.
        const auto candidate = static_cast<std::size_t>(((index + step) % count + count) % count);
        // Copied: select() changes the fields the reference would point into.
        const Finding finding = findings_[candidate];
        if (!doc_ || !doc_->decision(finding)) {
            select(finding);
            return;
        }
    }
    setSelectedKey(std::nullopt);
}

void AppModel::select(const Finding& finding) {
    setSelectedKey(occurrenceKey(finding));
    const std::size_t first = finding.words.lowerBound;
    if (const ReviewTurn* turn = firstTurnHoldingWord(turns_, first)) setScrollToTurn(turn->id);
    // Playback jumps to leadIn seconds ahead of the word, and only while the player is not
    // playing, so choosing a finding does not interrupt listening.
    if (doc_ && first < doc_->transcript.words.size() && player_ && !isPlaying_)
        seek(doc_->transcript.words[first].start - leadIn, false);
}

std::string AppModel::previewCode(const Finding& finding) const {
    // The key files codes under the normalised identifier text, as the redaction makes them
    // ("Anna's" and "anna" share one code).
    const std::string identifier = std::string(rawValue(finding.kind)) + ":" + normalizedIdentifierText(finding.text);
    // A finding the key has no code for gets a neutral placeholder.
    if (const auto found = previewKey_.codes.find(identifier); found != previewKey_.codes.end()) return found->second;
    return "[…]";
}

void AppModel::editCurrentTurn() {
    if (turns_.empty()) return;
    const ReviewTurn* chosen = nullptr;
    // The turn is chosen in this order: the one holding the word at the playhead, the one holding
    // the selected finding's first word, the first turn of the transcript.
    if (const auto word = playhead_.currentWord()) chosen = firstTurnHoldingWord(turns_, *word);
    if (!chosen) {
        if (const auto finding = selectedFinding()) chosen = firstTurnHoldingWord(turns_, finding->words.lowerBound);
    }
    if (!chosen) chosen = &turns_.front();
    // The id is copied out first because chosen points into turns_, which the setters below might
    // change.
    const std::size_t id = chosen->id;
    setScrollToTurn(id);
    setEditingTurn(id);
}

// ----- Replace All -----

int AppModel::replaceAllMatchCount(const std::string& search) const {
    if (!doc_) return 0;
    return ReplaceAll::count(search, *doc_, turns_);
}

void AppModel::replaceAll(const std::string& search, const std::string& replacement, bool addToWordList,
                          const std::shared_ptr<UndoManager>& undoManager) {
    if (!doc_) return;
    std::optional<ReplaceAllResult> result = ReplaceAll::apply(search, replacement, *doc_, turns_);
    if (!result) return;
    // Source and count are copied here because the result is moved into the undo step further
    // down, while both are still needed after that.
    const std::string source = result->document.transcript.source;
    const int count = result->count;
    applyEdit(result->document);
    if (undoManager) {
        // Each manager is kept once, as a weak pointer, so that forgetUndoSteps can clear it
        // later. An expired entry locks to null and cannot match, since undoManager is not null
        // here.
        const bool known = std::any_of(undoManagers_.begin(), undoManagers_.end(),
                                       [&](const auto& kept) { return kept.lock() == undoManager; });
        if (!known) undoManagers_.push_back(undoManager);
        std::weak_ptr<AppModel> weak = weak_from_this();
        std::weak_ptr<UndoManager> weakManager = undoManager;
        // The handler must be copyable to fit std::function. Sharing the result keeps a copy of
        // the handler from copying the whole document.
        auto step = std::make_shared<const ReplaceAllResult>(std::move(*result));
        // The manager owns this handler, so the handler holds both the model and the manager
        // weakly. A strong pointer to the manager would be a cycle that keeps it alive.
        undoManager->registerUndo([weak, step, source, search, replacement, weakManager] {
            if (const auto self = weak.lock()) self->undoReplaceAll(*step, source, search, replacement, weakManager);
        });
        undoManager->setActionName("Replace All");
    }
    bool added = false;
    if (addToWordList) {
        try {
            // The replacement has been applied by now. A failure to store the spelling is logged
            // and only changes the closing message; it does not take the replacement back.
            added = seams_.addToWordList ? seams_.addToWordList(search, replacement)
                                         : DictationStore(DictationStore::defaultRoot()).addToWordList(search, replacement);
        } catch (const std::exception& error) {
            logger().error("Adding the spelling to the word list failed: %s", error.what());
        }
    }
    showResult(added ? "Replaced " + std::to_string(count) + " matches and added the spelling to the word list."
                     : "Replaced " + std::to_string(count) + " matches.");
}

void AppModel::forgetUndoSteps() {
    // Taken first: a manager may register nothing while it forgets, but the list stays ours.
    const auto managers = std::exchange(undoManagers_, {});
    for (const auto& weakManager : managers)
        if (const auto manager = weakManager.lock()) manager->removeAllActions();
}

void AppModel::undoReplaceAll(const ReplaceAllResult& result, const std::string& source, const std::string& search,
                              const std::string& replacement, const std::weak_ptr<UndoManager>& undoManager) {
    std::optional<ReviewDocument> restored;
    // The step belongs to the transcript it was made in, so the source name must match before a
    // restore is tried. A failed restore ends in the same message as a different document, and
    // nothing is changed.
    if (doc_ && doc_->transcript.source == source) restored = result.undo.restore(*doc_);
    if (!restored) {
        showResult("The transcript changed after Replace All, so it was not undone.");
        return;
    }
    applyEdit(std::move(*restored));
    if (const auto manager = undoManager.lock()) {
        std::weak_ptr<AppModel> weak = weak_from_this();
        // Registered while the undo runs, this becomes its redo step. Redo goes through
        // replaceAll, which searches the text afresh and registers the next undo itself.
        manager->registerUndo([weak, search, replacement, undoManager] {
            // Redo replaces again but never adds to the word list a second time.
            if (const auto self = weak.lock()) self->replaceAll(search, replacement, false, undoManager.lock());
        });
        manager->setActionName("Replace All");
    }
}

} // namespace vellacord
