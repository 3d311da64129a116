#pragma once
// The personal dictionary as the file-transcription road uses it: the entries read from the
// dictation library, the written forms handed to the engines as recognition hints, and the
// replacement of heard words in a finished transcript's timed words.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "VellacordCore/Dictation/DictationLibrary.hpp"
#include "VellacordCore/Dictation/DictationStore.hpp"
#include "VellacordCore/Transcript/Transcript.hpp"

namespace vellacord {

struct Vocabulary {
    /// The library's dictionary in stored order; empty when the store has no readable library.
    static std::vector<DictionaryEntry> current(const DictationStore& store);
    /// Each entry's replacement trimmed of white space and newlines, empty and repeated ones
    /// (canonically equivalent ones) left out, in entry order.
    static std::vector<std::string> hints(const std::vector<DictionaryEntry>& entries);
    /// The hints joined with ", ", stopping before the first that would make the prompt longer
    /// than `maxCharacters` characters (later, shorter hints are not tried); none when that
    /// leaves nothing.
    static std::optional<std::string> whisperPrompt(const std::vector<std::string>& hints, std::size_t maxCharacters);
    /// Runs of words whose cores (edge punctuation and symbols aside) equal an entry's heard words
    /// under case folding, all of one speaker, become one word with the entry's replacement: the
    /// first word's times, leading punctuation and speaker, the last word's end and trailing
    /// punctuation. Longer entries win, then earlier ones; replaced words are not matched again.
    static std::vector<Segment> applyReplacements(const std::vector<DictionaryEntry>& entries,
                                                  const std::vector<Segment>& words);
};

} // namespace vellacord
