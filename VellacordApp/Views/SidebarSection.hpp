#pragma once
// A collapsible part of the review sidebar: a header that opens and closes it, and its content
// below. Also serves as a disclosure group inside a section (a smaller header, closed at first).

#include <QWidget>

class QToolButton;
class QVBoxLayout;

namespace vellacord::app {

class SidebarSection : public QWidget {
public:
    enum class Style { section, group };

    SidebarSection(const QString& title, Style style, QWidget* parent = nullptr);

    void setTitle(const QString& title);
    QString title() const;
    bool isExpanded() const;
    void setExpanded(bool expanded);

    QToolButton* header() const { return header_; }
    /// The content's column; widgets added here open and close with the section.
    QVBoxLayout* content() const { return content_; }
    QWidget* body() const { return body_; }

private:
    QToolButton* header_;
    QWidget* body_;
    QVBoxLayout* content_;
};

} // namespace vellacord::app
