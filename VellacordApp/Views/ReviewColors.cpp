/*
 * Turns identifier kinds, speakers and style roles into concrete colors for the review views, and
 * kinds into label text. styleColor() builds on kindColor() and adds an opacity, while
 * speakerColor() builds on the wrapping speaker palette. Kinds and speakers without a color of
 * their own fall back to the secondary color.
 */
#include "VellacordApp/Views/ReviewColors.hpp"

#include "VellacordApp/Shell/Symbols.hpp"
#include "VellacordCore/Review/ReviewPresentation.hpp"

namespace vellacord::app {

// The switch has no default, so a compiler can warn when a new kind is added without a color. A
// value that matches no case falls through to the secondary color below.
QColor kindColor(IdentifierKind kind) {
    switch (kind) {
    case IdentifierKind::person: return QColor(0xff, 0x95, 0x00);
    case IdentifierKind::place: return QColor(0x30, 0xb0, 0xc7);
    case IdentifierKind::organization: return QColor(0x58, 0x56, 0xd6);
    case IdentifierKind::email:
    case IdentifierKind::link: return QColor(0x00, 0x7a, 0xff);
    case IdentifierKind::phone: return QColor(0x28, 0xcd, 0x41);
    case IdentifierKind::address: return QColor(0xa2, 0x84, 0x5e);
    case IdentifierKind::date: return QColor(0x8e, 0x8e, 0x93);
    case IdentifierKind::idNumber: return QColor(0xff, 0x3b, 0x30);
    case IdentifierKind::dateOfBirth: return QColor(0xff, 0x2d, 0x55);
    }
    return namedColor(NamedColor::secondary);
}

QString kindLabelText(IdentifierKind kind) {
    const auto label = presentation::kindLabel(kind);
    // The label is passed with its size, so it need not end in a zero byte.
    return QString::fromUtf8(label.data(), static_cast<qsizetype>(label.size()));
}

QColor speakerPaletteColor(std::size_t index) {
    static const QColor palette[presentation::speakerPaletteSize] = {
        QColor::fromRgbF(0.36f, 0.24f, 0.56f), QColor::fromRgbF(0.12f, 0.44f, 0.36f),
        QColor::fromRgbF(0.60f, 0.29f, 0.12f), QColor::fromRgbF(0.14f, 0.35f, 0.55f)};
    // The remainder keeps any index inside the array, so colors repeat once the palette is used
    // up: with a size of 4, index 5 gives entry 1.
    return palette[index % presentation::speakerPaletteSize];
}

QColor speakerColor(const std::optional<std::string>& speaker, const std::vector<std::string>& speakers) {
    // Tests whether an index exists, not its value, so index 0 still gets the first palette color.
    if (const auto index = presentation::speakerPaletteIndex(speaker, speakers)) return speakerPaletteColor(*index);
    return namedColor(NamedColor::secondary);
}

QColor styleColor(const StyleColor& color) {
    QColor result;
    switch (color.role) {
    case StyleColor::Role::kind: result = kindColor(color.kind); break;
    case StyleColor::Role::secondary: result = namedColor(NamedColor::secondary); break;
    case StyleColor::Role::accent: result = namedColor(NamedColor::brandAccent); break;
    // Shares the color of the person kind, so changing that one changes this role too.
    case StyleColor::Role::orange: result = kindColor(IdentifierKind::person); break;
    case StyleColor::Role::yellow: result = QColor(0xff, 0xcc, 0x00); break;
    }
    // Multiplies instead of overwriting, so transparency already in the base color is kept: alpha
    // 1.0 with opacity 0.25 gives 0.25, and alpha 0.5 would give 0.125.
    result.setAlphaF(static_cast<float>(result.alphaF() * color.opacity));
    return result;
}

} // namespace vellacord::app
