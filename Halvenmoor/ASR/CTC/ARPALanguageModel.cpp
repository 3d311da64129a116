/*
 * Turns an ARPA text file into the model's two hash maps and scores words against them. Loading
 * pulls trimmed lines from a chunked reader, remembers the section header seen last and files each
 * tab-separated entry under it. Probabilities and back-offs become natural logarithms at that
 * point, so scoring is only lookups and one addition. The reader reports the end of the file and
 * an undecodable line in the same way, so the loader has to ask it afterwards which of the two
 * ended the loop.
 */
#include "Halvenmoor/ASR/CTC/ARPALanguageModel.hpp"

#include <cstdio>
#include <memory>
#include <vector>

#include "Halvenmoor/Shared/AppLogger.hpp"
#include "Halvenmoor/Shared/NumberParsing.hpp"
#include "Platform/Text/UnicodeText.hpp"

namespace halvenmoor {
namespace {

const AppLogger& arpaLogger() {
    static const AppLogger logger("ARPALanguageModel");
    return logger;
}

/// Lines of a file read in chunks; a line that is not UTF-8 ends the input.
class ARPALineReader {
public:
    static constexpr std::size_t chunkSize = 65536;

    static std::unique_ptr<ARPALineReader> open(const std::filesystem::path& file) {
        std::FILE* handle = std::fopen(file.c_str(), "rb");
        if (handle == nullptr) return nullptr;
        return std::unique_ptr<ARPALineReader>(new ARPALineReader(handle));
    }
    ~ARPALineReader() { std::fclose(fileHandle_); }
    ARPALineReader(const ARPALineReader&) = delete;
    ARPALineReader& operator=(const ARPALineReader&) = delete;

    /// The next line, trimmed; none at the end or at a line that is not UTF-8 (then
    /// `stoppedAtInvalidText` is set).
    std::optional<std::string> readLine() {
        while (true) {
            // `scanned_` marks how much of the buffer is known to hold no newline, so a line
            // spanning several chunks is not searched from its start after each read. It goes back
            // to 0 whenever a line is taken out, because what remains has not been searched yet.
            const auto newline = buffer_.find('\n', scanned_);
            if (newline != std::string::npos) {
                std::string line = buffer_.substr(0, newline);
                buffer_.erase(0, newline + 1);
                scanned_ = 0;
                return decoded(line);
            }
            scanned_ = buffer_.size();
            // A last line without a newline is still delivered. The swap empties the buffer, so
            // the call after it returns none.
            if (eof_) {
                if (buffer_.empty()) return std::nullopt;
                std::string line;
                line.swap(buffer_);
                scanned_ = 0;
                return decoded(line);
            }
            std::vector<char> chunk(chunkSize);
            const auto count = std::fread(chunk.data(), 1, chunk.size(), fileHandle_);
            if (count == 0)
                eof_ = true;
            else
                buffer_.append(chunk.data(), count);
        }
    }

    bool stoppedAtInvalidText() const { return invalid_; }
    std::size_t lineNumber() const { return lineNumber_; }

private:
    explicit ARPALineReader(std::FILE* handle) : fileHandle_(handle) {}

    std::optional<std::string> decoded(const std::string& line) {
        // Counted before the check, so that `lineNumber()` names the offending line itself.
        // Checking whole lines rather than chunks matters too: a multi-byte character cut by a
        // chunk boundary is complete again here.
        ++lineNumber_;
        if (!platform::isWellFormedUtf8(line)) {
            invalid_ = true;
            return std::nullopt;
        }
        return platform::trimmingWhitespaceAndNewlines(line);
    }

    std::FILE* fileHandle_;
    std::string buffer_;
    std::size_t scanned_ = 0;
    bool eof_ = false;
    bool invalid_ = false;
    std::size_t lineNumber_ = 0;
};

// The fields are views into `line` and must not outlive it. Empty fields are kept and n tabs give
// n + 1 fields, so the result has at least one element and `fields[0]` exists even for a line
// without tabs.
std::vector<std::string_view> splitAtTabs(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    while (true) {
        const auto tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
        if (tab == std::string_view::npos) return fields;
        start = tab + 1;
    }
}

// A missing or unreadable back-off counts as 0, the logarithm of 1, which leaves a score
// unchanged. A field "-0.30103" becomes -0.30103 × 2.3025851 ≈ -0.6931, which is ln 0.5.
float backoffField(const std::vector<std::string_view>& fields, std::size_t index) {
    if (fields.size() <= index) return 0;
    return parseCLocaleFloat(fields[index]).value_or(0.0f) * ARPALanguageModel::log10ToNat;
}

} // namespace

// The base class is initialised before `path_`, so the message is built before `path` is moved
// from.
ARPAError::ARPAError(std::string path) : std::runtime_error("Cannot open ARPA file: " + path), path_(std::move(path)) {}

ARPAError ARPAError::cannotOpen(std::string path) { return ARPAError(std::move(path)); }

ARPALanguageModel ARPALanguageModel::load(const std::filesystem::path& file) {
    auto reader = ARPALineReader::open(file);
    if (!reader) throw ARPAError::cannotOpen(file.string());
    ARPALanguageModel model;
    std::string section;
    while (const auto line = reader->readLine()) {
        if (line->empty() || line->starts_with("\\data\\")) continue;
        // Has to come before the general header test: this line starts with a backslash too and
        // would otherwise just become the current section, with reading going on past it.
        if (*line == "\\end\\") return model;
        if (line->front() == '\\') {
            section = *line;
            continue;
        }
        // The count lines do not start with a number and would each draw a malformed-line warning
        // below.
        if (line->starts_with("ngram ")) continue;
        const auto fields = splitAtTabs(*line);
        const auto probability = parseCLocaleFloat(fields[0]);
        if (!probability) {
            arpaLogger().warning("Skipping malformed ARPA line: " + *line);
            continue;
        }
        const float logProb = *probability * log10ToNat;
        if (section == "\\1-grams:" && fields.size() >= 2) {
            model.unigrams[std::string(fields[1])] = {logProb, backoffField(fields, 2)};
        } else if (section == "\\2-grams:" && fields.size() >= 3) {
            model.bigrams[std::string(fields[1])][std::string(fields[2])] = {logProb, backoffField(fields, 3)};
        }
    }
    if (reader->stoppedAtInvalidText())
        arpaLogger().warning("ARPA line " + std::to_string(reader->lineNumber()) + " of " + file.string() +
                             " is not valid UTF-8; the model keeps only the lines before it");
    return model;
}

// With a back-off of -0.6931 for `prev` and a unigram score of -2.3026 for `word`, a pair without
// a bigram scores -2.9957. A `prev` that has no unigram entry adds nothing, and a `word` without
// one contributes `unkLogProb`.
float ARPALanguageModel::score(std::string_view word, const std::optional<std::string>& prev) const {
    const std::string key(word);
    if (prev) {
        if (const auto outer = bigrams.find(*prev); outer != bigrams.end())
            if (const auto inner = outer->second.find(key); inner != outer->second.end()) return inner->second.logProb;
    }
    float backoff = 0;
    if (prev)
        if (const auto entry = unigrams.find(*prev); entry != unigrams.end()) backoff = entry->second.backoff;
    const auto unigram = unigrams.find(key);
    return backoff + (unigram == unigrams.end() ? unkLogProb : unigram->second.logProb);
}

} // namespace halvenmoor
