#pragma once
// Finds dates, street addresses, links and phone numbers in text, with UTF-16 ranges. E-mail
// addresses are links whose URL has the "mailto" scheme. Phone numbers are recognised by
// libphonenumber; the other types by our own rules. A detector is immutable once made and may be
// used from several threads at once.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Text/Utf16Text.hpp"

namespace platform {

enum class DataDetectorType { date, address, link, phoneNumber };

struct DataDetectorResult {
    DataDetectorType type = DataDetectorType::link;
    Utf16Range range;
    /// Links: the URL ("mailto:" and the address for an e-mail address; "http://" is put before a
    /// bare host name).
    std::optional<std::string> url;
    /// Phone numbers: the number as written.
    std::optional<std::string> phoneNumber;

    bool operator==(const DataDetectorResult&) const = default;
};

class DataDetector {
public:
    /// A detector of the given types. Phone numbers without a country code are read as numbers of
    /// `defaultRegion` (a two-letter region code) or, when it is empty, of the region of the
    /// user's locale (LC_ALL, LC_MESSAGES or LANG), else "US"; numbers written as in the other
    /// main English-speaking regions are found as well.
    explicit DataDetector(std::vector<DataDetectorType> types, std::string defaultRegion = {});
    ~DataDetector();
    DataDetector(const DataDetector&) = delete;
    DataDetector& operator=(const DataDetector&) = delete;

    const std::string& defaultRegion() const { return defaultRegion_; }

    /// The results in the text, in order, never overlapping: where two candidates overlap the one
    /// that starts first wins, then the longer one.
    std::vector<DataDetectorResult> matches(const Utf16Text& text) const;
    std::vector<DataDetectorResult> matches(std::string_view utf8) const;
    /// The same results, with every rule read over the whole text: slower, the plain reading the
    /// faster one is checked against.
    std::vector<DataDetectorResult> matchesReadingWholeText(const Utf16Text& text) const;

private:
    enum class Reading { aroundTriggers, wholeText };
    std::vector<DataDetectorResult> detect(const Utf16Text& text, Reading reading) const;
    struct Rules;
    std::vector<DataDetectorType> types_;
    std::string defaultRegion_;
    std::unique_ptr<const Rules> rules_;
};

} // namespace platform
