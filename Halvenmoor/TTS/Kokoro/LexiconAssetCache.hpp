#pragma once
// The English lexicon "us_lexicon_cache.json", read once per cache with every entry's tokens
// reduced to those the caller's vocabulary can encode. Calls run one at a time; the first load
// that succeeds stays for the cache's life.

#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

#include "Halvenmoor/TTS/Kokoro/KokoroAneLexicon.hpp"

namespace halvenmoor {

class LexiconAssetCache {
public:
    /// The English file's content: both keys are required.
    struct CachePayload {
        LexiconTokenMap lower;
        LexiconTokenMap caseSensitive;

        /// Throws LexiconDecodingError, or the JSON parser's error.
        static CachePayload decode(std::string_view json);
        std::string encode() const;
    };

    /// The two word maps, shared with whoever holds them (never changed once published).
    struct Lexicons {
        std::shared_ptr<const LexiconTokenMap> word;
        std::shared_ptr<const LexiconTokenMap> caseSensitive;
    };

    LexiconAssetCache();

    /// Loads "us_lexicon_cache.json" from `kokoroDirectory`, keeping only the tokens in
    /// `allowedTokens`, unless a load with case-sensitive entries is in place. Throws TTSError
    /// (processingFailed): "Missing lexicon cache (expected us_lexicon_cache.json)" and "…had no
    /// entries within the allowed token set" leave the state as it was; "Failed to load lexicon
    /// cache: <reason>" (unreadable, malformed) empties both maps.
    void ensureLoaded(const std::filesystem::path& kokoroDirectory, const std::set<std::string, std::less<>>& allowedTokens);

    /// Both maps, empty before a successful load.
    Lexicons lexicons() const;
    bool isLoaded() const;

private:
    mutable std::mutex mutex_;
    std::shared_ptr<const LexiconTokenMap> wordToPhonemes_;
    std::shared_ptr<const LexiconTokenMap> caseSensitiveWordToPhonemes_;
    bool isLoaded_ = false;
};

} // namespace halvenmoor
