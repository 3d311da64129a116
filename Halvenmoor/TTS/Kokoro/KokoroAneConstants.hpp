#pragma once
// The Kokoro engine's fixed numbers, front-end asset names, voices and language variants.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Halvenmoor/ModelHub/RawValue.hpp"
#include "Halvenmoor/ModelHub/Repo.hpp"

namespace halvenmoor {

namespace KokoroAneConstants {

inline constexpr int sampleRate = 24000;
inline constexpr std::int32_t bosTokenId = 0;
inline constexpr std::int32_t eosTokenId = 0;
/// 510 phoneme ids plus the two boundary ids.
inline constexpr int maxInputTokens = 512;
/// Phoneme symbols (Unicode scalars) one pass accepts.
inline constexpr int maxPhonemeLength = 510;
inline constexpr int voicePackRows = 510;
inline constexpr int voicePackCols = 256;
inline constexpr int maxAcousticFrames = 2000;
inline constexpr float defaultSpeed = 1.0f;

inline constexpr std::string_view defaultVoice = "af_heart";
inline constexpr std::string_view defaultVoiceMandarin = "zf_001";
inline constexpr std::string_view defaultVoiceJapanese = "jf_alpha";
/// The first of spanishVoices.
inline constexpr std::string_view defaultVoiceSpanish = "ef_dora";
inline constexpr std::string_view defaultVoiceFrench = "ff_siwis";

/// 54 voices, sorted.
const std::vector<std::string>& englishVoices();
/// Three voices of other prefixes, then "zf_"/"zm_" 001 to 100 by number (103 voices).
const std::vector<std::string>& mandarinVoices();
const std::vector<std::string>& japaneseVoices();
/// The Spanish default voice, then two "em_" voices.
const std::vector<std::string>& spanishVoices();
const std::vector<std::string>& frenchVoices();

inline constexpr std::string_view g2pRemoteRepo = "Dravenholt/kokoro-82m-coreml";
inline constexpr std::string_view g2pSubdir = "g2p";
inline constexpr std::string_view g2pRemoteSubdir = "ANE-zh/assets";
inline constexpr std::string_view g2pPinyinSingleFile = "pinyin_single.bin";
inline constexpr std::string_view g2pPinyinSingleRemoteFile = "pinyin_single.bin";
inline constexpr std::string_view g2pPinyinPhrasesFile = "pinyin_phrases.bin";
inline constexpr std::string_view g2pPinyinPhrasesRemoteFile = "pinyin_phrases.bin";
inline constexpr std::string_view jiebaHmmStartFile = "jieba_hmm_start.bin";
inline constexpr std::string_view jiebaHmmStartRemoteFile = "jieba_hmm_start.bin";
inline constexpr std::string_view jiebaHmmTransFile = "jieba_hmm_trans.bin";
inline constexpr std::string_view jiebaHmmTransRemoteFile = "jieba_hmm_trans.bin";
inline constexpr std::string_view jiebaHmmEmitFile = "jieba_hmm_emit.bin";
inline constexpr std::string_view jiebaHmmEmitRemoteFile = "jieba_hmm_emit.bin";
inline constexpr std::string_view g2pwSubdir = "g2pw";
inline constexpr std::string_view g2pwRemoteSubdir = "ANE-zh/g2pw";
inline constexpr std::string_view g2pwModelBundle = "g2pw.mlmodelc";
inline constexpr std::string_view g2pwVocabFile = "vocab.txt";
inline constexpr std::string_view g2pwVocabRemoteFile = "vocab.txt";
inline constexpr std::string_view g2pwPolyphonicCharsFile = "POLYPHONIC_CHARS.txt";
inline constexpr std::string_view g2pwPolyphonicCharsRemoteFile = "POLYPHONIC_CHARS.txt";
inline constexpr std::string_view japaneseG2PRemoteSubdir = "ANE-ja/assets";
inline constexpr std::string_view japaneseSystemDictionaryFile = "sys.dic";
inline constexpr std::string_view japaneseUnknownDictionaryFile = "unk.dic";
inline constexpr std::string_view japaneseCharCategoryFile = "char.bin";
inline constexpr std::string_view japaneseConnectionMatrixFile = "matrix.bin";
inline constexpr std::string_view japaneseWordListFile = "ja_words.txt";
inline constexpr std::string_view japaneseG2PFiles[] = {japaneseSystemDictionaryFile, japaneseUnknownDictionaryFile,
                                                        japaneseCharCategoryFile, japaneseConnectionMatrixFile,
                                                        japaneseWordListFile};
inline constexpr std::string_view englishLexiconCacheFile = "us_lexicon_cache.json";
inline constexpr std::string_view frenchLexiconCacheFile = "fr_lexicon_cache.json";
inline constexpr std::string_view spanishLexiconCacheFile = "es_lexicon_cache.json";

} // namespace KokoroAneConstants

/// The language variants: which repository folder each loads, where its voices lie, its
/// default voice and its voice list.
enum class KokoroAneVariant { english, mandarin, japanese, spanish, french };

/// "english", "mandarin", "japanese", "spanish", "french".
std::string_view rawValue(KokoroAneVariant variant);
std::optional<KokoroAneVariant> caseForRawValue(std::type_identity<KokoroAneVariant>, std::string_view text);
template <> std::span<const KokoroAneVariant> allCases<KokoroAneVariant>();

/// kokoroAne for English, Spanish and French; kokoroAneZh and kokoroAneJa for the others.
Repo repo(KokoroAneVariant variant);
/// Mandarin and Japanese keep their voice packs in a "voices" sub-folder.
bool useVoicesSubdir(KokoroAneVariant variant);
std::string_view defaultVoice(KokoroAneVariant variant);
const std::vector<std::string>& knownVoices(KokoroAneVariant variant);

} // namespace halvenmoor
