/*
 * Loads the ring's two choices from the settings store once, in the constructor, and afterwards
 * answers from its own fields. The setters update the field, announce the change and then write
 * the store. One table ties the modifiers to their stored names and serves both directions.
 */
#include "CursorRing/RingSettings.hpp"

#include <array>
#include <utility>

#include <nlohmann/json.hpp>

#include "Platform/Foundation/UserDefaults.hpp"

namespace cursorring {
namespace {

// A new modifier needs an entry here, in allModifiers and in the switches of flags and symbol.
constexpr std::array<std::pair<RingSettings::Modifier, std::string_view>, 3> ringModifierRawValues = {{
    {RingSettings::Modifier::control, "control"},
    {RingSettings::Modifier::option, "option"},
    {RingSettings::Modifier::shift, "shift"},
}};

} // namespace

const std::vector<RingSettings::Modifier>& RingSettings::allModifiers() {
    static const std::vector<Modifier> all{Modifier::control, Modifier::option, Modifier::shift};
    return all;
}

std::string_view RingSettings::rawValue(Modifier modifier) {
    for (const auto& [value, raw] : ringModifierRawValues)
        if (value == modifier) return raw;
    return {};
}

std::optional<RingSettings::Modifier> RingSettings::modifierFromRawValue(std::string_view raw) {
    for (const auto& [value, text] : ringModifierRawValues)
        if (text == raw) return value;
    return std::nullopt;
}

Qt::KeyboardModifier RingSettings::flags(Modifier modifier) {
    switch (modifier) {
    case Modifier::control: return Qt::ControlModifier;
    case Modifier::option: return Qt::AltModifier;
    case Modifier::shift: return Qt::ShiftModifier;
    }
    return Qt::AltModifier;
}

std::string_view RingSettings::symbol(Modifier modifier) {
    switch (modifier) {
    case Modifier::control: return "⌃";
    case Modifier::option: return "⌥";
    case Modifier::shift: return "⇧";
    }
    return {};
}

// The store is kept by reference and must outlive this object.
RingSettings::RingSettings(platform::UserDefaults& defaults, std::string prefix, QObject* parent)
    : QObject(parent), defaults_(defaults), prefix_(std::move(prefix)) {
    const auto enabled = defaults_.objectForKey(prefix_ + ".enabled");
    // Off only when a Bool false is stored; the string "false" still means on.
    isEnabled_ = !(enabled && enabled->is_boolean()) || enabled->get<bool>();
    const auto stored = defaults_.objectForKey(prefix_ + ".modifier");
    // An unknown name gives the default; a missing or non-string value leaves the field's initial
    // value, which is the same.
    if (stored && stored->is_string())
        modifier_ = modifierFromRawValue(stored->get<std::string>()).value_or(defaultModifier);
}

void RingSettings::setEnabled(bool value) {
    // The field is set before the signal, so directly connected slots read the new value here,
    // while the store is written only after they return. Setting an equal value announces and
    // writes too.
    isEnabled_ = value;
    Q_EMIT changed();
    defaults_.set(prefix_ + ".enabled", value);
}

void RingSettings::setModifier(Modifier value) {
    modifier_ = value;
    Q_EMIT changed();
    defaults_.set(prefix_ + ".modifier", rawValue(value));
}

bool RingSettings::isHeld(Qt::KeyboardModifiers modifiers) const { return modifiers.testFlag(flags(modifier_)); }

} // namespace cursorring
