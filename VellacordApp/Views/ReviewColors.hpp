#pragma once
// The colours and marks of identifier kinds and speakers, shared by the transcript, the finding
// chips and cards and the sidebar, and the colours of the styled turn text.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QColor>
#include <QString>

#include "VellacordCore/AppModel/TurnStyling.hpp"
#include "VellacordCore/Review/IdentifierKind.hpp"

namespace vellacord::app {

/// The kind's colour: orange names, teal places, indigo organisations, blue e-mail and links,
/// green phones, brown addresses, grey dates, red ID numbers, pink dates of birth.
QColor kindColor(IdentifierKind kind);
QString kindLabelText(IdentifierKind kind);

/// The four speaker colours; the first is the accent.
QColor speakerPaletteColor(std::size_t index);
/// A speaker's colour by its position among the document's speakers (see speakerPaletteIndex);
/// the secondary colour for no speaker or an unknown one.
QColor speakerColor(const std::optional<std::string>& speaker, const std::vector<std::string>& speakers);

/// A role of the styled text as a colour, its opacity as the alpha.
QColor styleColor(const StyleColor& color);

} // namespace vellacord::app
