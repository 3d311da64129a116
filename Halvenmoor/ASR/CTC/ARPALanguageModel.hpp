#pragma once
// A word bigram language model read from an ARPA back-off file: unigrams and bigrams with their
// back-off weights, in natural logarithms (the file's base-10 values times ln 10). Higher orders
// are read past. Loaded once, then only read.

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>

namespace halvenmoor {

class ARPAError : public std::runtime_error {
public:
    enum class Kind { cannotOpen };
    Kind kind() const { return Kind::cannotOpen; }
    const std::string& path() const { return path_; }
    /// "Cannot open ARPA file: " + path.
    static ARPAError cannotOpen(std::string path);

private:
    explicit ARPAError(std::string path);
    std::string path_;
};

struct ARPALanguageModel {
    struct Entry {
        float logProb = 0;
        float backoff = 0;
        bool operator==(const Entry&) const = default;
    };

    static constexpr float log10ToNat = 2.3025851f;
    /// The score of a word without a unigram entry.
    static constexpr float unkLogProb = -23.026f;

    std::unordered_map<std::string, Entry> unigrams;
    /// Previous word → word → entry.
    std::unordered_map<std::string, std::unordered_map<std::string, Entry>> bigrams;

    /// Reads the file in 64 KiB chunks. Throws ARPAError when it cannot be opened; malformed lines
    /// are skipped with a warning, and a line that is not UTF-8 ends the load with a warning
    /// naming its line number.
    static ARPALanguageModel load(const std::filesystem::path& file);

    /// The bigram's own score when there is one, else the previous word's back-off (0 without
    /// one) plus the word's unigram score.
    float score(std::string_view word, const std::optional<std::string>& prev) const;

    bool operator==(const ARPALanguageModel&) const = default;
};

} // namespace halvenmoor
