/*
 * Reads the lexicon file under a lock, strips tokens the caller does not allow and publishes the
 * two resulting maps as shared read-only objects. A load builds both maps aside and swaps them in
 * only at the end, so readers see either the old pair or the new one. Replacing a map leaves
 * copies already handed out by lexicons() untouched.
 */
#include "Halvenmoor/TTS/Kokoro/LexiconAssetCache.hpp"

#include "Halvenmoor/Shared/AppLogger.hpp"
#include "Halvenmoor/TTS/Kokoro/KokoroAneConstants.hpp"
#include "Halvenmoor/TTS/Shared/TtsTypes.hpp"
#include "Platform/Foundation/FileIO.hpp"

namespace halvenmoor {
namespace {

const AppLogger& lexiconCacheLogger() {
    static const AppLogger logger("LexiconAssetCache");
    return logger;
}

// Takes the map by value so that it can be edited in place and then moved behind a const pointer,
// after which nobody changes it.
std::shared_ptr<const LexiconTokenMap> filteredLexicon(LexiconTokenMap map, const std::set<std::string, std::less<>>& allowed) {
    for (auto& [word, tokens] : map)
        std::erase_if(tokens, [&](const std::string& token) { return !allowed.contains(token); });
    return std::make_shared<const LexiconTokenMap>(std::move(map));
}

} // namespace

LexiconAssetCache::CachePayload LexiconAssetCache::CachePayload::decode(std::string_view json) {
    auto payload = KokoroAneLexicon::Payload::decode(json, false);
    if (!payload.caseSensitive) throw LexiconDecodingError("the key \"caseSensitive\" is missing");
    return {std::move(payload.lower), std::move(*payload.caseSensitive)};
}

std::string LexiconAssetCache::CachePayload::encode() const {
    return KokoroAneLexicon::Payload{lower, caseSensitive, std::nullopt}.encode();
}

// Starting with empty maps instead of null pointers lets ensureLoaded and callers of lexicons()
// dereference them before any load.
LexiconAssetCache::LexiconAssetCache()
    : wordToPhonemes_(std::make_shared<const LexiconTokenMap>()),
      caseSensitiveWordToPhonemes_(std::make_shared<const LexiconTokenMap>()) {}

void LexiconAssetCache::ensureLoaded(const std::filesystem::path& kokoroDirectory,
                                     const std::set<std::string, std::less<>>& allowedTokens) {
    std::lock_guard lock(mutex_);
    // The arguments are not compared with those of the earlier load, so a different token set has
    // no effect once this returns early. The lock is held through the whole read, so threads
    // arriving together wait and then find the work done.
    if (isLoaded_ && !caseSensitiveWordToPhonemes_->empty()) return;
    const auto file = kokoroDirectory / KokoroAneConstants::englishLexiconCacheFile;
    std::error_code error;
    if (!std::filesystem::exists(file, error))
        throw TTSError::processingFailed("Missing lexicon cache (expected " +
                                         std::string(KokoroAneConstants::englishLexiconCacheFile) + ")");
    try {
        auto payload = CachePayload::decode(platform::readFileContents(file));
        auto lower = filteredLexicon(std::move(payload.lower), allowedTokens);
        auto caseSensitive = filteredLexicon(std::move(payload.caseSensitive), allowedTokens);
        if (lower->empty())
            throw TTSError::processingFailed(std::string(KokoroAneConstants::englishLexiconCacheFile) +
                                             " had no entries within the allowed token set");
        // Nothing above this point touches the members, and the steps that can reject the file
        // have all passed.
        wordToPhonemes_ = std::move(lower);
        caseSensitiveWordToPhonemes_ = std::move(caseSensitive);
        isLoaded_ = true;
        lexiconCacheLogger().info("Loaded lexicon cache: " + std::to_string(wordToPhonemes_->size()) + " entries");
    } catch (const TTSError&) {
        // Caught ahead of the general handler so that this error keeps its own message and the
        // current maps stay in place.
        throw;
    } catch (const std::exception& failure) {
        wordToPhonemes_ = std::make_shared<const LexiconTokenMap>();
        caseSensitiveWordToPhonemes_ = std::make_shared<const LexiconTokenMap>();
        isLoaded_ = false;
        throw TTSError::processingFailed(std::string("Failed to load lexicon cache: ") + failure.what());
    }
}

LexiconAssetCache::Lexicons LexiconAssetCache::lexicons() const {
    std::lock_guard lock(mutex_);
    // Both pointers are copied under one lock, so they come from the same load.
    return {wordToPhonemes_, caseSensitiveWordToPhonemes_};
}

bool LexiconAssetCache::isLoaded() const {
    std::lock_guard lock(mutex_);
    // This can be true while the case-sensitive map is empty; ensureLoaded then still reads the
    // file again.
    return isLoaded_;
}

} // namespace halvenmoor
