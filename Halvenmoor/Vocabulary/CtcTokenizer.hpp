#pragma once
// Vocabulary terms, aliases and transcript phrases as token ids of the CTC keyword model, with
// or without the leading word-boundary marker; knows where the model's tokenizer lies.

#include <cstdint>
#include <exception>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "Halvenmoor/Vocabulary/BpeTokenizer.hpp"

namespace halvenmoor {

class CtcTokenizer {
public:
    class Error : public std::runtime_error {
    public:
        enum class Kind { tokenizerNotFound, missingFile, initializationFailed, applicationSupportNotFound };
        Kind kind() const { return kind_; }

        static Error tokenizerNotFound(const std::filesystem::path& folder);
        static Error missingFile(const std::string& name, const std::filesystem::path& folder);
        static Error initializationFailed(const std::exception& underlying);
        static Error applicationSupportNotFound();

    private:
        Error(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
        Kind kind_;
    };

    /// (Application Support)/Halvenmoor/Models/parakeet-ctc-110m-coreml.
    static std::filesystem::path defaultModelDirectory();
    static std::shared_ptr<const CtcTokenizer> load();
    /// Throws tokenizerNotFound (naming the folder) or initializationFailed around any error of
    /// reading the tokenizer.
    static std::shared_ptr<const CtcTokenizer> load(const std::filesystem::path& folder);

    /// With the leading word-boundary marker: the form of a term at a word start.
    std::vector<std::int64_t> encode(std::string_view text) const;
    /// Without it: a piece that continues a word.
    std::vector<std::int64_t> encodeWithoutBoundary(std::string_view text) const;
    /// Both encodings, the marked one first; one when they are equal.
    std::vector<std::vector<std::int64_t>> encodeVariants(std::string_view text) const;

    const BpeTokenizer& bpeTokenizer() const { return *bpeTokenizer_; }

private:
    explicit CtcTokenizer(std::shared_ptr<const BpeTokenizer> tokenizer) : bpeTokenizer_(std::move(tokenizer)) {}
    std::shared_ptr<const BpeTokenizer> bpeTokenizer_;
};

} // namespace halvenmoor
