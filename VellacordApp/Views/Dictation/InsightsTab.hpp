#pragma once
// The dictation window's second tab: what the history adds up to (dictations, words, speaking
// pace, day streak), words per day over the last 14 days, the apps and styles that received the
// most words, and the typing time saved at the user's own typing speed ("dictationTypingWPM").
// Every redraw counts afresh from the service's history; the tab stores only the typing speed.

#include <functional>
#include <memory>

#include <QWidget>

#include "Platform/Foundation/Date.hpp"
#include "VellacordApp/Views/SettingsTabs.hpp"
#include "VellacordCore/Dictation/DictationInsights.hpp"

class QBarSet;
class QBarCategoryAxis;
class QChartView;
class QLabel;
class QLineEdit;
class QValueAxis;
class QVBoxLayout;

namespace platform {
class UserDefaults;
}

namespace vellacord::app {

class DictationPort;

class InsightsTab : public QWidget {
public:
    static constexpr int chartDays = 14;
    static constexpr int listedNames = 6;

    InsightsTab(std::shared_ptr<DictationPort> service, platform::UserDefaults& defaults,
                std::function<platform::Date()> clock = platform::Date::now, QWidget* parent = nullptr);

    /// The typing speed in words per minute: "dictationTypingWPM", 40 when absent.
    double typingWPM() const;

    QLabel* introduction() const { return introduction_; }
    /// The tiles' values: "Dictations", "Words", "Speaking pace", "Day streak".
    QLabel* tileValue(int index) const { return tileValues_[index]; }
    QBarSet* bars() const { return bars_; }
    QBarCategoryAxis* dayAxis() const { return dayAxis_; }
    /// The rows of "By app" and "By style" (name and count labels in each row).
    QWidget* byAppColumn() const { return byApp_; }
    QWidget* byStyleColumn() const { return byStyle_; }
    QLabel* savedHeadline() const { return saved_; }
    QLineEdit* typingSpeedField() const { return typingSpeed_; }

    void refresh();

private:
    QWidget* makeTile(const QString& title, QLabel*& value);
    QWidget* makeColumn(const QString& title);
    void fillColumn(QWidget* column, const std::vector<DictationInsights::Named>& rows);
    void commitTypingSpeed();

    std::shared_ptr<DictationPort> service_;
    platform::UserDefaults& defaults_;
    std::function<platform::Date()> clock_;
    QLabel* introduction_;
    QLabel* tileValues_[4] = {};
    QBarSet* bars_;
    QBarCategoryAxis* dayAxis_;
    QValueAxis* wordAxis_;
    QChartView* chart_;
    QWidget* byApp_;
    QWidget* byStyle_;
    QLabel* saved_;
    QLineEdit* typingSpeed_;
    settingsui::ObserverLinks links_;
};

} // namespace vellacord::app
