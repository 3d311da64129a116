#pragma once
// The word lists behind the name tagger: personal names, countries, regions and towns, languages
// and peoples, the common English words that tell an ordinary word from a name, and how often
// spoken English uses each word and in which spelling. Loaded once per process from the files
// scripts/setup fetched (.deps/wordlists) and from Debian's iso-codes and wamerican.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Text/UnicodeText.hpp"  // lowercased

namespace platform {

class NLTaggerError : public std::runtime_error {
public:
    enum class Kind { wordListMissing, wordListUnreadable };

    static NLTaggerError wordListMissing(const std::filesystem::path& path);
    static NLTaggerError wordListUnreadable(const std::filesystem::path& path);

    Kind kind() const { return kind_; }
    const std::filesystem::path& path() const { return path_; }

private:
    NLTaggerError(Kind kind, std::filesystem::path path, const std::string& message);
    Kind kind_;
    std::filesystem::path path_;
};

/// Where the word lists are.
struct NameGazetteerSources {
    /// humannames.txt, people-names.txt, cities.pbf and spoken-words.json (words of film and TV
    /// subtitles with their counts, each in its most frequent spelling).
    std::filesystem::path wordLists;
    /// iso_3166-1.json, iso_3166-2.json and iso_639-2.json.
    std::filesystem::path isoCodes;
    /// One word a line; lower-case entries are common words, capitalised ones proper nouns.
    std::vector<std::filesystem::path> englishWords;

    /// VELLACORD_DEPS_DIR (else an installed program's share/vellacord, else the source tree's
    /// .deps) + "/wordlists",
    /// /usr/share/iso-codes/json, and /usr/share/dict/american-english and british-english.
    static NameGazetteerSources standard();
};

class NameGazetteer {
public:
    enum Flag : std::uint16_t {
        personName = 1 << 0,       // in one of the personal-name lists
        curatedPersonName = 1 << 1, // in the smaller, reviewed list
        country = 1 << 2,
        region = 1 << 3,
        town = 1 << 4,
        commonWord = 1 << 5,       // an English word in lower case
        properNoun = 1 << 6,       // an English dictionary entry in capitals
        people = 1 << 7,           // a language, a people or a nationality ("Pashto", "Somalis")
        spokenCapitalised = 1 << 8, // mostly written with a capital in transcribed speech ("Grace")
        wideRegion = 1 << 9,       // as wide as a country: a large country's state or province, a continent
        // A wide region of a great federation whose namesake towns of any size all lie in other
        // countries ("Tellowa" the state beside a Tellowa abroad): said alone, the state is meant.
        wideRegionNamedAbroad = 1 << 10,
        // The English dictionary writes the word all in capitals ("NASA", "OSHA"): a body, a
        // scheme or a thing known by its letters.
        capitalLetters = 1 << 11,
    };
    struct Entry {
        std::uint16_t flags = 0;
        /// The largest population among towns of this name.
        std::uint32_t population = 0;
        /// How often the word occurs in the spoken-word counts (about 51 million words).
        std::uint32_t spokenCount = 0;
        bool has(Flag flag) const { return (flags & flag) != 0; }
    };

    /// Loads every list; throws NLTaggerError naming the first list that is missing or unreadable.
    static std::shared_ptr<const NameGazetteer> load(const NameGazetteerSources& sources);
    /// The lists of NameGazetteerSources::standard(), loaded on first success and kept.
    static std::shared_ptr<const NameGazetteer> shared();

    /// The entry of a word or a phrase (words joined by single spaces), looked up in lower case.
    const Entry* find(std::string_view text) const;
    /// The same for a key already in lower case, without making a copy.
    const Entry* findLowercased(std::string_view key) const;
    /// The most words a place name of the lists has.
    std::size_t longestPhrase() const { return longestPhrase_; }
    std::size_t size() const { return count_; }

private:
    // One open-addressing table (linear probing) over one block of key text: some 370,000 words
    // and phrases are looked up by every document the tagger reads, and loaded at every start,
    // so each lookup costs one or two cache lines and the whole costs a handful of allocations.
    struct Slot {
        std::uint32_t hash = 0;
        std::uint32_t keyOffset = 0;
        std::uint32_t keyLength = 0;  // 0: the slot is free
        Entry entry;
    };

    NameGazetteer();
    void add(std::string_view text, std::uint16_t flags, std::uint32_t population = 0);
    /// The entry of a lower-case key, made empty when the lists did not hold it yet.
    Entry& entryFor(std::string_view key);
    /// The entry of a lower-case key the lists hold, to be completed while loading; none otherwise.
    Entry* existingEntry(std::string_view key);
    static std::uint64_t hashOf(std::string_view key);
    /// The slot that holds `key`, or the free slot where it would go.
    std::size_t slotIndex(std::string_view key, std::uint64_t hash) const;
    void grow();

    std::string keys_;
    std::vector<Slot> slots_;
    std::size_t count_ = 0;
    Entry discarded_;
    std::size_t longestPhrase_ = 1;
};

} // namespace platform
