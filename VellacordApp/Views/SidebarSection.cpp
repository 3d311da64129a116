/*
 * Builds a header button over a body widget and shows or hides the body with the button's checked
 * state. That state is the single record of being open: clicks and calls to setExpanded both go
 * through it, and isExpanded reads it back.
 */
#include "VellacordApp/Views/SidebarSection.hpp"

#include <QToolButton>
#include <QVBoxLayout>

#include "VellacordApp/Views/ViewStyle.hpp"

namespace vellacord::app {

SidebarSection::SidebarSection(const QString& title, Style style, QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    header_ = new QToolButton(this);
    header_->setText(title);
    header_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    header_->setCheckable(true);
    header_->setAutoRaise(true);
    // A heading, not a button: no frame while open.
    header_->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; padding: 2px 0; }"));
    if (style == Style::section)
        header_->setFont(viewstyle::font(header_->font(), viewstyle::TextStyle::body, QFont::DemiBold));
    else
        header_->setFont(viewstyle::font(header_->font(), viewstyle::TextStyle::callout));
    column->addWidget(header_);
    body_ = new QWidget(this);
    content_ = new QVBoxLayout(body_);
    content_->setContentsMargins(style == Style::section ? 8 : 14, 0, 0, 4);
    content_->setSpacing(6);
    column->addWidget(body_);
    // A click has already changed the checked state when it arrives here, so only the arrow and
    // the body are left to update.
    connect(header_, &QToolButton::toggled, this, [this](bool open) { setExpanded(open); });
    // A section starts open; a group inside one starts closed.
    setExpanded(style == Style::section);
}

void SidebarSection::setTitle(const QString& title) { header_->setText(title); }

QString SidebarSection::title() const { return header_->text(); }

bool SidebarSection::isExpanded() const { return header_->isChecked(); }

void SidebarSection::setExpanded(bool expanded) {
    // A real change emits toggled, which calls this method again; the nested call finds the state
    // equal and stops there. When the state already matches, the lines below still run, which is
    // how a new group gets its arrow and hidden body.
    if (header_->isChecked() != expanded) header_->setChecked(expanded);
    header_->setArrowType(expanded ? Qt::DownArrow : Qt::RightArrow);
    body_->setVisible(expanded);
}

} // namespace vellacord::app
