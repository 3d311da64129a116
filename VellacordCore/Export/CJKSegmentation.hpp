#pragma once
// Re-cuts runs of Chinese and Japanese words into dictionary words before caption cues are
// built: recognisers often return whole phrases or single characters as words. Each new word is
// timed from the characters it covers; bracketed tags stay whole and punctuation stays with the
// word it belongs to. Words without CJK characters (Korean among them) pass untouched.

#include <vector>

#include "VellacordCore/Transcript/Transcript.hpp"

namespace vellacord {

/// Replaces every run of consecutive CJK words of one speaker, no more than `maxGap` seconds
/// apart, by its dictionary words.
std::vector<Segment> segmentCJKRuns(std::vector<Segment> words, bool japaneseLocale, double maxGap);

/// Joins a bracketed tag split over up to five words of one speaker ("[人物" "1]") into one word
/// when some of its words hold a CJK character.
std::vector<Segment> rejoinBracketTags(const std::vector<Segment>& words);

/// The dictionary words of one run, timed by their characters; the run unchanged when the
/// tokenizer finds no word in it.
std::vector<Segment> tokenizeCJKRun(const std::vector<Segment>& run, bool japaneseLocale);

} // namespace vellacord
