#pragma once
// A level meter bar: a faint track and over it, from the leading edge, a capsule as wide as the
// bar times the level but never narrower than 6 points, red above 0.9, else the given colour.
// Level changes glide over 0.08 seconds unless the desktop asks for reduced motion. Assistive
// technology reads it as "<label> level" with the level as a whole percentage.

#include <QColor>
#include <QString>
#include <QWidget>

class QVariantAnimation;

namespace vellacord::app {

class LevelBar : public QWidget {
public:
    LevelBar(int width, int height, QColor color, const QString& label, QWidget* parent = nullptr);

    void setLevel(float level);
    float level() const { return level_; }
    /// The level's colour: red above 0.9, else the bar's colour.
    QColor levelColor() const;
    /// The level capsule's width for the current level, in points.
    int levelWidth() const;
    /// The level as a whole percentage in the current locale ("42%").
    QString accessibleValueText() const;

    /// The colour a level is drawn in.
    static bool isLoud(float level) { return level > 0.9f; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    float level_ = 0;
    float shown_ = 0;
    QColor color_;
    QVariantAnimation* animation_ = nullptr;
};

/// Installs the accessibility of level bars; once per process.
void installLevelBarAccessibility();

} // namespace vellacord::app
