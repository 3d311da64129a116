#pragma once
// Small additions the Whisper library and the hub client use: glob matching of names, batching
// and duplicate removal for lists, trimming and natural boundaries of text, decimal rounding,
// absolute paths, and the machine's description under the kernel's value names.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace quorbel {

/// The names that the glob pattern matches as a whole, in list order ("*" also matches "/" and a
/// leading "."; letter case counts).
std::vector<std::string> matching(const std::vector<std::string>& names, const std::string& glob);

/// Consecutive chunks of `size` elements, the last one shorter; a size below 1 counts as 1.
template <class Element>
std::vector<std::vector<Element>> batched(const std::vector<Element>& elements, std::size_t size) {
    if (size < 1) size = 1;
    std::vector<std::vector<Element>> chunks;
    for (std::size_t start = 0; start < elements.size(); start += size) {
        const std::size_t end = std::min(elements.size(), start + size);
        chunks.emplace_back(elements.begin() + static_cast<std::ptrdiff_t>(start), elements.begin() + static_cast<std::ptrdiff_t>(end));
    }
    return chunks;
}

/// The list without repeats, each element where it first occurs.
template <class Element>
std::vector<Element> orderedSet(const std::vector<Element>& elements) {
    std::unordered_set<Element> seen;
    std::vector<Element> result;
    for (const auto& element : elements)
        if (seen.insert(element).second) result.push_back(element);
    return result;
}

/// The text with at most `upto` copies of `character` (one user-perceived character) removed
/// from its end.
std::string trimmingFromEnd(std::string_view text, std::string_view character, std::int64_t upto);

/// The longest leading part of the text that ends at a natural boundary (a sentence end, else a
/// clause mark, else before the last space) and whose trimmed form still encodes to at least
/// `minTokenCount` tokens; none when no candidate qualifies.
std::optional<std::string> lastNaturalBoundary(std::string_view text, std::size_t minTokenCount,
                                               const std::function<std::vector<std::int64_t>(const std::string&)>& encode);

/// The value rounded to `places` decimal places (negative: to tens, hundreds …), halves away
/// from zero, in 32-bit arithmetic.
float rounded(float value, std::int64_t places);

/// `value` in fixed notation with `precision` decimals, right-aligned in `width` characters, the
/// same in every locale (as printf's "%*.*f" writes it in the C locale; "inf", "nan").
std::string formatFixed(double value, int precision, int width = 0);

/// A leading "~" expanded to the home folder; a relative path placed below the current folder.
std::string resolveAbsolutePath(const std::string& path);

/// The machine's description, read once and kept.
struct ProcessInfo {
    /// The value of a kernel name: "machdep.cpu.brand_string", "machdep.cpu.vendor",
    /// "machdep.cpu.family", "machdep.cpu.core_count", "machdep.cpu.thread_count", "hw.model";
    /// an empty text for any other name or a value the system does not give.
    static std::string stringFromSysctl(std::string_view name);
    static const std::string& processor();
    static const std::string& cores();
    static const std::string& threads();
    static const std::string& vendor();
    static const std::string& family();
    static const std::string& hwModel();
};

} // namespace quorbel
