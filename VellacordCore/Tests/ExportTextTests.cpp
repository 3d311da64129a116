/*
 * Pins the exact text of the plain, Markdown, SRT and WebVTT exports. Small hand-made transcripts
 * are compared character by character, covering titles, stamps, escaping, speaker labels and where
 * the draft summary is placed. The interview fixture is then exported and read back through
 * FFmpeg's demuxers, so that cue times are checked by a separate reader. The last test redacts a
 * Japanese transcript and looks for its replacement codes in six exports. ExportOptions carries
 * the names, theme and caption layout that steer these outputs.
 */
#include <gtest/gtest.h>

#include <cmath>

#include <regex>
#include <set>

#include "TestSupport/Subtitles/SubtitleDemux.hpp"
#include "TestSupport/TemporaryDirectory.hpp"
#include "VellacordCore/Export/Captions.hpp"
#include "VellacordCore/Export/TextExports.hpp"
#include "VellacordCore/Export/TimeFormat.hpp"
#include "VellacordCore/Review/ReviewDocument.hpp"
#include "VellacordCore/Summary/DraftSummary.hpp"
#include "VellacordCore/Tests/ExportTestSupport.hpp"

namespace vellacord {
namespace {

using testing::interview;
using testing::interviewOptions;
using testing::plainOptions;
using testing::word;

// Held as a std::string so that the expected texts below can be joined to it with +.
const std::string notice(draftNotice);

using testsupport::DemuxedCue;

// Reads subtitle text with FFmpeg's demuxer of that format.
std::vector<DemuxedCue> demux(const std::string& content, const char* format) { return testsupport::demuxSubtitles(content, format); }

// Negative times become 0 before rounding, as the exporters write them; 2.5 seconds gives 2500.
std::int64_t milliseconds(double seconds) { return clampedRoundedInt(std::max(seconds, 0.0) * 1000); }

TEST(ExportTextFiles, PlainTextStampsTitlesAndAppendix) {
    Transcript transcript;
    transcript.source = "talk.m4a";
    transcript.segments = {word(65.25, 70, "Hello there.", "A"), word(71, 72, "Unlabelled.")};
    TextMap<std::string> names;
    names["A"] = "Ana";

    ExportOptions options(names, TranscriptTheme::paper, false);
    // The source name does not appear: without a title, plain text begins with the notice. The
    // segment that has no speaker gets a stamp and no label.
    EXPECT_EQ(TextExports::plain(transcript, options),
              notice + "\n\n[1:05] Ana: Hello there.\n\n[1:11] Unlabelled.\n");

    auto noStamps = TranscriptTheme::compact;
    noStamps.showTimestamps = false;
    // The third argument switches plain text to stamps with tenths, and these are printed even
    // though the theme turns its own stamps off. 65.25 seconds is rounded to 65.3, hence
    // #00:01:05-3#. The compact theme has no notice, so the title is followed directly by the
    // first segment.
    ExportOptions maxqda(names, noStamps, true, "Title", testing::interviewAppendix());
    EXPECT_EQ(TextExports::plain(transcript, maxqda),
              "Title\n\n#00:01:05-3# Ana: Hello there.\n\n#00:01:11-0# Unlabelled.\n\nConsent and processing\n\n"
              "Consent: Recorded verbally\nRetention: Delete after 2027_06 | review\n");

    // With no title, notice or segments a single line feed is left. A title of blanks counts as no
    // title.
    EXPECT_EQ(TextExports::plain(Transcript{}, ExportOptions({}, TranscriptTheme::compact, false)), "\n");
    EXPECT_EQ(TextExports::plain(Transcript{}, ExportOptions({}, TranscriptTheme::compact, false, "  ")), "\n");
}

TEST(ExportTextFiles, MarkdownHeadingsNamesAndAppendix) {
    Transcript transcript;
    transcript.source = "Team_notes #3.m4a";
    transcript.segments = {word(5, 9, "We met at *noon*.", "A"), word(10, 11, "Plain.")};
    TextMap<std::string> names;
    names["A"] = "Ana_Maria [PI]";

    // The heading falls back to the source name. Markup characters are escaped in headings and
    // names but not in spoken text, so *noon* keeps its asterisks. The two spaces after a stamp
    // are Markdown's hard line break, and the third argument does not change the stamp's form
    // here.
    EXPECT_EQ(TextExports::markdown(transcript, ExportOptions(names, TranscriptTheme::paper, true)),
              "# Team\\_notes \\#3.m4a\n\n> " + notice +
                  "\n\n**Ana\\_Maria \\[PI\\]** `0:05`  \nWe met at *noon*.\n\n`0:10`  \nPlain.\n");

    auto quiet = TranscriptTheme::compact;
    quiet.showTimestamps = false;
    // An engine text with this ending marks the transcript as redacted, so the heading becomes
    // "Redacted transcript" and the source file's name, which could identify someone, is not
    // printed. With stamps off, the segment without a speaker has no line above its text.
    transcript.engine = "Whisper; identifiers removed";
    EXPECT_EQ(TextExports::markdown(transcript, ExportOptions({}, quiet, false, std::nullopt, testing::interviewAppendix())),
              "# Redacted transcript\n\n**Speaker A**  \nWe met at *noon*.\n\nPlain.\n\n## Consent and processing\n\n"
              "- **Consent:** Recorded verbally\n- **Retention:** Delete after 2027\\_06 \\| review\n");
    // An empty title on an empty transcript leaves a bare # without a trailing space.
    EXPECT_EQ(TextExports::markdown(Transcript{}, ExportOptions({}, quiet, false, "")), "#\n");
}

TEST(ExportTextFiles, MarkdownCarriesTheDraftSummaryAfterHeadingOrNotice) {
    Transcript transcript;
    transcript.source = "talk.m4a";
    transcript.segments = {word(1, 2, "Hello.", "A")};
    const DraftSummary summary("An overview.", {}, {});
    // The second line names the text the summary was made from. The flag for a redacted source is
    // not passed here, so it says that identifiers are included.
    const std::string section = "## Draft summary\n\n> " + std::string(DraftSummary::notice) +
                                "\n> Made from the original transcript text, identifiers included.\n\nAn overview.";

    // The section follows the notice when the theme prints one, and otherwise comes straight after
    // the heading, as the compact theme shows next.
    EXPECT_EQ(TextExports::markdown(transcript, plainOptions(), summary),
              "# talk.m4a\n\n> " + notice + "\n\n" + section + "\n\n**Speaker A** `0:01`  \nHello.\n");
    EXPECT_EQ(TextExports::markdown(transcript, plainOptions(TranscriptTheme::compact), summary),
              "# talk.m4a\n\n" + section + "\n\n**Speaker A** `0:01`  \nHello.\n");
    // With nothing but the heading, the section is the last block.
    EXPECT_EQ(TextExports::markdown(Transcript{}, plainOptions(TranscriptTheme::compact), summary), "#\n\n\n" + section);
    // Passing an empty optional must give the same text as leaving the argument out.
    EXPECT_EQ(TextExports::markdown(transcript, plainOptions(), std::nullopt),
              TextExports::markdown(transcript, plainOptions()));
}

// Only the start of the block after the heading decides where the summary goes.
TEST(ExportTextFiles, DraftSummaryPlacementAtTheEdges) {
    // A topic with no description ends after its title, without a colon; 80 seconds is printed as
    // 1:20.
    const DraftSummary summary("Overview.", {{"Rent", 80, ""}}, {});
    const std::string section = "## Draft summary\n\n> " + std::string(DraftSummary::notice) +
                                "\n> Made from the original transcript text, identifiers included.\n\nOverview.\n\n"
                                "### Topics\n\n- `1:20` **Rent**";
    // Without notice and stamps, a segment that has no speaker starts its block with the spoken
    // text itself. That lets "> quoted" stand where the notice would be, and the section goes
    // after it. In the last case the block starts with **Speaker A**, so the section comes before
    // it.
    auto bare = TranscriptTheme::paper;
    bare.showDraftNotice = false;
    bare.showTimestamps = false;
    const struct {
        const char* why;
        std::vector<Segment> segments;
        TranscriptTheme theme;
        std::optional<std::string> title;
        std::string expected;
    } cases[] = {
        {"notice and nothing else: the section ends the text, without a final line feed",
         {}, TranscriptTheme::paper, "T", "# T\n\n> " + notice + "\n\n\n" + section},
        {"no notice: a first paragraph beginning with > takes the notice's place",
         {word(1, 2, "> quoted"), word(3, 4, "after")}, bare, "T",
         "# T\n\n> quoted\n\n" + section + "\n\nafter\n"},
        {"a > or # inside the title or a later paragraph changes nothing",
         {word(1, 2, "first # x", "A"), word(3, 4, "> later")}, bare, "a > b #c",
         "# a \\> b \\#c\n\n" + section + "\n\n**Speaker A**  \nfirst # x\n\n> later\n"},
    };
    for (const auto& c : cases) {
        Transcript transcript;
        transcript.source = "talk.m4a";
        transcript.segments = c.segments;
        EXPECT_EQ(TextExports::markdown(transcript, ExportOptions({}, c.theme, false, c.title), summary), c.expected)
            << c.why;
    }
}

TEST(ExportTextFiles, DraftSummarySection) {
    // The overview loses its outer white space. Times drop fractions and show hours only when
    // needed: 75.4 gives 1:15 and 3725 gives 1:02:05. The final true states that the source was
    // redacted, which changes the sentence under the notice. A quote without a speaker starts
    // directly with its quotation mark.
    DraftSummary summary("  The interview covers housing.\n", {{"Moving", 75.4, "Why they left."}, {"Rent", 80, ""}},
                         {{"We left in spring.", 3725, std::string("[PERSON 1]")}, {"No speaker here.", 10}}, true);
    summary.warnings = std::vector<std::string>{"The last minutes are not covered."};
    EXPECT_EQ(summary.markdownSection(),
              "## Draft summary\n\n> " + std::string(DraftSummary::notice) +
                  "\n> Made from the transcript with identifiers replaced by codes.\n\nThe interview covers housing.\n\n"
                  "### Topics\n\n- `1:15` **Moving**: Why they left.\n- `1:20` **Rent**\n\n### Quotes\n\n"
                  "- `1:02:05` **[PERSON 1]**: \u201CWe left in spring.\u201D\n- `0:10` \u201CNo speaker here.\u201D\n\n"
                  "_The last minutes are not covered._\n");
    // Empty lists leave out their Topics and Quotes headings altogether.
    EXPECT_EQ(DraftSummary("", {}, {}).markdownSection(),
              "## Draft summary\n\n> " + std::string(DraftSummary::notice) +
                  "\n> Made from the original transcript text, identifiers included.\n");
}

TEST(ExportSubtitles, WebVttEscapesNamesAndTextInBothModes) {
    Transcript transcript;
    // The second segment ends before it starts, to show that segment cues copy the times
    // unchanged. It also holds a space between Japanese words, which the export drops.
    transcript.segments = {word(1, 2.5, "a <b> & &amp; c", "RD"), word(3, 2, "今日 は", std::nullopt)};
    transcript.words = {word(1, 1.5, "a", "RD"), word(1.5, 1.7, "<b>", "RD"), word(1.7, 2, "&", "RD"),
                        word(2, 2.2, "&amp;", "RD"), word(2.2, 2.5, "c", "RD"), word(3, 3.5, "今日"),
                        word(3.5, 3.8, "は")};
    TextMap<std::string> names;
    names["RD"] = "R & D";
    ExportOptions options(names, TranscriptTheme::paper, false);
    // Each ampersand is escaped, even one that already begins an entity: &amp; in the speech turns
    // into &amp;amp;, so a player shows what was transcribed.
    EXPECT_EQ(TextExports::vtt(transcript, options),
              "WEBVTT\n\n1\n00:00:01.000 --> 00:00:02.500\n<v R &amp; D>a &lt;b&gt; &amp; &amp;amp; c\n\n"
              "2\n00:00:03.000 --> 00:00:02.000\n今日は\n\n");
    // With a layout the cues are timed from the words instead. The last two words run from 3 to
    // 3.8, and the cue is held until 4.000 to last a full second.
    options.captionLayout = CaptionLayout::standard;
    EXPECT_EQ(TextExports::vtt(transcript, options),
              "WEBVTT\n\n1\n00:00:01.000 --> 00:00:02.500\n<v R &amp; D>a &lt;b&gt; &amp; &amp;amp; c\n\n"
              "2\n00:00:03.000 --> 00:00:04.000\n今日は\n\n");
    // The header is written even when there are no cues, whereas SRT gives an empty string.
    EXPECT_EQ(TextExports::vtt(Transcript{}, options), "WEBVTT\n\n");
}

TEST(ExportSubtitles, SrtNamesEveryCueOrOnlyChanges) {
    Transcript transcript;
    transcript.segments = {word(0, 1, "One.", "A"), word(1.2, 2, "Two.", "A"), word(2.2, 3, "Three.", "B")};
    // Each segment doubles as one word, so the same data serves both the segment and the caption
    // mode.
    transcript.words = transcript.segments;
    TextMap<std::string> names;
    names["A"] = "Ana";
    ExportOptions options(names, TranscriptTheme::paper, false);
    EXPECT_EQ(TextExports::srt(transcript, options),
              "1\n00:00:00,000 --> 00:00:01,000\nAna: One.\n\n2\n00:00:01,200 --> 00:00:02,000\nAna: Two.\n\n"
              "3\n00:00:02,200 --> 00:00:03,000\nSpeaker B: Three.\n");
    // Captions name the speaker only when it changes, so "Two." has no label. Its 0.8 seconds are
    // stretched to one, ending at 2.200 exactly where the next cue starts.
    options.captionLayout = CaptionLayout::standard;
    EXPECT_EQ(TextExports::srt(transcript, options),
              "1\n00:00:00,000 --> 00:00:01,000\nAna: One.\n\n2\n00:00:01,200 --> 00:00:02,200\nTwo.\n\n"
              "3\n00:00:02,200 --> 00:00:03,200\nSpeaker B: Three.\n");
    EXPECT_EQ(TextExports::srt(Transcript{}, options), "");
    options.captionLayout.reset();
    EXPECT_EQ(TextExports::srt(Transcript{}, options), "");

    // Times before the start of the recording are written as zero, never as negative numbers.
    transcript.segments = {word(-0.5, -0.1, "Early.", "A"), word(std::nan(""), 1, "Odd.")};
    // A start that is not a number is written as zero as well, and its valid end is kept.
    EXPECT_EQ(TextExports::srt(transcript, options),
              "1\n00:00:00,000 --> 00:00:00,000\nAna: Early.\n\n2\n00:00:00,000 --> 00:00:01,000\nOdd.\n");
}

// FFmpeg's subtitle demuxers read every export back with the same cues at the same times.
TEST(ExportSubtitles, FfmpegReadsTheSameCuesBack) {
    for (const bool redacted : {false, true}) {
        const Transcript transcript = interview(redacted);
        // The empty optional selects one cue per segment; the other two build captions from words.
        for (const auto& layout : {std::optional<CaptionLayout>(), std::optional(CaptionLayout::standard),
                                   std::optional(CaptionLayout::oneLine)}) {
            const auto options = interviewOptions(TranscriptTheme::paper, layout);
            for (const std::string format : {"srt", "webvtt"}) {
                SCOPED_TRACE(format + (layout ? " with captions" : " by segment") + (redacted ? ", redacted" : ""));
                // SRT cues carry the speaker's name, which takes room in the line; WebVTT's do not.
                const Captions::LabelFunction label = [&](const std::optional<std::string>& speaker) {
                    const auto name = exportDisplayName(speaker, options);
                    return format == "srt" && name ? std::optional(*name + ": ") : std::optional<std::string>();
                };
                // The expected times come from the cue builder or the segments, not from the
                // exported text, so a fault in writing the stamps shows up as a difference. The
                // label passed to the builder has to match what the exporter prints, or the cues
                // could break at other places.
                std::vector<std::pair<std::int64_t, std::int64_t>> expected;
                if (layout) {
                    for (const auto& cue : Captions::cues(transcript, *layout, label))
                        expected.emplace_back(milliseconds(cue.start), milliseconds(cue.end));
                } else {
                    for (const auto& segment : transcript.segments)
                        expected.emplace_back(milliseconds(segment.start), milliseconds(segment.end));
                }
                const std::string text = format == "srt" ? TextExports::srt(transcript, options)
                                                         : TextExports::vtt(transcript, options);
                const auto cues = demux(text, format.c_str());
                // Must be fatal, since the loop uses the index of one list to read the other.
                ASSERT_EQ(cues.size(), expected.size());
                for (std::size_t i = 0; i < cues.size(); ++i) {
                    EXPECT_EQ(cues[i].startMs, expected[i].first) << i;
                    EXPECT_EQ(cues[i].endMs, expected[i].second) << i;
                    EXPECT_FALSE(cues[i].text.empty()) << i;
                }
            }
        }
    }
    // Checks text as well as times: Japanese speech comes back unchanged behind the fallback label
    // of the unnamed speaker.
    const auto japanese = demux(TextExports::srt(interview(), interviewOptions()), "srt");
    EXPECT_NE(std::find_if(japanese.begin(), japanese.end(),
                           [](const DemuxedCue& cue) { return cue.text == "Speaker S3: 私は東京で働いています。"; }),
              japanese.end());
}

// A replacement code is one unit: in a Japanese transcript the exports drop the spaces between
// Japanese words but never the one inside a code, so every code printed is one the key can undo.
TEST(ExportRedactedText, CodesInAJapaneseTranscriptAreWrittenAsTheKeyHasThem) {
    // One speaker says each piece for 0.4 seconds, with a new one every half second. Both
    // identifiers occur twice, so a code has to be reused within the transcript too.
    std::vector<Segment> words;
    double time = 0;
    for (const char* piece : {"私", "は", "東京", "の", "会社", "で", "田中", "さん", "と", "毎日", "一緒に", "働いて",
                              "います。", "田中", "さん", "は", "東京", "に", "住んで", "います。"}) {
        words.push_back(word(time, time + 0.4, piece, "S1"));
        time += 0.5;
    }
    Transcript transcript = testing::transcriptOf(std::move(words));
    transcript.locale = "ja-JP";
    ReviewDocument document(transcript);
    document.markForRemoval("東京", IdentifierKind::place);
    document.markForRemoval("田中", IdentifierKind::person);
    // A key carried over from an earlier export, whose code for the place is written in Japanese.
    RedactionKey key = RedactionKey::decode(R"({"codes": {"place:東京": "[地名 1]"}})");
    // The key is extended by this call, so its codes are read only afterwards. The place keeps the
    // code it already had, and the person, who was not in the key, receives [PERSON 1].
    const auto redacted = document.redactedForExport(key);
    std::set<std::string> codes;
    for (const auto& [identifier, code] : key.codes) codes.insert(code);
    // Fatal because the comparisons below are meaningless if the key itself holds other codes.
    ASSERT_EQ(codes, (std::set<std::string>{"[地名 1]", "[PERSON 1]"}));

    const auto options = ExportOptions(redacted.speakerNames, TranscriptTheme::paper, false);
    auto captions = options;
    captions.captionLayout = CaptionLayout::standard;
    auto narrow = options;
    // Narrow captions break lines far more often, which tests that a break never falls inside a
    // code.
    narrow.captionLayout = CaptionLayout(8, 2, 7, 1, 1.2, 4, 4, 4);
    const std::vector<std::pair<std::string, std::string>> exports = {
        {"plain text", TextExports::plain(redacted.transcript, options)},
        {"Markdown", TextExports::markdown(redacted.transcript, options)},
        {"SRT", TextExports::srt(redacted.transcript, options)},
        {"WebVTT", TextExports::vtt(redacted.transcript, options)},
        {"SRT captions", TextExports::srt(redacted.transcript, captions)},
        {"narrow SRT captions", TextExports::srt(redacted.transcript, narrow)},
    };
    // Anything shaped like a code: a label, perhaps a space, a number, in square brackets.
    const std::regex codeShape(R"(\[[^\[\]\s0-9:]+\s*[0-9]+\])");
    // The pattern leaves the space optional and also accepts a line break, so a damaged code such
    // as [PERSON1] is still found and makes the sets differ. Labels may not contain digits or
    // colons, which keeps stamps such as [0:01] out. Matching works on bytes, and those of 地名 pass
    // as label characters.
    for (const auto& [name, text] : exports) {
        std::set<std::string> found;
        for (auto match = std::sregex_iterator(text.begin(), text.end(), codeShape); match != std::sregex_iterator(); ++match)
            found.insert(match->str());
        // Set equality demands both things at once: each code appears in the export, and nothing
        // shaped like a code appears that the key does not have.
        EXPECT_EQ(found, codes) << name << ":\n" << text;
    }
    // The spaces between the Japanese words themselves still go.
    EXPECT_NE(exports[0].second.find("私は[地名 1]の会社で[PERSON 1]さんと"), std::string::npos) << exports[0].second;
}

} // namespace
} // namespace vellacord
