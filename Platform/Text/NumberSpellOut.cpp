#include "Platform/Text/NumberSpellOut.hpp"

#include <unicode/locid.h>
#include <unicode/rbnf.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <stdexcept>

namespace platform {

struct SpellOutFormatter::Impl {
    std::unique_ptr<icu::RuleBasedNumberFormat> formatter;
};

SpellOutFormatter::SpellOutFormatter(std::string_view locale) : impl_(std::make_unique<Impl>()) {
    UErrorCode status = U_ZERO_ERROR;
    const std::string name(locale);
    impl_->formatter = std::make_unique<icu::RuleBasedNumberFormat>(icu::URBNF_SPELLOUT, icu::Locale(name.c_str()), status);
    if (U_FAILURE(status)) throw std::runtime_error("no spell-out rules for locale " + name);
}

SpellOutFormatter::SpellOutFormatter(SpellOutFormatter&&) noexcept = default;
SpellOutFormatter& SpellOutFormatter::operator=(SpellOutFormatter&&) noexcept = default;
SpellOutFormatter::~SpellOutFormatter() = default;

std::optional<std::string> SpellOutFormatter::format(std::int64_t value, std::string_view ruleSet) const {
    icu::UnicodeString words;
    if (ruleSet.empty()) {
        impl_->formatter->format(static_cast<int64_t>(value), words);
    } else {
        UErrorCode status = U_ZERO_ERROR;
        icu::FieldPosition position;
        impl_->formatter->format(static_cast<int64_t>(value),
                                 icu::UnicodeString::fromUTF8(icu::StringPiece(ruleSet.data(), static_cast<int32_t>(ruleSet.size()))),
                                 words, position, status);
        if (U_FAILURE(status)) return std::nullopt;
    }
    if (words.isEmpty()) return std::nullopt;
    std::string out;
    words.toUTF8String(out);
    return out;
}

bool isNumericScalar(char32_t scalar) {
    return u_getIntPropertyValue(static_cast<UChar32>(scalar), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

} // namespace platform
