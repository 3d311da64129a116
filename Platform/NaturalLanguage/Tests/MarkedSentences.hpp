#pragma once
// Interview sentences with their names marked by hand ("[P Anna] moved to [L Leeds]"), and the
// word-by-word score of a tagger's names against the marks. Shared by the quality tests and the
// benchmark, which scores another tagger the same way.

#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "Platform/NaturalLanguage/NLTagger.hpp"

namespace nltest {

struct MarkedSentence {
    std::string text;
    std::string group;  // the "#=" heading the sentence stands under, if any
    // Byte ranges of the marked name words with their tags.
    std::vector<std::pair<std::pair<std::size_t, std::size_t>, platform::NLTag>> names;
};

/// The sentences of a fixture file: one a line, "#" lines are comments and "#= heading" opens a
/// group; "[P …]", "[L …]" and "[O …]" mark personal, place and organisation names.
inline std::vector<MarkedSentence> readMarkedSentences(const std::string& path) {
    std::ifstream in(path);
    std::vector<MarkedSentence> sentences;
    std::string line;
    std::string group;
    while (std::getline(in, line)) {
        if (line.starts_with("#= ")) group = line.substr(3);
        if (line.empty() || line[0] == '#') continue;
        MarkedSentence sentence;
        sentence.group = group;
        for (std::size_t i = 0; i < line.size();) {
            if (line[i] == '[' && i + 2 < line.size() && line[i + 2] == ' ') {
                const char type = line[i + 1];
                const auto close = line.find(']', i);
                const std::string name = line.substr(i + 3, close - i - 3);
                const platform::NLTag tag = type == 'P'   ? platform::NLTag::personalName
                                            : type == 'L' ? platform::NLTag::placeName
                                                          : platform::NLTag::organizationName;
                sentence.names.push_back({{sentence.text.size(), name.size()}, tag});
                sentence.text += name;
                i = close + 1;
            } else {
                sentence.text.push_back(line[i++]);
            }
        }
        sentences.push_back(std::move(sentence));
    }
    return sentences;
}

struct NameCounts {
    int truePositives = 0;
    int falsePositives = 0;
    int falseNegatives = 0;
    double precision() const {
        return truePositives + falsePositives == 0 ? 1.0 : double(truePositives) / (truePositives + falsePositives);
    }
    double recall() const {
        return truePositives + falseNegatives == 0 ? 1.0 : double(truePositives) / (truePositives + falseNegatives);
    }
};

struct NameScores {
    std::size_t sentences = 0;
    std::map<platform::NLTag, NameCounts> byType;
    NameCounts anyName;  // a name word tagged as some name, whatever its type
    // Per "#=" group: name words of the right type, and how many sentences without a name got one.
    std::map<std::string, NameCounts> byGroup;
    std::map<std::string, int> changedWithoutNames;
    int changedSentencesWithoutNames = 0;

    /// Adds the tags a tagger gave the words of `sentence` (word tokens of `text`, the sentence's
    /// text); `mistake` is called with each word tagged wrongly, its tag and the expected one.
    template <class Mistake>
    void add(const MarkedSentence& sentence, const platform::Utf16Text& text,
             const std::vector<platform::NLTaggedToken>& words, Mistake mistake) {
        using platform::NLTag;
        bool changed = false;
        auto& group = byGroup[sentence.group];
        for (const auto& word : words) {
            const std::size_t start = text.utf8Offset(word.range.location);
            NLTag expected = NLTag::otherWord;
            for (const auto& [range, tag] : sentence.names) {
                if (start >= range.first && start < range.first + range.second) expected = tag;
            }
            const NLTag got = word.tag;
            if (expected == got) {
                if (got != NLTag::otherWord) ++byType[got].truePositives;
            } else {
                if (got != NLTag::otherWord) ++byType[got].falsePositives;
                if (expected != NLTag::otherWord) ++byType[expected].falseNegatives;
                mistake(word, got, expected);
            }
            const bool isName = expected != NLTag::otherWord;
            const bool taggedName = got != NLTag::otherWord;
            if (isName && taggedName) ++anyName.truePositives;
            if (!isName && taggedName) ++anyName.falsePositives;
            if (isName && !taggedName) ++anyName.falseNegatives;
            if (got == expected && isName) ++group.truePositives;
            if (got != expected && taggedName) ++group.falsePositives;
            if (got != expected && isName) ++group.falseNegatives;
            changed = changed || taggedName;
        }
        if (sentence.names.empty() && changed) {
            ++changedSentencesWithoutNames;
            ++changedWithoutNames[sentence.group];
        }
    }
    void add(const MarkedSentence& sentence, const platform::Utf16Text& text,
             const std::vector<platform::NLTaggedToken>& words) {
        add(sentence, text, words, [](const auto&, auto, auto) {});
    }

    /// Precision and recall per name type, and the groups when there are several.
    void print(bool withGroups) {
        using platform::NLTag;
        const auto report = [](const char* label, const NameCounts& c) {
            std::printf("  %-14s precision %.3f recall %.3f (%d right, %d wrongly tagged, %d missed)\n", label,
                        c.precision(), c.recall(), c.truePositives, c.falsePositives, c.falseNegatives);
        };
        report("personal", byType[NLTag::personalName]);
        report("place", byType[NLTag::placeName]);
        report("organisation", byType[NLTag::organizationName]);
        report("any name", anyName);
        std::printf("  %d sentences without a name had a word tagged as one\n", changedSentencesWithoutNames);
        if (withGroups && byGroup.size() > 1) {
            for (const auto& [name, counts] : byGroup) {
                std::printf("    %-90s %3d right, %3d wrongly tagged, %3d missed, %2d sentences without a name changed\n",
                            name.c_str(), counts.truePositives, counts.falsePositives, counts.falseNegatives,
                            changedWithoutNames[name]);
            }
        }
    }
};

} // namespace nltest
