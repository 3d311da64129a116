/*
 * Derives a Whisper-style tokenizer from the GPT-2 one in the dependency folder and writes it out
 * as JSON files. The base description is loaded, its end-of-text token is taken out, and an
 * ordered list of special tokens is appended with consecutive ids. The order of that list alone
 * fixes the ids, so inserting a token shifts those behind it. The GPT-2 file has to be in place
 * before the call.
 */
#include "TestSupport/Tokenizers/WhisperTokenizerFiles.hpp"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "TestSupport/ProjectPaths.hpp"

namespace testsupport {
namespace {

nlohmann::json readWhisperBaseJson(const std::filesystem::path& path) {
    std::ifstream stream(path, std::ios::binary);
    if (!stream) throw std::runtime_error("missing " + path.string() + " (run scripts/setup)");
    return nlohmann::json::parse(stream);
}

void writeWhisperJson(const std::filesystem::path& path, const nlohmann::json& value) {
    std::ofstream stream(path, std::ios::binary | std::ios::trunc);
    stream << value.dump();
    if (!stream) throw std::runtime_error("cannot write " + path.string());
}

} // namespace

std::vector<std::string> WhisperTokenizerOptions::whisperLanguageCodes() {
    return {"en", "zh", "de", "es", "ru", "ko", "fr", "ja", "pt", "tr", "pl", "ca", "nl", "ar", "sv", "it", "id",
            "hi", "fi", "vi", "he", "uk", "el", "ms", "cs", "ro", "da", "hu", "ta", "no", "th", "ur", "hr", "bg",
            "lt", "la", "mi", "ml", "cy", "sk", "te", "fa", "lv", "bn", "sr", "az", "sl", "kn", "et", "mk", "br",
            "eu", "is", "hy", "ne", "mn", "bs", "kk", "sq", "sw", "gl", "mr", "pa", "si", "km", "sn", "yo", "so",
            "af", "oc", "ka", "be", "tg", "sd", "gu", "am", "yi", "lo", "uz", "fo", "ht", "ps", "tk", "nn", "mt",
            "sa", "lb", "my", "bo", "tl", "mg", "as", "tt", "haw", "ln", "ha", "ba", "jw", "su"};
}

void writeWhisperTokenizerFiles(const std::filesystem::path& folder, const WhisperTokenizerOptions& options) {
    const auto gpt2 = depsDirectory() / "tokenizers" / "gpt2";
    // Parsed anew on each call, so the edits below change only this copy and not the shared base
    // file.
    nlohmann::json description = readWhisperBaseJson(gpt2 / "tokenizer.json");
    // GPT-2 keeps "<|endoftext|>" at 50256; here it moves to the head of the specials.
    description["model"]["vocab"].erase("<|endoftext|>");

    // With the 99 default languages, "<|translate|>" gets 50358, "<|nospeech|>" 50362,
    // "<|notimestamps|>" 50363 and "<|0.00|>" 50364.
    std::vector<std::string> specials = {"<|endoftext|>", "<|startoftranscript|>"};
    for (const auto& code : options.languages) specials.push_back("<|" + code + "|>");
    for (const char* name : {"<|translate|>", "<|transcribe|>", "<|startoflm|>", "<|startofprev|>", "<|nospeech|>", "<|notimestamps|>"})
        specials.emplace_back(name);
    for (int index = 0; index < options.timestampCount; ++index) {
        char text[32];
        // Two decimals keep the names uniform: index 1 gives "<|0.02|>" and index 1500
        // "<|30.00|>".
        std::snprintf(text, sizeof text, "<|%.2f|>", index * 0.02);
        specials.emplace_back(text);
    }
    nlohmann::json added = nlohmann::json::array();
    std::int64_t id = whisperSpecialTokenBegin;
    for (const auto& special : specials) {
        // The id advances before the skip below, so leaving out "<|nospeech|>" makes a gap and
        // "<|notimestamps|>" keeps its number.
        const std::int64_t current = id++;
        if (options.withoutNoSpeech && special == "<|nospeech|>") continue;
        added.push_back({{"id", current}, {"content", special}, {"single_word", false}, {"lstrip", false},
                         {"rstrip", false}, {"normalized", false}, {"special", true}});
        // The token is entered in the model's vocabulary as well as in the added tokens, under the
        // same id in both.
        description["model"]["vocab"][special] = current;
    }
    description["added_tokens"] = added;

    nlohmann::json config = {{"bos_token", "<|endoftext|>"}, {"eos_token", "<|endoftext|>"},
                             {"unk_token", "<|endoftext|>"}, {"clean_up_tokenization_spaces", true}};
    if (!options.tokenizerClass.empty()) config["tokenizer_class"] = options.tokenizerClass;

    // Has to come first, as opening an output stream does not create missing folders.
    std::filesystem::create_directories(folder);
    writeWhisperJson(folder / "tokenizer.json", description);
    writeWhisperJson(folder / "tokenizer_config.json", config);
    // `id` is now one past the last token, 51865 with the defaults, so vocab_size also covers the
    // gap of a skipped token.
    if (!options.modelType.empty())
        writeWhisperJson(folder / "config.json", {{"model_type", options.modelType}, {"vocab_size", id}});
}

} // namespace testsupport
