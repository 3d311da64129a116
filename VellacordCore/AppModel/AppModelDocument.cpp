// Changes of the open document and the review state derived from it. Identifier detection is
// the expensive part: a change that leaves its inputs alone is derived at once (the detection
// cache answers), any other publishes the turns at once and detects on the worker, after a
// quiet time when the change was typing, applying only the newest run.

#include "VellacordCore/AppModel/AppModel.hpp"

#include <exception>

#include "Platform/Log/Logger.hpp"

namespace vellacord {

void AppModel::setDoc(std::optional<ReviewDocument> document) {
    // A document opened, transcribed or closed is not the one the undo steps were made in; a
    // caller storing an edit of the open one flags it.
    if (!nextChangeIsEdit && !nextChangeKeepsDerived) forgetUndoSteps();
    storeDocument(document ? std::make_shared<const ReviewDocument>(std::move(*document)) : nullptr);
}

void AppModel::storeDocument(std::shared_ptr<const ReviewDocument> document) {
    doc_ = std::move(document);
    notify(Field::doc);
    documentChanged();
}

void AppModel::documentChanged() {
    playhead_.setWords(doc_ ? doc_->transcript.words : std::vector<Segment>{});
    if (nextChangeKeepsDerived) {
        nextChangeKeepsDerived = false;
        return;
    }
    const bool wasEdit = nextChangeIsEdit;
    nextChangeIsEdit = false;
    if (deriveTask_) {
        deriveTask_->cancel();
        deriveTask_.reset();
    }
    ++deriveRevision_;
    if (!doc_) {
        applyDerived(ReviewDerived());
        appliedSignature_.reset();
        assign(Field::isRechecking, isRechecking_, false);
        return;
    }
    const std::int64_t signature = doc_->detectionSignature();
    if (appliedSignature_ == signature) {
        // Decisions, names and the like: the cached detections answer at once.
        applyDerived(ReviewDerived(*doc_));
        assign(Field::isRechecking, isRechecking_, false);
        return;
    }
    assign(Field::turns, turns_, doc_->turns(turnGap));
    const std::size_t wordCount = doc_->transcript.words.size();
    if (wasEdit && wordCount == staleWordCount_) {
        // Typing that kept the words in place: the old highlights stay, filed under the new turns.
        assign(Field::turnFindings, turnFindings_, TurnFindingsIndex(findings_, turns_));
    } else {
        clearFindings();
    }
    staleWordCount_ = wordCount;
    assign(Field::isRechecking, isRechecking_, true);
    startDerivation(doc_, wasEdit, deriveRevision_, signature);
}

void AppModel::startDerivation(std::shared_ptr<const ReviewDocument> document, bool wasEdit, std::uint64_t revision,
                               std::int64_t signature) {
    auto task = std::make_shared<platform::CancellationSource>();
    deriveTask_ = task;
    const platform::CancellationToken token = task->token();
    if (!wasEdit) {
        deriveInBackground(std::move(document), revision, signature, token);
        return;
    }
    // A burst of keystrokes cancels this wait each time, so only the last one derives.
    std::weak_ptr<AppModel> weak = weak_from_this();
    main_->postAfter(editDebounce, [weak, document = std::move(document), revision, signature, token] {
        if (token.isCancelled()) return;
        if (const auto self = weak.lock()) self->deriveInBackground(document, revision, signature, token);
    });
}

void AppModel::deriveInBackground(std::shared_ptr<const ReviewDocument> document, std::uint64_t revision,
                                  std::int64_t signature, platform::CancellationToken token) {
    std::weak_ptr<AppModel> weak = weak_from_this();
    worker_->post([weak, document = std::move(document), revision, signature, token, main = main_] {
        if (token.isCancelled()) return;
        std::shared_ptr<const ReviewDerived> derived;
        try {
            derived = std::make_shared<const ReviewDerived>(*document);
        } catch (const std::exception& error) {
            logger().error("Deriving the review state failed: %s", error.what());
        }
        main->post([weak, derived, revision, signature, token] {
            const auto self = weak.lock();
            if (!self || token.isCancelled() || revision != self->deriveRevision_) return;
            self->deriveTask_.reset();
            if (derived) {
                self->applyDerived(*derived);
                self->appliedSignature_ = signature;
            }
            self->assign(Field::isRechecking, self->isRechecking_, false);
        });
    });
}

void AppModel::applyDerived(const ReviewDerived& derived) {
    // Every field is stored before any observer hears of one: a view that redraws when
    // `findings` changes reads the codes and counts of this derivation, not of the last one
    // (on the first derivation that would be no code at all).
    turns_ = derived.turns;
    findings_ = derived.findings;
    misses_ = derived.misses;
    wordKinds_ = derived.wordKinds;
    findingByWord_ = derived.findingByWord;
    findingStarts_ = derived.findingStarts;
    turnFindings_ = TurnFindingsIndex(derived.findings, derived.turns);
    summary_ = derived.summary;
    previewKey_ = derived.previewKey;
    detection_ = derived.detection;
    staleWordCount_ = doc_ ? doc_->transcript.words.size() : 0;
    for (const Field field : {Field::turns, Field::findings, Field::misses, Field::wordKinds, Field::findingByWord,
                              Field::findingStarts, Field::turnFindings, Field::summary, Field::previewKey,
                              Field::detection})
        notify(field);
}

void AppModel::clearFindings() {
    assign(Field::findings, findings_, {});
    assign(Field::misses, misses_, {});
    assign(Field::wordKinds, wordKinds_, {});
    assign(Field::findingStarts, findingStarts_, {});
    assign(Field::findingByWord, findingByWord_, {});
    assign(Field::summary, summary_, {});
    assign(Field::turnFindings, turnFindings_, TurnFindingsIndex());
}

void AppModel::applyEdit(ReviewDocument document) {
    nextChangeIsEdit = true;
    storeDocument(std::make_shared<const ReviewDocument>(std::move(document)));
    setIsDirty(true);
}

void AppModel::edit(const DocumentChange& change) {
    if (!doc_) return;
    ReviewDocument copy = *doc_;
    change(copy);
    applyEdit(std::move(copy));
}

void AppModel::editConsent(const std::function<void(ConsentRecord&)>& change) {
    if (!doc_) return;
    ReviewDocument copy = *doc_;
    ConsentRecord record = copy.consent.value_or(ConsentRecord{});
    change(record);
    copy.consent = std::move(record);
    nextChangeKeepsDerived = true;
    storeDocument(std::make_shared<const ReviewDocument>(std::move(copy)));
    setIsDirty(true);
}

void AppModel::setDraftSummary(std::optional<DraftSummary> summary) {
    edit([&summary](ReviewDocument& document) { document.draftSummary = std::move(summary); });
}

} // namespace vellacord
