#pragma once
// Description files of a Whisper-style tokenizer for tests: the GPT-2 byte-level BPE that
// scripts/setup leaves in .deps/tokenizers/gpt2, with Whisper's special tokens generated from id
// 50257 on, laid out as in the multilingual vocabulary: "<|endoftext|>" 50257,
// "<|startoftranscript|>" 50258, the language tokens from 50259, then "<|translate|>",
// "<|transcribe|>", "<|startoflm|>", "<|startofprev|>", "<|nospeech|>", "<|notimestamps|>" and
// the time tokens "<|0.00|>", "<|0.02|>" …

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

struct WhisperTokenizerOptions {
    /// The language codes, in id order; the default is the 99 of the multilingual vocabulary.
    std::vector<std::string> languages = whisperLanguageCodes();
    /// Time tokens from "<|0.00|>" in steps of 0.02 s; 1501 reach "<|30.00|>".
    int timestampCount = 1501;
    /// Leave "<|nospeech|>" out (its id stays free), as older vocabularies do.
    bool withoutNoSpeech = false;
    /// "tokenizer_class" of tokenizer_config.json; empty leaves the member out.
    std::string tokenizerClass = "WhisperTokenizer";
    /// "model_type" of config.json; empty writes no config.json.
    std::string modelType = "whisper";

    static std::vector<std::string> whisperLanguageCodes();
};

/// Writes "tokenizer.json", "tokenizer_config.json" and (with a model type) "config.json" into
/// `folder` (created when missing).
void writeWhisperTokenizerFiles(const std::filesystem::path& folder, const WhisperTokenizerOptions& options = {});

/// The id of the first special token ("<|endoftext|>").
constexpr std::int64_t whisperSpecialTokenBegin = 50257;

} // namespace testsupport
