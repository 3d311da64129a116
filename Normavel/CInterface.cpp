// The exported C entry points: they check and convert the C strings, run one operation, and make
// sure nothing thrown inside ever unwinds into the caller.

#include "Normavel/Normavel.h"

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "Normavel/CBoundary.hpp"
#include "Normavel/Cascades.hpp"
#include "Normavel/custom_rules/CustomRules.hpp"
#include "Normavel/fst/Languages.hpp"
#include "Platform/Text/UnicodeText.hpp"

namespace {

constexpr std::uint32_t default_max_span = 16;

// The argument as text, or absent when it is null or not valid UTF-8.
std::optional<std::string_view> argument(const char* text) {
    // This test must come first, because building a string_view from a pointer reads up to the
    // terminating zero. The view returned points into the caller's memory and copies nothing.
    if (text == nullptr) return std::nullopt;
    const std::string_view view(text);
    if (!platform::isWellFormedUtf8(view)) return std::nullopt;
    return view;
}

// Copies the result into memory from malloc, which nemo_free_string gives back with free. A result
// with a zero byte inside gives null, since a C caller would see it cut short there. "abc" takes
// four bytes, the last for the terminator.
char* owned(const std::string& result) {
    if (result.find('\0') != std::string::npos) return nullptr;
    auto* buffer = static_cast<char*>(std::malloc(result.size() + 1));
    if (buffer == nullptr) std::abort();
    std::memcpy(buffer, result.data(), result.size());
    buffer[result.size()] = '\0';
    return buffer;
}

template <class Operation>
char* string_entry(const char* text, Operation&& operation) noexcept {
    // The return type is spelled out because the two returns differ in type, nullptr and char*,
    // and could not be deduced together.
    return normavel::run_at_boundary([&]() -> char* {
        const auto input = argument(text);
        if (!input) return nullptr;
        return owned(operation(*input));
    });
}

} // namespace

extern "C" {

char* nemo_normalize(const char* text) {
    return string_entry(text, [](std::string_view input) { return normavel::itn_normalize(input); });
}

char* nemo_normalize_sentence(const char* text) {
    return string_entry(text, [](std::string_view input) {
        return normavel::itn_normalize_sentence(input, default_max_span, false, false);
    });
}

char* nemo_normalize_sentence_with_options(const char* text, bool aviation_numbers, uint32_t max_span,
                                           bool keep_second_word) {
    // A max_span of 0 stands for the default, 16, so a caller need not know that number.
    const std::uint32_t span = max_span == 0 ? default_max_span : max_span;
    return string_entry(text, [&](std::string_view input) {
        return normavel::itn_normalize_sentence(input, span, aviation_numbers, keep_second_word);
    });
}

char* nemo_tn_normalize(const char* text) {
    return string_entry(text, [](std::string_view input) { return normavel::tn_normalize(input); });
}

char* nemo_tn_normalize_sentence(const char* text) {
    return string_entry(text, [](std::string_view input) {
        return normavel::tn_normalize_sentence_with_max_span(input, default_max_span);
    });
}

char* nemo_tn_fst(const char* text, const char* language) {
    return normavel::run_at_boundary([&]() -> char* {
        const auto input = argument(text);
        const auto code = argument(language);
        // Null covers three cases here: unusable text, an unusable language code, and no reading
        // for that language.
        if (!input || !code) return nullptr;
        const auto spoken = normavel::fst::normalize_language(*code, *input);
        return spoken ? owned(*spoken) : nullptr;
    });
}

void nemo_add_rule(const char* spoken, const char* written) {
    normavel::run_at_boundary([&] {
        const auto key = argument(spoken);
        const auto value = argument(written);
        // The function has no result, so a rule with a null or badly encoded side is dropped
        // without notice to the caller.
        if (key && value) normavel::custom_rules::add_rule(*key, *value);
    });
}

bool nemo_remove_rule(const char* spoken) {
    return normavel::run_at_boundary([&] {
        const auto key = argument(spoken);
        return key ? normavel::custom_rules::remove_rule(*key) : false;
    });
}

void nemo_clear_rules(void) {
    normavel::run_at_boundary([] { normavel::custom_rules::clear_rules(); });
}

uint32_t nemo_rule_count(void) {
    // The count is capped before it is narrowed. Without the cap, 4294967296 rules would be
    // reported as 0.
    return normavel::run_at_boundary([] { const std::size_t count = normavel::custom_rules::rule_count();
        return static_cast<uint32_t>(count > UINT32_MAX ? UINT32_MAX : count); });
}

void nemo_free_string(char* text) {
    // free accepts null, but the write below does not. That write is valid for any string made by
    // owned, since even an empty one has its terminator byte.
    if (text == nullptr) return;
    text[0] = '\0';
    std::free(text);
}

// This is a string literal, not malloc memory, so it must not be passed to nemo_free_string.
const char* nemo_version(void) { return "0.3.0"; }

} // extern "C"
