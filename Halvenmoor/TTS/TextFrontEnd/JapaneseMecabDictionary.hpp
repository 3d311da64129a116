#pragma once
// A compiled MeCab dictionary (format version 102) of the Japanese front end: the system and
// unknown-word lexicons (double-array keys, token records, feature texts), the character
// categories and the connection-cost matrix. Every file is checked when it is loaded and every
// lookup stays inside the file, so a truncated or damaged download gives KokoroAneError
// (modelNotLoaded), never a read outside the data. Immutable after loading.

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace halvenmoor {

class JapaneseMecabDictionary {
public:
    struct Entry {
        std::int64_t byteLength = 0;
        std::int64_t leftID = 0;
        std::int64_t rightID = 0;
        std::int64_t cost = 0;
        std::int64_t featureOffset = 0;
        bool operator==(const Entry&) const = default;
    };

    class Lexicon {
    public:
        /// Reads and checks "sys.dic" or "unk.dic". Throws KokoroAneError (modelNotLoaded), or the
        /// platform's read error.
        explicit Lexicon(const std::filesystem::path& url);
        /// Entries of every key that is a prefix of `bytes` from `from`: shorter keys first.
        std::vector<Entry> lookup(std::string_view bytes, std::size_t from) const;
        /// Entries of the key equal to the whole of `bytes`.
        std::vector<Entry> exactLookup(std::string_view bytes) const;
        /// The first three comma-separated feature fields ("*" reads as empty).
        std::array<std::string, 3> features(std::int64_t offset) const;

        std::uint32_t leftSize() const { return leftSize_; }
        std::uint32_t rightSize() const { return rightSize_; }

    private:
        std::string data_;
        std::size_t dartsOffset_ = 72;
        std::size_t dartsUnits_ = 0;
        std::size_t tokensOffset_ = 0;
        std::size_t tokenCount_ = 0;
        std::size_t featuresOffset_ = 0;
        std::size_t featuresLength_ = 0;
        std::uint32_t leftSize_ = 0;
        std::uint32_t rightSize_ = 0;
    };

    /// Loads "sys.dic", "unk.dic", "char.bin" and "matrix.bin" from the folder.
    explicit JapaneseMecabDictionary(const std::filesystem::path& directory);

    const Lexicon& system() const { return system_; }
    const Lexicon& unknown() const { return unknown_; }
    const std::vector<std::string>& categoryNames() const { return categoryNames_; }
    /// The character information word of a code point (U+FFFF and above use U+0000's).
    std::uint32_t characterInfo(char32_t codePoint) const;
    /// The cost between an earlier word's right context and a later word's left context; nothing
    /// (0) when either id is outside the matrix.
    std::int64_t connectionCost(std::int64_t rightID, std::int64_t leftID) const;
    std::uint32_t leftSize() const { return leftSize_; }
    std::uint32_t rightSize() const { return rightSize_; }

private:
    Lexicon system_;
    Lexicon unknown_;
    std::string charData_;
    std::vector<std::string> categoryNames_;
    std::size_t charMapOffset_ = 0;
    std::string matrix_;
    std::uint32_t leftSize_ = 0;
    std::uint32_t rightSize_ = 0;
};

/// Checks one cached file of the Japanese front-end asset folder by its name; throws
/// KokoroAneError (modelNotLoaded) when it is damaged, or the platform's read error.
void validateJapaneseG2PAsset(std::string_view name, const std::filesystem::path& url);

} // namespace halvenmoor
