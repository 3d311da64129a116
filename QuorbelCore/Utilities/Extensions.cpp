/*
 * Holds separate helpers for splitting text, formatting numbers, completing paths and describing
 * the host. The largest, lastNaturalBoundary, looks for a prefix to cut at, trying sentence ends,
 * then clause marks, then the last space, and takes the first one that encodes to enough tokens;
 * the character tests at the top serve it. The ProcessInfo getters all go through stringFromSysctl
 * and keep their answer for the rest of the run.
 */
#include "QuorbelCore/Utilities/Extensions.hpp"

#include <fnmatch.h>
#include <unistd.h>

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "Platform/NaturalLanguage/SentenceSegments.hpp"
#include "Platform/System/HostInfo.hpp"
#include "Platform/Text/UnicodeText.hpp"
#include "Platform/Text/Utf16Text.hpp"

namespace quorbel {
namespace {

bool isSentenceEnder(char32_t s) {
    return s == U'.' || s == U'!' || s == U'?' || s == U'\u2026' || s == U'\u3002' || s == U'\uFF01' || s == U'\uFF1F';
}

bool isClauseMark(char32_t s) { return s == U',' || s == U';' || s == U':' || s == U'-' || s == U'\u2013'; }

bool isClosingMark(char32_t s) {
    return s == U'"' || s == U'\'' || s == U'\u201D' || s == U'\u2019' || s == U')' || s == U']' || s == U'}' ||
           s == U'\u00BB' || s == U'\u300D';
}

bool isLineBreak(char32_t s) { return (s >= 0x0A && s <= 0x0D) || s == 0x85 || s == 0x2028 || s == 0x2029; }

// One user-perceived character tested by its first scalar.
char32_t firstOf(std::string_view character) { return platform::firstScalar(character).value_or(0); }
// Comparing the whole character means that a mark carrying a combining scalar does not count as
// that mark.
bool isSingleScalar(std::string_view character, char32_t scalar) {
    std::string wanted;
    platform::appendUtf8(wanted, scalar);
    return character == wanted;
}
bool isWhitespace(std::string_view character) { return platform::isWhitespaceCharacter(character); }
bool isClosing(std::string_view character) {
    return isClosingMark(firstOf(character)) &&
           isSingleScalar(character, firstOf(character));
}

// Whether the text's last sentence is finished: a line break among its trailing white space and
// closing marks, or a sentence ender as its last other character.
bool lastSentenceIsComplete(std::string_view sentence) {
    // Walks back from the end. In 'He left.") ' it passes the space, the bracket and the quote,
    // then finds the full stop and answers true; 'He left' gives false.
    const auto characters = platform::characters(sentence);
    std::size_t index = characters.size();
    while (index > 0 && (isWhitespace(characters[index - 1]) || isClosing(characters[index - 1]))) {
        if (isLineBreak(firstOf(characters[index - 1]))) return true;
        --index;
    }
    if (index == 0) return false;
    const auto last = characters[index - 1];
    return isSentenceEnder(firstOf(last)) && isSingleScalar(last, firstOf(last));
}

std::string formatNumber(int value) { return value > 0 ? std::to_string(value) : std::string(); }

} // namespace

// With flags 0 a star also matches slashes, so "*.json" accepts "a/b.json". Order and duplicates
// of the names are kept.
std::vector<std::string> matching(const std::vector<std::string>& names, const std::string& glob) {
    std::vector<std::string> result;
    for (const auto& name : names)
        if (fnmatch(glob.c_str(), name.c_str(), 0) == 0) result.push_back(name);
    return result;
}

std::string trimmingFromEnd(std::string_view text, std::string_view character, std::int64_t upto) {
    std::string result(text);
    for (std::int64_t removed = 0; removed < upto && !result.empty(); ++removed) {
        // Split again in each round, because the views point into the result that was just
        // shortened. Removing "." from "a..." with a limit of 2 leaves "a.".
        const auto characters = platform::characters(result);
        if (characters.back() != character) break;
        result.resize(result.size() - characters.back().size());
    }
    return result;
}

std::optional<std::string> lastNaturalBoundary(std::string_view text, std::size_t minTokenCount,
                                               const std::function<std::vector<std::int64_t>(const std::string&)>& encode) {
    // Tokens are counted on the trimmed candidate, while the caller receives it untrimmed. Each
    // candidate tried costs one encode call.
    const auto accepted = [&](std::string_view candidate) {
        return encode(platform::trimmingWhitespaceAndNewlines(candidate)).size() >= minTokenCount;
    };

    // 1. Sentence ends, from the last sentence to the first.
    const platform::Utf16Text utf16(text);
    const auto sentences = platform::sentenceSegments(utf16);
    for (std::size_t i = sentences.size(); i-- > 0;) {
        const auto& sentence = sentences[i];
        // Only the last segment can be cut off in mid-sentence, so only it has to prove that it is
        // finished.
        if (i + 1 == sentences.size() && !lastSentenceIsComplete(utf16.substring(sentence))) continue;
        const std::string candidate(text.substr(0, utf16.utf8Offset(sentence.end())));
        if (accepted(candidate)) return candidate;
    }

    // 2. Clause marks followed by white space or standing at the very end.
    const auto characters = platform::characters(text);
    for (std::size_t i = characters.size(); i-- > 0;) {
        const auto character = characters[i];
        if (!isClauseMark(firstOf(character)) || !isSingleScalar(character, firstOf(character))) continue;
        // This keeps marks inside a word or number, as in "1,000" or "well-known", from becoming a
        // cut.
        if (i + 1 < characters.size() && !isWhitespace(characters[i + 1])) continue;
        // The character is a view into the text, so the pointer difference is its byte offset. In
        // "yes, no" the comma is at 3, the end is 4 and the candidate is "yes,".
        const auto end = static_cast<std::size_t>(character.data() - text.data()) + character.size();
        const std::string candidate(text.substr(0, end));
        if (accepted(candidate)) return candidate;
    }

    // 3. Before the last space.
    if (const auto space = text.rfind(' '); space != std::string_view::npos) {
        const std::string candidate(text.substr(0, space));
        if (accepted(candidate)) return candidate;
    }
    return std::nullopt;
}

std::string formatFixed(double value, int precision, int width) {
    std::string text;
    if (std::isnan(value)) {
        text = std::signbit(value) ? "-nan" : "nan";
    } else if (std::isinf(value)) {
        text = value < 0 ? "-inf" : "inf";
    } else {
        // The largest double has 309 digits before the point, so with sign and point 89 places
        // remain for decimals.
        std::array<char, 400> buffer{};
        const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed, precision);
        text.assign(buffer.data(), result.ptr);
    }
    // Pads on the left and never cuts: 3.14159 with precision 2 and width 6 becomes two spaces and
    // "3.14".
    if (width > 0 && text.size() < static_cast<std::size_t>(width)) text.insert(0, static_cast<std::size_t>(width) - text.size(), ' ');
    return text;
}

// Halves go away from zero: 0.125 to 2 places becomes 12.5, then 13, then 0.13. Negative places
// round to tens, hundreds and so on.
float rounded(float value, std::int64_t places) {
    const float multiplier = std::pow(10.0f, static_cast<float>(places));
    return std::round(value * multiplier) / multiplier;
}

std::string resolveAbsolutePath(const std::string& path) {
    std::string expanded = path;
    // Only "~" alone or before a slash means the home folder; "~name" is treated as an ordinary
    // relative path.
    if (!expanded.empty() && expanded[0] == '~' && (expanded.size() == 1 || expanded[1] == '/')) {
        const char* home = std::getenv("HOME");
        expanded = std::string(home ? home : "") + expanded.substr(1);
    }
    if (!expanded.empty() && expanded[0] == '/') return expanded;
    // The path is joined but not normalized, so ".." parts and symbolic links stay, and nothing
    // has to exist there.
    return (std::filesystem::current_path() / expanded).string();
}

// An unknown name gives an empty string, as does a core or thread count that is not positive.
std::string ProcessInfo::stringFromSysctl(std::string_view name) {
    if (name == "hw.model") return platform::hardwareModel();
    const auto facts = platform::processorFacts();
    if (name == "machdep.cpu.brand_string") return facts.brandString;
    if (name == "machdep.cpu.vendor") return facts.vendor;
    if (name == "machdep.cpu.family") return facts.family;
    if (name == "machdep.cpu.core_count") return formatNumber(facts.cores);
    if (name == "machdep.cpu.thread_count") return formatNumber(facts.threads);
    return {};
}

const std::string& ProcessInfo::processor() {
    // A local static is initialized once, even when several threads call at the same time, so the
    // returned reference stays valid and its text does not change.
    static const std::string value = stringFromSysctl("machdep.cpu.brand_string");
    return value;
}
const std::string& ProcessInfo::cores() {
    static const std::string value = stringFromSysctl("machdep.cpu.core_count");
    return value;
}
const std::string& ProcessInfo::threads() {
    static const std::string value = stringFromSysctl("machdep.cpu.thread_count");
    return value;
}
const std::string& ProcessInfo::vendor() {
    static const std::string value = stringFromSysctl("machdep.cpu.vendor");
    return value;
}
const std::string& ProcessInfo::family() {
    static const std::string value = stringFromSysctl("machdep.cpu.family");
    return value;
}
// Unlike the other getters, this one is answered before the processor facts are gathered.
const std::string& ProcessInfo::hwModel() {
    static const std::string value = stringFromSysctl("hw.model");
    return value;
}

} // namespace quorbel
