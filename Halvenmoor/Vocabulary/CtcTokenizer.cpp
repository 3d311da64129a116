/*
 * Wraps a BpeTokenizer for the CTC model and turns each loading failure into an Error with its own
 * kind. A tokenizer exists only through load, which checks for the file first; the encode methods
 * then differ in whether they ask for the word-boundary marker.
 */
#include "Halvenmoor/Vocabulary/CtcTokenizer.hpp"

#include "Halvenmoor/ModelHub/MLModelConfigurationUtils.hpp"

namespace halvenmoor {

CtcTokenizer::Error CtcTokenizer::Error::tokenizerNotFound(const std::filesystem::path& folder) {
    return {Kind::tokenizerNotFound, "tokenizer.json not found at " + folder.string()};
}
CtcTokenizer::Error CtcTokenizer::Error::missingFile(const std::string& name, const std::filesystem::path& folder) {
    return {Kind::missingFile, "Missing required file '" + name + "' in " + folder.string()};
}
CtcTokenizer::Error CtcTokenizer::Error::initializationFailed(const std::exception& underlying) {
    return {Kind::initializationFailed, std::string("Failed to initialize HuggingFace tokenizer: ") + underlying.what()};
}
CtcTokenizer::Error CtcTokenizer::Error::applicationSupportNotFound() {
    return {Kind::applicationSupportNotFound, "Application Support directory not found"};
}

// Whatever goes wrong in finding the directory is reported as applicationSupportNotFound; the
// original message is dropped.
std::filesystem::path CtcTokenizer::defaultModelDirectory() {
    try {
        return MLModelConfigurationUtils::defaultModelsDirectory(Repo::parakeetCtc110m);
    } catch (const std::exception&) {
        throw Error::applicationSupportNotFound();
    }
}

// Takes the 110M variant's folder; for another variant the folder must be passed.
std::shared_ptr<const CtcTokenizer> CtcTokenizer::load() { return load(defaultModelDirectory()); }

std::shared_ptr<const CtcTokenizer> CtcTokenizer::load(const std::filesystem::path& folder) {
    std::error_code error;
    if (!std::filesystem::exists(folder / "tokenizer.json", error)) throw Error::tokenizerNotFound(folder);
    try {
        // The constructor is private, so std::make_shared could not call it.
        return std::shared_ptr<const CtcTokenizer>(new CtcTokenizer(BpeTokenizer::load(folder)));
    } catch (const std::exception& failure) {
        throw Error::initializationFailed(failure);
    }
}

std::vector<std::int64_t> CtcTokenizer::encode(std::string_view text) const {
    return bpeTokenizer_->encode(text, false, true);
}

std::vector<std::int64_t> CtcTokenizer::encodeWithoutBoundary(std::string_view text) const {
    return bpeTokenizer_->encode(text, false, false);
}

std::vector<std::vector<std::int64_t>> CtcTokenizer::encodeVariants(std::string_view text) const {
    auto marked = encode(text);
    auto plain = encodeWithoutBoundary(text);
    // Text that encodes the same both ways yields one variant, which spares callers a duplicate.
    if (marked == plain) return {std::move(marked)};
    return {std::move(marked), std::move(plain)};
}

} // namespace halvenmoor
