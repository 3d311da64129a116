#pragma once
// The drop ring's two user choices: whether it is on, and which key held during a drag of files
// summons it. Kept in a settings store under "<prefix>.enabled" (Bool, true when missing or not a
// Bool) and "<prefix>.modifier" ("control", "option" or "shift"; "option" otherwise). Every change
// is announced (`changed`) and written at once. Main thread only.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QObject>

namespace platform {
class UserDefaults;
}

namespace cursorring {

class RingSettings : public QObject {
    Q_OBJECT
public:
    enum class Modifier { control, option, shift };

    static constexpr Modifier defaultModifier = Modifier::option;
    /// control, option, shift.
    static const std::vector<Modifier>& allModifiers();
    static std::string_view rawValue(Modifier modifier);
    static std::optional<Modifier> modifierFromRawValue(std::string_view raw);
    /// The keyboard modifier tested: Ctrl, Alt ("Option" is Alt here), Shift.
    static Qt::KeyboardModifier flags(Modifier modifier);
    /// "⌃", "⌥", "⇧".
    static std::string_view symbol(Modifier modifier);

    RingSettings(platform::UserDefaults& defaults, std::string prefix, QObject* parent = nullptr);

    bool isEnabled() const { return isEnabled_; }
    void setEnabled(bool value);
    Modifier modifier() const { return modifier_; }
    void setModifier(Modifier value);
    /// True when the chosen modifier is among `modifiers` (others held as well do not matter).
    bool isHeld(Qt::KeyboardModifiers modifiers) const;

    const std::string& prefix() const { return prefix_; }

Q_SIGNALS:
    void changed();

private:
    platform::UserDefaults& defaults_;
    std::string prefix_;
    bool isEnabled_ = true;
    Modifier modifier_ = defaultModifier;
};

} // namespace cursorring
