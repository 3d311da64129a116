// The draft summarizer with a scripted model: sections, halving, refusals, merging, line repair,
// topic and quote selection, and cancellation.

#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <string>
#include <variant>
#include <vector>

#include "VellacordCore/Summary/DraftSummarizer.hpp"
#include "VellacordCore/Summary/SummaryError.hpp"

namespace vellacord {
namespace summarizer_tests {

/// Answers each call through a function of the prompt, and keeps every prompt.
class ScriptedSummaryModel : public SummaryTextModel {
public:
    // By default a section yields one topic named after its first line, so the titles in a result
    // tell which sections got through.
    std::function<RawNotes(const std::string&)> onSection = [](const std::string& prompt) {
        return RawNotes{{{"Topic " + std::to_string(firstLine(prompt)), firstLine(prompt), "A note."}}, {}};
    };
    // Merging fails by default, so a case that is meant to merge has to bring its own reply.
    std::function<RawNotes(const std::string&)> onMerge = [](const std::string&) -> RawNotes {
        throw SummaryError::declined();
    };
    // By default the final reply repeats what the notes contained, so a topic missing from the
    // result was already missing from the final prompt.
    std::function<RawSummary(const std::string&)> onFinal = [](const std::string& prompt) {
        // Echoes the notes: every "[Ln" of the prompt becomes a topic.
        RawSummary summary{"It went well.", {}};
        for (const auto line : linesOf(prompt)) summary.topics.push_back({"Topic " + std::to_string(line), line, ""});
        return summary;
    };
    // Runs after the prompt is stored and before the reply is made. It receives the call number
    // counted from 1, which lets a script act in the middle of a chosen call.
    std::function<void(std::size_t)> beforeSection = [](std::size_t) {};

    // Kept apart by kind of call, so a case can check both how many calls of each kind were made
    // and their exact wording.
    std::vector<std::string> sections, merges, finals;

    RawNotes sectionNotes(const std::string& prompt, const platform::CancellationToken&) override {
        sections.push_back(prompt);
        beforeSection(sections.size());
        return onSection(prompt);
    }
    RawNotes mergeNotes(const std::string& prompt, const platform::CancellationToken&) override {
        merges.push_back(prompt);
        return onMerge(prompt);
    }
    RawSummary finalSummary(const std::string& prompt, const platform::CancellationToken&) override {
        finals.push_back(prompt);
        return onFinal(prompt);
    }

    /// The line numbers of the labels or topic lines in a prompt, in order.
    static std::vector<std::int64_t> linesOf(const std::string& prompt) {
        std::vector<std::int64_t> lines;
        // Matches the opening of a label up to the space, so "[L1 0:10]" gives 1. Transcript lines
        // and note lines both use this form, which lets one helper read section, merge and final
        // prompts.
        static const std::regex label(R"(\[L(\d+) )");
        for (auto it = std::sregex_iterator(prompt.begin(), prompt.end(), label); it != std::sregex_iterator(); ++it)
            lines.push_back(std::stoll((*it)[1]));
        return lines;
    }
    // Throws when the prompt has no label, so a script that reads a wrongly built prompt fails
    // loudly instead of working with a made-up line.
    static std::int64_t firstLine(const std::string& prompt) { return linesOf(prompt).at(0); }
};

/// One turn per text, each starting 10 s after the previous one, words 1 s apart.
std::vector<SummaryTurn> turnsOf(const std::vector<std::string>& texts) {
    std::vector<SummaryTurn> turns;
    for (std::size_t t = 0; t < texts.size(); ++t) {
        // Two speakers alternate by turn: even turns get "Speaker 0", odd ones "Speaker 1".
        SummaryTurn turn{static_cast<std::int64_t>(t), "Speaker " + std::to_string(t % 2), {}};
        std::size_t w = 0;
        std::string rest = texts[t];
        while (!rest.empty()) {
            // On the last word find() returns npos; substr then takes everything that is left, and
            // rest becomes empty, which ends the loop. Texts need single spaces, since a double
            // one would give an empty word.
            const auto space = rest.find(' ');
            const auto word = rest.substr(0, space);
            rest = space == std::string::npos ? "" : rest.substr(space + 1);
            // Word 2 of turn 1 starts at 10 + 2 = 12 s and ends at 12.5 s. Turns of up to ten
            // words therefore do not overlap.
            const double start = 10.0 * static_cast<double>(t) + static_cast<double>(w++);
            turn.words.push_back(Segment{start, start + 0.5, word});
        }
        turns.push_back(std::move(turn));
    }
    return turns;
}

/// Six words per turn: "alpha<t> beta<t> gamma<t> delta<t> epsilon<t> zeta<t>".
std::vector<SummaryTurn> greekTurns(std::size_t count) {
    std::vector<std::string> texts;
    for (std::size_t t = 0; t < count; ++t) {
        // Every word carries its turn's number, so no two turns share a word and a quote can be
        // traced to exactly one turn.
        const auto n = std::to_string(t);
        texts.push_back("alpha" + n + " beta" + n + " gamma" + n + " delta" + n + " epsilon" + n + " zeta" + n);
    }
    return turnsOf(texts);
}

/// A configuration whose sections hold one line each.
SummaryConfig oneLineSections() {
    // A rendered line such as "[L1 0:10] Speaker 1: alpha1 ... zeta1" has 62 characters, so two of
    // them go past the 100 set here and each gets its own section.
    SummaryConfig config;
    config.sectionChars = 100; // lines of up to 50 characters, and two labels never fit
    return config;
}

using Outcome = std::variant<DraftSummary, std::exception_ptr>;

// One row of the table. script may be null when the default replies will do; check must be set,
// because the loop calls it unconditionally. The cancellation source is passed to script so that a
// scripted reply can cancel the run it is part of.
struct SummarizerCase {
    const char* name;
    std::vector<SummaryTurn> turns;
    SummaryConfig config;
    std::function<void(ScriptedSummaryModel&, platform::CancellationSource&)> script;
    std::function<void(const Outcome&, const ScriptedSummaryModel&, const std::vector<std::string>& progress)> check;
};

// Unwraps a run that should have succeeded. On failure it reports the error and returns an empty
// summary, so the remaining checks of the case still run.
const DraftSummary& summaryOf(const Outcome& outcome) {
    if (const auto* error = std::get_if<std::exception_ptr>(&outcome)) {
        try {
            std::rethrow_exception(*error);
        } catch (const std::exception& e) {
            ADD_FAILURE() << "failed with: " << e.what();
        }
        // Static because the function returns a reference, which must stay valid after the return.
        static const DraftSummary none;
        return none;
    }
    return std::get<DraftSummary>(outcome);
}

/// The SummaryError of a failed run; fails the test when the run did not fail with one.
std::optional<SummaryError> summaryErrorOf(const Outcome& outcome) {
    if (std::holds_alternative<DraftSummary>(outcome)) {
        ADD_FAILURE() << "succeeded where a failure was expected";
        return std::nullopt;
    }
    // An exception_ptr can only be looked into by throwing it again. Handlers are tried in order,
    // so the one for SummaryError stands before the general one, which would otherwise hide which
    // error it was.
    try {
        std::rethrow_exception(std::get<std::exception_ptr>(outcome));
    } catch (const SummaryError& error) {
        return error;
    } catch (const std::exception& error) {
        ADD_FAILURE() << "failed with another error: " << error.what();
    }
    return std::nullopt;
}

// Titles alone are enough for the cases about which topics survive and in what order.
std::vector<std::string> topicTitles(const DraftSummary& summary) {
    std::vector<std::string> titles;
    for (const auto& topic : summary.topics) titles.push_back(topic.title);
    return titles;
}

std::vector<std::string> quoteTexts(const DraftSummary& summary) {
    std::vector<std::string> quotes;
    for (const auto& quote : summary.quotes) quotes.push_back(quote.text);
    return quotes;
}

TEST(DraftSummarizer, ThePartsCases) {
    // Two ways to have no visible text: a turn without words, and a turn whose only word is a
    // space.
    const auto noWords = std::vector<SummaryTurn>{{0, "A", {}}, {1, std::nullopt, {Segment{1, 2, " "}}}};

    // Lines 0–9 are long enough to fill a section each; lines 10–19 share one section.
    std::vector<std::string> repairTexts;
    // Label and text come to 10 + 179 = 189 characters, which leaves no room for even a short line
    // within the 200 of a section.
    for (int t = 0; t < 10; ++t) repairTexts.push_back(std::string(179, 'a'));
    for (int t = 10; t < 20; ++t) repairTexts.push_back("aa");
    auto repairTurns = turnsOf(repairTexts);
    for (auto& turn : repairTurns) {
        // The sums above hold only without speaker names, which would lengthen each line.
        turn.speaker.reset();
        for (auto& word : turn.words) word.start = static_cast<double>(turn.index);
    }
    SummaryConfig repairConfig;
    repairConfig.sectionChars = 200;

    // A block like "Section 1 (0:00 onward)" with its one topic line has 52 characters. Two blocks
    // with a blank line between them take 106 and fit in 120, three do not, so six sections form
    // three groups of two.
    SummaryConfig mergeConfig = oneLineSections();
    mergeConfig.notesChars = 120;

    const std::vector<SummarizerCase> cases = {
        {"turns without visible words fail before any model call", noWords, {}, nullptr,
         [](const Outcome& outcome, const ScriptedSummaryModel& model, const auto&) {
             // The default configuration is enough here, as the run must end before any text is
             // cut into sections.
             EXPECT_EQ(summaryErrorOf(outcome), SummaryError::noText());
             EXPECT_TRUE(model.sections.empty() && model.finals.empty());
         }},
        {"a short transcript: one call per section, one final call, no merging", greekTurns(3), oneLineSections(),
         nullptr,
         [](const Outcome& outcome, const ScriptedSummaryModel& model, const auto& progress) {
             const auto& summary = summaryOf(outcome);
             EXPECT_EQ(model.sections.size(), 3u);
             EXPECT_EQ(model.finals.size(), 1u);
             EXPECT_TRUE(model.merges.empty());
             EXPECT_EQ(progress, (std::vector<std::string>{"Section 1 of 3", "Section 2 of 3", "Section 3 of 3",
                                                           "Writing the overview"}));
             // Compared whole, because the wording and the label format are the contract with the
             // model, and the scripted replies read their line numbers from it.
             EXPECT_EQ(model.sections[1],
                       "Transcript section. Each line starts with its number and time.\n\n"
                       "[L1 0:10] Speaker 1: alpha1 beta1 gamma1 delta1 epsilon1 zeta1\n\n"
                       "List the topics discussed in this section, in order. For each give a short title, the number "
                       "of the line where it starts, and one short sentence. Add at most two short quotes, copied "
                       "word for word from a single line.");
             EXPECT_EQ(model.finals[0],
                       "Notes on one recording. Each topic starts with its line number and time.\n\n"
                       "Section 1 (0:00 onward)\n- [L0 0:00] Topic 0: A note.\n\n"
                       "Section 2 (0:10 onward)\n- [L1 0:10] Topic 1: A note.\n\n"
                       "Section 3 (0:20 onward)\n- [L2 0:20] Topic 2: A note.\n\n"
                       "Write an overview of 2 to 4 sentences, then the main topics in order with their line numbers "
                       "from the notes. Use only what the notes say.");
             EXPECT_EQ(summary.overview, "It went well.");
             EXPECT_EQ(summary.topics, (std::vector<DraftSummary::Topic>{{"Topic 0", 0, ""}, {"Topic 1", 10, ""},
                                                                         {"Topic 2", 20, ""}}));
             EXPECT_TRUE(summary.madeAt.has_value());
             // The summarizer leaves the redaction flag and the fingerprint empty. The controller
             // tests expect both in the stored summary, so they are filled in after this step.
             EXPECT_FALSE(summary.warnings || summary.usedRedactedText || summary.transcriptFingerprint);
         }},
        {"a refused second section leaves one warning", greekTurns(3), oneLineSections(),
         [](ScriptedSummaryModel& model, auto&) {
             // The init-capture copies the default reply before the assignment replaces it.
             // Referring to model.onSection inside the body would call this same lambda again
             // without end.
             model.onSection = [inner = model.onSection](const std::string& prompt) {
                 if (ScriptedSummaryModel::firstLine(prompt) == 1) throw SummaryError::declined();
                 return inner(prompt);
             };
         },
         [](const Outcome& outcome, const ScriptedSummaryModel&, const auto&) {
             const auto& summary = summaryOf(outcome);
             EXPECT_EQ(summary.warnings,
                       std::vector<std::string>{"Section 2 is not covered: the local language model declined to read it."});
             EXPECT_EQ(topicTitles(summary), (std::vector<std::string>{"Topic 0", "Topic 2"}));
         }},
        {"every section refused", greekTurns(3), oneLineSections(),
         [](ScriptedSummaryModel& model, auto&) {
             model.onSection = [](const std::string&) -> RawNotes { throw SummaryError::declined(); };
         },
         [](const Outcome& outcome, const ScriptedSummaryModel& model, const auto&) {
             // When nothing was read, the refusal itself is the result instead of a list of
             // warnings, and no overview is asked for.
             EXPECT_EQ(summaryErrorOf(outcome), SummaryError::declined());
             EXPECT_TRUE(model.finals.empty());
         }},
        {"only blank titles", greekTurns(2), oneLineSections(),
         [](ScriptedSummaryModel& model, auto&) {
             model.onSection = [](const std::string& prompt) {
                 // The title holds only white space and is cleaned away. With no topic left in
                 // either section, the run fails although every call succeeded.
                 return RawNotes{{{" \n\t", ScriptedSummaryModel::firstLine(prompt), "x"}}, {}};
             };
         },
         [](const Outcome& outcome, const ScriptedSummaryModel&, const auto&) {
             EXPECT_EQ(summaryErrorOf(outcome), SummaryError::nothingProduced());
         }},
        {"too long for more than one line: halved down to single lines", greekTurns(4), {},
         [](ScriptedSummaryModel& model, auto&) {
             // The default configuration puts all four lines into one section, so the first call
             // is refused and the splitting starts from there.
             model.onSection = [inner = model.onSection](const std::string& prompt) {
                 if (ScriptedSummaryModel::linesOf(prompt).size() > 1) throw SummaryError::contextTooLong();
                 return inner(prompt);
             };
         },
         [](const Outcome& outcome, const ScriptedSummaryModel& model, const auto& progress) {
             const auto& summary = summaryOf(outcome);
             EXPECT_EQ(model.sections.size(), 7u); // 4 lines, 2 + 2, then 1 + 1 + 1 + 1
             EXPECT_EQ(topicTitles(summary), (std::vector<std::string>{"Topic 0", "Topic 1", "Topic 2", "Topic 3"}));
             // Progress names the sections as first cut, so the run opens with one section even
             // though it goes on to make seven calls.
             EXPECT_EQ(progress.front(), "Section 1 of 1");
         }},
        {"too long even for one line", greekTurns(2), {},
         [](ScriptedSummaryModel& model, auto&) {
             model.onSection = [](const std::string&) -> RawNotes { throw SummaryError::contextTooLong(); };
         },
         [](const Outcome& outcome, const ScriptedSummaryModel&, const auto&) {
             // A single line cannot be halved further, so the error reaches the caller.
             EXPECT_EQ(summaryErrorOf(outcome), SummaryError::contextTooLong());
         }},
        {"line repair: 7 in a section of lines 10 to 19 becomes 10; 15 between 12 and 18 becomes 12", repairTurns,
         repairConfig,
         [](ScriptedSummaryModel& model, auto&) {
             model.onSection = [](const std::string& prompt) {
                 // The ten long sections return empty notes. The known topic lines are then only
                 // those from the shared section.
                 if (ScriptedSummaryModel::firstLine(prompt) != 10) return RawNotes{};
                 EXPECT_EQ(ScriptedSummaryModel::linesOf(prompt).size(), 10u);
                 return RawNotes{{{"Early", 7, ""}, {"Twelve", 12, ""}, {"Eighteen", 18, ""}}, {}};
             };
             model.onFinal = [](const std::string& prompt) {
                 EXPECT_NE(prompt.find("- [L10 0:10] Early\n"), std::string::npos) << prompt;
                 return RawSummary{"Overview.", {{"Middle", 15, ""}}};
             };
         },
         [](const Outcome& outcome, const ScriptedSummaryModel& model, const auto&) {
             // Ten sections of one long line and one of ten short lines.
             EXPECT_EQ(model.sections.size(), 11u);
             EXPECT_EQ(summaryOf(outcome).topics, (std::vector<DraftSummary::Topic>{{"Middle", 12, ""}}));
         }},
        {"13 final topics keep the 12 earliest; case-only duplicates count once", greekTurns(14), {},
         [](ScriptedSummaryModel& model, auto&) {
             model.onSection = [](const std::string& prompt) {
                 RawNotes notes;
                 for (const auto line : ScriptedSummaryModel::linesOf(prompt))
                     notes.topics.push_back({"T" + std::to_string(line), line, ""});
                 return notes;
             };
             model.onFinal = [](const std::string&) {
                 RawSummary summary{"Overview.", {}};
                 // The topics arrive last line first. T1 to T12 can remain only if they are sorted
                 // by line before the cut to twelve; cutting in the order received would keep T13
                 // and lose T1.
                 for (std::int64_t line = 13; line >= 1; --line) summary.topics.push_back({"T" + std::to_string(line), line, ""});
                 // Differs from "T13" only in case and detail, so it is the same topic and must
                 // not take a place of its own.
                 summary.topics.push_back({"t13", 13, "same topic"});
                 return summary;
             };
         },
         [](const Outcome& outcome, const ScriptedSummaryModel&, const auto&) {
             const auto& summary = summaryOf(outcome);
             ASSERT_EQ(summary.topics.size(), 12u);
             EXPECT_EQ(summary.topics.front().title, "T1");
             EXPECT_EQ(summary.topics.back().title, "T12");
         }},
        {"six sections with two true quotes each: the first quote of every section", greekTurns(6), oneLineSections(),
         [](ScriptedSummaryModel& model, auto&) {
             model.onSection = [](const std::string& prompt) {
                 const auto line = ScriptedSummaryModel::firstLine(prompt);
                 const auto n = std::to_string(line);
                 // The first quote differs from the transcript in its capital letter and its
                 // comma. It still matches, and the result shows the transcript's own words:
                 // "Alpha0, beta0 gamma0" comes back as "alpha0 beta0 gamma0".
                 return RawNotes{{{"T" + n, line, ""}},
                                 {{line, "Alpha" + n + ", beta" + n + " gamma" + n},
                                  {line, "delta" + n + " epsilon" + n + " zeta" + n}}};
             };
         },
         [](const Outcome& outcome, const ScriptedSummaryModel&, const auto&) {
             const auto& summary = summaryOf(outcome);
             // Twelve quotes match and six are kept, one from each section. Filling up in plain
             // order would have used all six places on the first three sections.
             EXPECT_EQ(quoteTexts(summary),
                       (std::vector<std::string>{"alpha0 beta0 gamma0", "alpha1 beta1 gamma1", "alpha2 beta2 gamma2",
                                                 "alpha3 beta3 gamma3", "alpha4 beta4 gamma4", "alpha5 beta5 gamma5"}));
             // Time and speaker come from the matched words, here the first word of turn 1.
             EXPECT_EQ(summary.quotes.at(1).startSeconds, 10);
             EXPECT_EQ(summary.quotes.at(1).speaker, "Speaker 1");
         }},
        {"invented, cross-turn and repeated quotes are dropped", greekTurns(2), oneLineSections(),
         [](ScriptedSummaryModel& model, auto&) {
             model.onSection = [](const std::string& prompt) {
                 const auto line = ScriptedSummaryModel::firstLine(prompt);
                 RawNotes notes{{{"T", line, ""}}, {}};
                 // Section 0 offers words that were not spoken and a run that crosses from turn 0
                 // into turn 1. Section 1 offers one true quote twice, the second time with other
                 // capitals and an exclamation mark, which does not make it a new quote.
                 if (line == 0)
                     notes.quotes = {{0, "alpha0 said something else"}, {0, "epsilon0 zeta0 alpha1"}};
                 else
                     notes.quotes = {{1, "beta1 gamma1 delta1"}, {1, "BETA1 gamma1 delta1!"}};
                 return notes;
             };
         },
         [](const Outcome& outcome, const ScriptedSummaryModel&, const auto&) {
             EXPECT_EQ(quoteTexts(summaryOf(outcome)), std::vector<std::string>{"beta1 gamma1 delta1"});
         }},
        {"merging that fails in two groups warns once and keeps the blocks", greekTurns(6), mergeConfig,
         [](ScriptedSummaryModel& model, auto&) {
             model.onMerge = [](const std::string&) -> RawNotes { throw SummaryError::contextTooLong(); };
         },
         [](const Outcome& outcome, const ScriptedSummaryModel& model, const auto& progress) {
             const auto& summary = summaryOf(outcome);
             // Eighteen calls fail, yet the warning appears once.
             EXPECT_EQ(summary.warnings, std::vector<std::string>{"Part of the notes could not be combined."});
             EXPECT_EQ(model.merges.size(), 18u); // three groups of two in each of six rounds
             // The last entry is "Writing the overview", so the one before it belongs to the final
             // merging step. Failed merges leave the notes as long as they were, which is why
             // merging repeats until round 6 and then gives up.
             EXPECT_EQ(progress.at(progress.size() - 2), "Combining notes, step 3 of 3 (round 6)");
             // Cut to the budget: the last blocks go.
             EXPECT_NE(model.finals.at(0).find("Section 2 (0:10 onward)"), std::string::npos);
             // The budget of 120 characters holds the first two blocks at 106; a third would
             // exceed it.
             EXPECT_EQ(model.finals.at(0).find("Section 3"), std::string::npos);
         }},
        {"a successful merge replaces its group with one block", greekTurns(6), mergeConfig,
         [](ScriptedSummaryModel& model, auto&) {
             model.onMerge = [](const std::string& prompt) {
                 const auto lines = ScriptedSummaryModel::linesOf(prompt);
                 return RawNotes{{{"Merged", lines.back() + 100, "broader"}}, {{0, "ignored quote"}}};
             };
         },
         [](const Outcome& outcome, const ScriptedSummaryModel& model, const auto& progress) {
             // Entries 0 to 5 are the six sections and 6 to 8 the three steps of round 1, so round
             // 2 begins at entry 9.
             EXPECT_EQ(progress.at(6), "Combining notes, step 1 of 3 (round 1)");
             EXPECT_EQ(progress.at(9), "Combining notes, step 1 of 2 (round 2)");
             EXPECT_EQ(model.merges.size(), 4u); // a group of one block needs no call
             // Each merged topic's line is repaired to the nearest line of its group.
             EXPECT_EQ(model.finals.at(0),
                       "Notes on one recording. Each topic starts with its line number and time.\n\n"
                       "Section 1 (0:00 onward)\n- [L3 0:30] Merged: broader\n\n"
                       "Section 5 (0:40 onward)\n- [L5 0:50] Merged: broader\n\n"
                       "Write an overview of 2 to 4 sentences, then the main topics in order with their line numbers "
                       "from the notes. Use only what the notes say.");
             EXPECT_FALSE(summaryOf(outcome).warnings);
         }},
        {"the final call too long", greekTurns(2), {},
         [](ScriptedSummaryModel& model, auto&) {
             model.onFinal = [](const std::string&) -> RawSummary { throw SummaryError::contextTooLong(); };
         },
         [](const Outcome& outcome, const ScriptedSummaryModel&, const auto&) {
             const auto error = summaryErrorOf(outcome);
             // Stops here when there is no error, since the next line dereferences it.
             ASSERT_TRUE(error);
             // Unlike a section that is too long, which surfaces as contextTooLong itself, this
             // failure is given a sentence that names the combined notes.
             EXPECT_STREQ(error->what(), "The summary could not be made: the combined notes were too long for the model");
         }},
        {"an empty overview", greekTurns(2), {},
         [](ScriptedSummaryModel& model, auto&) {
             // An overview of white space counts as empty, and the usable topic beside it does not
             // save the run.
             model.onFinal = [](const std::string&) { return RawSummary{"  \n ", {{"T", 0, ""}}}; };
         },
         [](const Outcome& outcome, const ScriptedSummaryModel&, const auto&) {
             EXPECT_EQ(summaryErrorOf(outcome), SummaryError::nothingProduced());
         }},
        {"final topics that all fail cleaning fall back to the notes' topics", greekTurns(2), oneLineSections(),
         [](ScriptedSummaryModel& model, auto&) {
             // The only final topic has no title and is dropped. The topics from the section notes
             // then take its place, so the result still has an outline.
             model.onFinal = [](const std::string&) { return RawSummary{"Overview.", {{"", 0, ""}}}; };
         },
         [](const Outcome& outcome, const ScriptedSummaryModel&, const auto&) {
             EXPECT_EQ(topicTitles(summaryOf(outcome)), (std::vector<std::string>{"Topic 0", "Topic 1"}));
         }},
        {"cancelled during the second section: no third prompt", greekTurns(3), oneLineSections(),
         [](ScriptedSummaryModel& model, platform::CancellationSource& source) {
             model.beforeSection = [&source](std::size_t call) {
                 // The cancel comes inside call 2, which still returns its notes. The run must
                 // notice it before the third prompt, so two sections are recorded and no final
                 // call.
                 if (call == 2) source.cancel();
             };
         },
         [](const Outcome& outcome, const ScriptedSummaryModel& model, const auto&) {
             // Checked first because std::get throws an error of its own when the variant holds a
             // summary.
             ASSERT_TRUE(std::holds_alternative<std::exception_ptr>(outcome));
             EXPECT_THROW(std::rethrow_exception(std::get<std::exception_ptr>(outcome)), platform::CancellationError);
             EXPECT_EQ(model.sections.size(), 2u);
             EXPECT_TRUE(model.finals.empty());
         }},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Model, cancellation source and progress are new for each row, so recorded prompts or a
        // cancelled source cannot carry over to the next.
        auto model = std::make_shared<ScriptedSummaryModel>();
        platform::CancellationSource source;
        if (c.script) c.script(*model, source);
        std::vector<std::string> progress;
        Outcome outcome;
        // A failure is a result here, not an end to the test: whatever is thrown is stored as an
        // exception_ptr, which keeps it alive after the handler, and the row's check decides
        // whether it was expected.
        try {
            outcome = DraftSummarizer(model, c.config)
                          .summarize(c.turns, [&](const std::string& text) { progress.push_back(text); }, source.token());
        } catch (...) {
            outcome = std::current_exception();
        }
        c.check(outcome, *model, progress);
    }
}

} // namespace summarizer_tests
} // namespace vellacord
