/*
 * Turns one review turn into the runs its row draws, with a separate space run between neighbours.
 * The inputs are gathered first from the controller and the find, then the words are walked once.
 * Styling is layered, and later layers replace the background of earlier ones: finding, current
 * word, find match.
 */
#include "VellacordCore/AppModel/TurnStyling.hpp"

#include <algorithm>

#include "VellacordCore/AppModel/AppModel.hpp"
#include "VellacordCore/Redaction/IdentifierText.hpp"

namespace vellacord {

namespace {

void styleFindingWord(StyledRun& run, const Finding& finding, const TurnStyleInputs& inputs) {
    const auto decision = inputs.doc->decision(finding);
    const bool selected = inputs.selectedKey && *inputs.selectedKey == inputs.doc->occurrenceKey(finding);
    using Role = StyleColor::Role;
    if (!decision) {
        run.background = StyleColor::ofKind(finding.kind, selected ? 0.42 : 0.2);
        run.underline = StyledRun::Line::single;
        run.underlineColor = StyleColor::ofKind(finding.kind);
    } else if (*decision == ReviewDocument::Decision::keep) {
        run.underline = StyledRun::Line::dotted;
        run.underlineColor = StyleColor::of(Role::secondary);
        if (selected) run.background = StyleColor::of(Role::secondary, 0.2);
    } else {
        run.background = StyleColor::ofKind(finding.kind, selected ? 0.34 : 0.12);
        run.strikethrough = true;
        run.strikethroughColor = StyleColor::ofKind(finding.kind);
    }
}

} // namespace

std::vector<StyledRun> styledText(const ReviewTurn& turn, const TurnStyleInputs& inputs) {
    std::vector<StyledRun> runs;
    if (!inputs.doc) return runs;
    const auto& words = inputs.doc->transcript.words;
    const std::size_t end = std::min(turn.words.upperBound, words.size());
    std::size_t i = turn.words.lowerBound;
    while (i < end) {
        StyledRun run;
        std::size_t next = i + 1;
        bool collapsed = false;
        // The preview looks findings up by their first word, the normal view by each word they
        // cover. A kept finding in the preview is therefore drawn as plain words without finding
        // styling.
        if (inputs.preview && inputs.findingStarts) {
            if (const auto found = inputs.findingStarts->find(i); found != inputs.findingStarts->end()) {
                const Finding& finding = found->second;
                if (inputs.doc->decision(finding) != ReviewDocument::Decision::keep) {
                    const std::size_t last = std::min(finding.words.upperBound, words.size()) - 1;
                    const std::string code = inputs.previewCode ? inputs.previewCode(finding) : std::string("[…]");
                    run.text = code + identifiertext::trailingPunctuation(words[last].text);
                    run.isCode = true;
                    run.foreground = StyleColor::ofKind(finding.kind);
                    // Skips the words the code stands for, and moves on by at least one so the
                    // loop ends.
                    next = std::max(finding.words.upperBound, i + 1);
                    collapsed = true;
                }
            }
        }
        if (!collapsed) {
            run.text = words[i].text;
            if (!inputs.preview && inputs.findingByWord)
                if (const auto found = inputs.findingByWord->find(i); found != inputs.findingByWord->end())
                    styleFindingWord(run, found->second, inputs);
            // Replaces a finding's tint but leaves its underline or strikethrough visible. A
            // collapsed code does not get this accent.
            if (inputs.currentWord == i) run.background = StyleColor::of(StyleColor::Role::accent, 0.32);
        }
        for (const auto& match : inputs.matches) {
            // Half-open overlap test: a code over words 4 up to 7 is hit by a match on 6 up to 8,
            // but not by one starting at 7. The first overlapping match decides the styling.
            if (match.words.lowerBound < next && i < match.words.upperBound) {
                if (match.isCurrent) {
                    run.background = StyleColor::of(StyleColor::Role::orange, 0.7);
                    run.underline = StyledRun::Line::single;
                    run.underlineColor = StyleColor::of(StyleColor::Role::orange);
                } else {
                    run.background = StyleColor::of(StyleColor::Role::yellow, 0.45);
                }
                break;
            }
        }
        runs.push_back(std::move(run));
        i = next;
        // Leaves before the space is added, so the turn has no trailing space. A finding may reach
        // past the turn's end, hence the comparison with >=.
        if (i >= end) break;
        StyledRun space;
        space.text = " ";
        runs.push_back(std::move(space));
    }
    return runs;
}

// The result borrows from the model: the document and both finding maps are held by pointer, and
// the code callback captures the model by reference. Use it while the model is alive and those
// maps are unchanged. The highlights, by contrast, are a snapshot, so a later refresh or step of
// the find needs new inputs.
TurnStyleInputs turnStyleInputs(const AppModel& model, const FindModel& find, const ReviewTurn& turn,
                                std::optional<std::size_t> currentWord) {
    TurnStyleInputs inputs;
    inputs.doc = model.doc();
    inputs.findingStarts = &model.findingStarts();
    inputs.findingByWord = &model.findingByWord();
    inputs.selectedKey = model.selectedKey();
    inputs.preview = model.showRedactedPreview();
    inputs.currentWord = currentWord;
    inputs.matches = find.highlights(turn.id);
    inputs.previewCode = [&model](const Finding& finding) { return model.previewCode(finding); };
    return inputs;
}

} // namespace vellacord
