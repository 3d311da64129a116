/*
 * Turns a transcript into a draft summary with a local text model in stages, each kept within a
 * size the model can read. The transcript is cut into numbered lines and sections, and the model
 * makes notes of topics and quotes for each section. Notes beyond the budget are merged in rounds
 * and, if need be, thinned before a last request writes the overview and the main topics. Line
 * numbers tie the stages together: they are pulled back to lines the model was shown and later
 * give topics their times. Quotes bypass the merging and are checked against the turns themselves.
 */
#include "VellacordCore/Summary/DraftSummarizer.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <utility>

#include "Platform/Foundation/Date.hpp"
#include "VellacordCore/Export/TimeFormat.hpp"
#include "VellacordCore/Summary/QuoteCheck.hpp"
#include "VellacordCore/Summary/SummaryError.hpp"
#include "VellacordCore/Text/UnicodeText.hpp"

namespace vellacord {

namespace {

using Block = DraftSummarizer::Block;

/// Whitespace runs become one blank; both ends trimmed.
std::string tidiedModelText(std::string_view text) {
    std::string result;
    // No piece is added for text of whitespace alone, so it comes out empty; callers rely on this
    // to spot missing titles and overviews.
    for (const auto& piece : splitAtWhitespaceAndNewlines(text)) {
        if (!result.empty()) result += ' ';
        result += piece;
    }
    return result;
}

/// The line itself when valid, else the nearest valid line (the earlier entry on a tie).
std::int64_t nearestValidLine(std::int64_t line, const std::vector<std::int64_t>& valid) {
    if (valid.empty() || std::find(valid.begin(), valid.end(), line) != valid.end()) return line;
    std::int64_t best = valid.front();
    // Subtracts as unsigned, larger minus smaller, because the model may return any 64-bit number
    // and a signed difference could overflow.
    auto bestDistance = [line](std::int64_t candidate) {
        return candidate > line ? static_cast<std::uint64_t>(candidate) - static_cast<std::uint64_t>(line)
                                : static_cast<std::uint64_t>(line) - static_cast<std::uint64_t>(candidate);
    };
    for (const auto candidate : valid)
        if (bestDistance(candidate) < bestDistance(best)) best = candidate;
    return best;
}

// Makes model output usable: titles and notes are tidied, topics without a title dropped, and
// lines moved to the nearest one in `valid`. Order is kept and duplicates stay; summarize removes
// those at the end.
std::vector<RawTopic> cleanedTopics(const std::vector<RawTopic>& topics, const std::vector<std::int64_t>& valid) {
    std::vector<RawTopic> result;
    for (const auto& topic : topics) {
        auto title = tidiedModelText(topic.title);
        if (title.empty()) continue;
        result.push_back(RawTopic{std::move(title), nearestValidLine(topic.line, valid), tidiedModelText(topic.note)});
    }
    return result;
}

// The state of one summarize call. The references point at that call's arguments and the
// summarizer's members, so a run must not outlive the call. summarize fills it by position, so the
// order of the fields matters.
struct SummaryRun {
    const std::vector<SummaryTurn>& turns;
    const DraftSummarizer::Progress& progress;
    const platform::CancellationToken& token;
    SummaryTextModel& model;
    const SummaryConfig& config;

    // Both maps are keyed by line number and filled before the first request; topicLine and
    // selectedQuotes look up times and turns here.
    std::map<std::int64_t, double> lineStarts;
    std::map<std::int64_t, std::int64_t> lineTurns;
    std::vector<std::string> warnings;

    void report(const std::string& text) const {
        if (progress) progress(text);
    }

    // One topic as the model reads it, such as "- [L12 …] Title: note". The number after L is what
    // the model is asked to give back, so that its answer can be traced to a time.
    std::string topicLine(const RawTopic& topic) const {
        const auto start = lineStarts.find(topic.line);
        std::string text = "- [L" + std::to_string(topic.line) + " " +
                           TimeFormat::clock(start == lineStarts.end() ? 0 : start->second) + "] " + topic.title;
        if (!topic.note.empty()) text += ": " + topic.note;
        return text;
    }

    // Renders the notes exactly as they go into the prompts, with a blank line between blocks.
    // notesSize measures this same text, so headings and line marks count against the budget.
    std::string notesText(const std::vector<Block>& blocks) const {
        std::string text;
        for (std::size_t b = 0; b < blocks.size(); ++b) {
            if (b > 0) text += '\n';
            text += blocks[b].heading + "\n";
            for (std::size_t t = 0; t < blocks[b].topics.size(); ++t) {
                if (t > 0) text += '\n';
                text += topicLine(blocks[b].topics[t]);
            }
            text += '\n';
        }
        return text;
    }

    std::int64_t notesSize(const std::vector<Block>& blocks) const {
        return static_cast<std::int64_t>(characterCount(notesText(blocks)));
    }

    static std::vector<std::int64_t> linesOfBlocks(const std::vector<Block>& blocks) {
        std::vector<std::int64_t> lines;
        for (const auto& block : blocks)
            for (const auto& topic : block.topics) lines.push_back(topic.line);
        return lines;
    }

    // Asks for the notes of one section and answers none when the model declined it. If the
    // section is too long for the model, it is halved and each half asked for in turn, down to
    // single lines: 7 lines become 3 and 4. A single line that is still too long passes the error
    // on.
    std::optional<RawNotes> sectionNotes(const std::vector<SummaryLine>& lines, const std::string& label) {
        token.checkCancellation();
        std::string prompt = "Transcript section. Each line starts with its number and time.\n\n";
        for (const auto& line : lines) prompt += SummaryChunker::label(line);
        prompt += "\nList the topics discussed in this section, in order. For each give a short title, the number of "
                  "the line where it starts, and one short sentence. Add at most two short quotes, copied word for "
                  "word from a single line.";
        try {
            return model.sectionNotes(prompt, token);
        } catch (const SummaryError& error) {
            if (error.kind() == SummaryError::Kind::contextTooLong && lines.size() > 1) {
                const auto half = static_cast<std::ptrdiff_t>(lines.size() / 2);
                // The earlier half goes first, so the joined topics and quotes stay in the order
                // of the recording. Both halves carry the section's label for warnings.
                auto first = sectionNotes({lines.begin(), lines.begin() + half}, label);
                auto second = sectionNotes({lines.begin() + half, lines.end()}, label);
                if (!first && !second) return std::nullopt;
                // One half is enough: the notes are given up only when both halves brought none.
                RawNotes combined = first.value_or(RawNotes{});
                if (second) {
                    combined.topics.insert(combined.topics.end(), second->topics.begin(), second->topics.end());
                    combined.quotes.insert(combined.quotes.end(), second->quotes.begin(), second->quotes.end());
                }
                return combined;
            }
            // A refusal costs only these lines: it is noted as a warning and the summary goes on.
            // Other errors end the whole run.
            if (error.kind() == SummaryError::Kind::declined) {
                warnings.push_back(DraftSummarizer::sectionNotCoveredWarning(label));
                return std::nullopt;
            }
            throw;
        }
    }

    // Packs neighbouring blocks into groups up to the budget without reordering: sizes 400, 500
    // and 300 with a budget of 1000 give two groups, 400 with 500, and 300 alone. A block larger
    // than the budget gets a group of its own.
    std::vector<std::vector<Block>> groups(const std::vector<Block>& blocks) const {
        std::vector<std::vector<Block>> result;
        std::vector<Block> current;
        std::int64_t running = 0;
        for (const auto& block : blocks) {
            const auto size = notesSize({block});
            if (!current.empty() && running + size > config.notesChars) {
                result.push_back(std::move(current));
                // A moved-from vector has no guaranteed content, so it is cleared before it is
                // filled again.
                current.clear();
                running = 0;
            }
            current.push_back(block);
            running += size;
        }
        if (!current.empty()) result.push_back(std::move(current));
        return result;
    }

    // Added once, however many groups and rounds fail.
    void noteNotCombined() {
        const std::string warning(DraftSummarizer::notesNotCombinedWarning);
        if (std::find(warnings.begin(), warnings.end(), warning) == warnings.end()) warnings.push_back(warning);
    }

    // Merges neighbouring blocks with the model, round after round, until the notes fit the
    // budget. The result may still be too large, which is why cutToBudget runs after it.
    std::vector<Block> combined(std::vector<Block> blocks) {
        for (int counter = 0;; ++counter) {
            const auto grouped = groups(blocks);
            // As many groups as blocks means no two neighbours fit into one request, so another
            // round could not shorten anything.
            if (grouped.size() >= blocks.size()) break;
            std::vector<Block> next;
            for (std::size_t j = 0; j < grouped.size(); ++j) {
                token.checkCancellation();
                report("Combining notes, step " + std::to_string(j + 1) + " of " + std::to_string(grouped.size()) +
                       " (round " + std::to_string(counter + 1) + ")");
                const auto& group = grouped[j];
                // Nothing to merge, so the block moves on without a model request.
                if (group.size() == 1) {
                    next.push_back(group.front());
                    continue;
                }
                const std::string prompt =
                    "Notes on consecutive parts of one recording. Each topic starts with its line number and time.\n\n" +
                    notesText(group) +
                    "\nCombine these into fewer, broader topics in order. Keep each topic's line number from the "
                    "notes. Do not add anything that is not in the notes.";
                try {
                    const auto merged = model.mergeNotes(prompt, token);
                    // Lines are matched against those of this group only, so a number the model
                    // made up cannot point into another part of the recording. The merged block
                    // takes the heading of its first member, where its stretch begins.
                    auto topics = cleanedTopics(merged.topics, linesOfBlocks(group));
                    if (topics.empty())
                        next.push_back(group.front());
                    else
                        next.push_back(Block{group.front().heading, std::move(topics)});
                } catch (const SummaryError& error) {
                    // A group the model cannot take or declines stays as it was, so its notes are
                    // not lost; other errors, cancellation included, end the run.
                    if (error.kind() != SummaryError::Kind::contextTooLong &&
                        error.kind() != SummaryError::Kind::declined)
                        throw;
                    noteNotCombined();
                    next.insert(next.end(), group.begin(), group.end());
                }
            }
            blocks = std::move(next);
            // The counter starts at 0, so after the sixth round the loop ends even if the notes
            // are still too large.
            if (notesSize(blocks) <= config.notesChars || counter > 4) break;
        }
        return blocks;
    }

    // Shortens the notes without the model. Topics are thinned first, which keeps the whole
    // recording in view; only when each block is down to one topic are blocks dropped from the
    // end. The first block always stays, so the text can still exceed the budget.
    std::vector<Block> cutToBudget(std::vector<Block> blocks) const {
        const auto hasSeveral = [&] {
            return std::any_of(blocks.begin(), blocks.end(), [](const Block& b) { return b.topics.size() >= 2; });
        };
        while (notesSize(blocks) > config.notesChars && hasSeveral()) {
            for (auto& block : blocks) {
                if (block.topics.size() < 2) continue;
                std::vector<RawTopic> kept;
                // Keeps every second topic, beginning with the first: 5 topics become 3, then 2,
                // then 1. Each pass shortens a block with several topics, so the loop ends.
                for (std::size_t i = 0; i < block.topics.size(); i += 2) kept.push_back(block.topics[i]);
                block.topics = std::move(kept);
            }
        }
        while (notesSize(blocks) > config.notesChars && blocks.size() >= 2) blocks.pop_back();
        return blocks;
    }

    /// 0, g/2, g/4, 3g/4 … : group positions spread over the recording.
    static std::vector<std::size_t> spreadOrder(std::size_t count) {
        std::vector<std::size_t> order;
        if (count <= 2) {
            for (std::size_t i = 0; i < count; ++i) order.push_back(i);
            return order;
        }
        std::vector<bool> chosen(count, false);
        for (std::size_t i = 0; i < 2 * count && order.size() < count; ++i) {
            // Mirrors the bits of i behind the binary point: 1, 2, 3 become 0.5, 0.25, 0.75, so 4
            // groups come in the order 0, 2, 1, 3.
            double inverse = 0, weight = 0.5;
            for (std::size_t bits = i; bits > 0; bits >>= 1, weight /= 2)
                if (bits & 1) inverse += weight;
            const auto position = static_cast<std::size_t>(inverse * static_cast<double>(count));
            // When the count is no power of two, several fractions can fall on one position: with
            // 5 groups, i = 4 gives 0.625 → 0, already taken, and is passed over.
            if (position < count && !chosen[position]) {
                chosen[position] = true;
                order.push_back(position);
            }
        }
        // Adds positions the fractions did not reach, so the order holds each group exactly once.
        for (std::size_t i = 0; i < count; ++i)
            if (!chosen[i]) order.push_back(i);
        return order;
    }

    // Picks quotes in rounds: first the first quote of each group, then the second, and so on
    // until the limit is reached or no group has more. With the spread order, a small limit still
    // draws on different parts of the recording.
    std::vector<DraftSummary::Quote> selectedQuotes(const std::vector<std::vector<RawQuote>>& quoteGroups) const {
        std::vector<DraftSummary::Quote> accepted;
        const auto limit = config.maxQuotes;
        if (limit <= 0) return accepted;
        const auto order = spreadOrder(quoteGroups.size());
        QuoteCheck::TokenCache cache;
        std::set<std::pair<std::int64_t, double>> places;
        for (std::size_t round = 0; static_cast<std::int64_t>(accepted.size()) < limit; ++round) {
            const bool any = std::any_of(quoteGroups.begin(), quoteGroups.end(),
                                         [round](const auto& group) { return group.size() > round; });
            if (!any) break;
            for (const auto position : order) {
                if (static_cast<std::int64_t>(accepted.size()) >= limit) break;
                const auto& group = quoteGroups[position];
                if (group.size() <= round) continue;
                const auto& quote = group[round];
                // The line the model named only gives the turn to pass along; a quote with an
                // unknown line is still looked up, without that turn.
                const auto turn = lineTurns.find(quote.line);
                const auto match = QuoteCheck::locate(
                    quote.text, turns, turn == lineTurns.end() ? std::nullopt : std::optional(turn->second), cache);
                // Quotes that cannot be located, or that fall on a turn and time already taken,
                // are skipped and do not use up the limit. The accepted text is the one from the
                // match, not the model's wording.
                if (!match || !places.insert({match->turn, match->startSeconds}).second) continue;
                accepted.emplace_back(match->text, match->startSeconds, match->speaker);
            }
        }
        // Accepted in spread order, so they are put back into the order of time here.
        std::stable_sort(accepted.begin(), accepted.end(),
                         [](const auto& a, const auto& b) { return a.startSeconds < b.startSeconds; });
        return accepted;
    }
};

} // namespace

std::string DraftSummarizer::sectionNotCoveredWarning(const std::string& section) {
    return "Section " + section + " is not covered: the local language model declined to read it.";
}

DraftSummarizer::DraftSummarizer(std::shared_ptr<SummaryTextModel> model, SummaryConfig config)
    : model_(std::move(model)), config_(config) {
    if (!model_) throw std::invalid_argument("DraftSummarizer needs a model");
    // Checked here because summarize converts the value to an unsigned size, where a negative
    // number would become huge.
    if (config_.maxTopics < 0) throw std::invalid_argument("SummaryConfig.maxTopics must not be negative");
}

DraftSummary DraftSummarizer::summarize(const std::vector<SummaryTurn>& turns, const Progress& progress,
                                        const platform::CancellationToken& token) const {
    SummaryRun run{turns, progress, token, *model_, config_, {}, {}, {}};
    // A line takes at most half a section: with 6000 characters per section and 4000 per line the
    // limit is 3000. Negative settings become 0 before the conversion to an unsigned size.
    const auto lineLimit = std::max<std::int64_t>(0, std::min(config_.maxLineChars, config_.sectionChars / 2));
    const auto lines = SummaryChunker::lines(turns, static_cast<std::size_t>(lineLimit));
    // Tested before any model request, so a transcript of blanks fails at once.
    if (std::none_of(lines.begin(), lines.end(), [](const SummaryLine& line) { return !tidiedModelText(line.text).empty(); }))
        throw SummaryError::noText();
    for (const auto& line : lines) {
        run.lineStarts[line.id] = line.start;
        run.lineTurns[line.id] = line.turn;
    }
    const auto sections =
        SummaryChunker::sections(lines, static_cast<std::size_t>(std::max<std::int64_t>(0, config_.sectionChars)));

    std::vector<Block> blocks;
    std::vector<std::vector<RawQuote>> quoteGroups;
    for (std::size_t n = 0; n < sections.size(); ++n) {
        token.checkCancellation();
        const auto label = std::to_string(n + 1);
        run.report("Section " + label + " of " + std::to_string(sections.size()));
        const auto notes = run.sectionNotes(sections[n], label);
        // A declined section adds neither topics nor quotes; its warning is already in the run.
        if (!notes) continue;
        std::vector<std::int64_t> valid;
        // Only this section's lines are valid, as the model has seen no others.
        for (const auto& line : sections[n]) valid.push_back(line.id);
        auto topics = cleanedTopics(notes->topics, valid);
        if (!topics.empty())
            blocks.push_back(Block{"Section " + label + " (" + TimeFormat::clock(sections[n].front().start) + " onward)",
                                   std::move(topics)});
        // Kept even when the section gave no usable topic, so the quote groups need not match the
        // blocks one to one.
        quoteGroups.push_back(notes->quotes);
    }
    // Up to here warnings come only from refusals, so they tell a model that declined from one
    // that answered without usable topics.
    if (blocks.empty()) throw run.warnings.empty() ? SummaryError::nothingProduced() : SummaryError::declined();

    if (run.notesSize(blocks) > config_.notesChars) blocks = run.combined(std::move(blocks));
    blocks = run.cutToBudget(std::move(blocks));

    token.checkCancellation();
    run.report("Writing the overview");
    // Collected after merging and cutting, so the final topics can only refer to lines that are in
    // the last prompt.
    const auto finalLines = SummaryRun::linesOfBlocks(blocks);
    const std::string prompt =
        "Notes on one recording. Each topic starts with its line number and time.\n\n" + run.notesText(blocks) +
        "\nWrite an overview of 2 to 4 sentences, then the main topics in order with their line numbers from the "
        "notes. Use only what the notes say.";
    RawSummary answer;
    try {
        answer = model_->finalSummary(prompt, token);
    } catch (const SummaryError& error) {
        // By now the notes have been cut as far as they go, so a prompt that is still too long
        // cannot be split and is reported as a failure of its own.
        if (error.kind() == SummaryError::Kind::contextTooLong)
            throw SummaryError::failed(std::string(SummaryError::notesTooLongDetail));
        throw;
    }
    auto overview = tidiedModelText(answer.overview);
    if (overview.empty()) throw SummaryError::nothingProduced();

    auto finalTopics = cleanedTopics(answer.topics, finalLines);
    // The overview is required, the topic list is not: without usable topics in the answer, those
    // of the notes stand in.
    if (finalTopics.empty())
        for (const auto& block : blocks) finalTopics.insert(finalTopics.end(), block.topics.begin(), block.topics.end());
    std::vector<DraftSummary::Topic> topics;
    std::set<std::pair<std::int64_t, std::string>> seen;
    for (const auto& topic : finalTopics) {
        const auto start = run.lineStarts.find(topic.line);
        if (start == run.lineStarts.end()) continue;
        // Same line and same title, ignoring letter case, counts as a repeat and the first one
        // wins; different titles on one line both stay.
        if (!seen.insert({topic.line, platform::lowercased(topic.title)}).second) continue;
        topics.push_back(DraftSummary::Topic{topic.title, start->second, topic.note});
    }
    // Sorted before the cut, so when there are too many the earliest topics in the recording are
    // kept.
    std::stable_sort(topics.begin(), topics.end(),
                     [](const auto& a, const auto& b) { return a.startSeconds < b.startSeconds; });
    if (static_cast<std::int64_t>(topics.size()) > config_.maxTopics)
        topics.resize(static_cast<std::size_t>(config_.maxTopics));

    // Drawn from the section notes, so quotes of a block that was merged or cut away can still
    // appear.
    auto quotes = run.selectedQuotes(quoteGroups);
    std::optional<std::vector<std::string>> warnings;
    // The field stays unset when there is nothing to warn about, so it never holds an empty list.
    if (!run.warnings.empty()) warnings = run.warnings;
    return DraftSummary(std::move(overview), std::move(topics), std::move(quotes), std::nullopt, platform::Date::now(),
                        std::nullopt, std::move(warnings));
}

} // namespace vellacord
