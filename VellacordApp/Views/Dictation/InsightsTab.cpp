/*
 * Turns the dictation history into four totals, a bar chart by day, two lists of names with word
 * counts and an estimate of typing time saved. The constructor builds the fixed widgets once;
 * refresh then counts everything anew from the history, the clock and the calendar and overwrites
 * their contents. A history change and a newly entered typing speed both end in refresh. The
 * typing speed is kept in the user defaults and read back through typingWPM each time it is
 * needed, so the field is only an editor for it.
 */
#include "VellacordApp/Views/Dictation/InsightsTab.hpp"

#include <cmath>
#include <limits>

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QScrollArea>
#include <QValueAxis>

#include <nlohmann/json.hpp>

#include "Platform/Foundation/Calendar.hpp"
#include "Platform/Foundation/UserDefaults.hpp"
#include "VellacordApp/Shell/Symbols.hpp"
#include "VellacordApp/Views/Dictation/DictationFormat.hpp"
#include "VellacordApp/Views/Dictation/DictationPort.hpp"
#include "VellacordApp/Views/Dictation/DictationWidgets.hpp"
#include "VellacordCore/Settings/ChangeObservers.hpp"

namespace vellacord::app {

namespace {

constexpr const char* typingSpeedKey = "dictationTypingWPM";
constexpr double defaultTypingWPM = 40;

// The pace tile: the figure rounded half away from zero, or "none yet".
QString paceText(double wordsPerMinute) {
    // Catches NaN, the infinities and zero before any rounding. A small positive pace passes, so
    // 0.4 shows as "0 wpm" and 132.5 as "133 wpm".
    if (!std::isfinite(wordsPerMinute) || wordsPerMinute <= 0) return QStringLiteral("none yet");
    const double rounded = std::round(wordsPerMinute);
    // The largest int64 has no exact double and becomes 2^63, one past the range. The test must
    // therefore include equality, or the cast below would be undefined for that value.
    if (rounded >= static_cast<double>(std::numeric_limits<std::int64_t>::max())) return QStringLiteral("none yet");
    return QStringLiteral("%1 wpm").arg(dictationformat::groupedNumber(static_cast<std::int64_t>(rounded)));
}

} // namespace

// The defaults are held by reference and must outlive the tab, while the clock is stored in the
// tab and called at every refresh.
InsightsTab::InsightsTab(std::shared_ptr<DictationPort> service, platform::UserDefaults& defaults,
                         std::function<platform::Date()> clock, QWidget* parent)
    : QWidget(parent), service_(std::move(service)), defaults_(defaults), clock_(std::move(clock)) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // An always visible bar keeps the content width constant, so wrapped text and the chart do not
    // shift when the content grows past the window height.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    outer->addWidget(scroll);
    auto* content = new QWidget;
    scroll->setWidget(content);
    auto* layout = new QVBoxLayout(content);
    layout->setSpacing(16);

    introduction_ = dictationui::secondaryText(
        QStringLiteral("Insights appear after your first dictation. They are counted from the history on this computer "
                       "and are never sent anywhere."),
        viewstyle::TextStyle::body);
    introduction_->setObjectName(QStringLiteral("insightsIntroduction"));
    layout->addWidget(introduction_);

    auto* tiles = new QHBoxLayout;
    tiles->setSpacing(12);
    const QString titles[4] = {QStringLiteral("Dictations"), QStringLiteral("Words"), QStringLiteral("Speaking pace"),
                               QStringLiteral("Day streak")};
    // makeTile stores each value label in its slot, so the order of the titles fixes the indexes
    // refresh writes to: 2 is the pace, 3 the streak.
    for (int i = 0; i < 4; ++i) tiles->addWidget(makeTile(titles[i], tileValues_[i]), 1, Qt::AlignTop);
    layout->addLayout(tiles);

    auto* chartSection = new QVBoxLayout;
    chartSection->addWidget(dictationui::headline(QStringLiteral("Words per day, last 14 days")));
    bars_ = new QBarSet(QStringLiteral("Words"));
    bars_->setColor(namedColor(NamedColor::brandAccent));
    bars_->setBorderColor(namedColor(NamedColor::brandAccent));
    auto* series = new QBarSeries;
    // Ownership passes along a chain: the series takes the bar set, the chart takes the series and
    // the axes, and the view takes the chart. The raw pointers kept in members stay valid as long
    // as the view lives.
    series->append(bars_);
    series->setBarWidth(0.6);
    auto* chart = new QChart;
    chart->addSeries(series);
    chart->legend()->hide();
    chart->setMargins(QMargins(0, 0, 0, 0));
    chart->setBackgroundRoundness(0);
    chart->setBackgroundVisible(false);
    dayAxis_ = new QBarCategoryAxis;
    dayAxis_->setTitleText(QStringLiteral("Day"));
    dayAxis_->setTitleVisible(false);
    dayAxis_->setGridLineVisible(false);
    wordAxis_ = new QValueAxis;
    wordAxis_->setTitleText(QStringLiteral("Words"));
    wordAxis_->setTitleVisible(false);
    wordAxis_->setLabelFormat(QStringLiteral("%d"));
    QFont axisFont = viewstyle::font(font(), viewstyle::TextStyle::caption2);
    dayAxis_->setLabelsFont(axisFont);
    wordAxis_->setLabelsFont(axisFont);
    chart->addAxis(dayAxis_, Qt::AlignBottom);
    chart->addAxis(wordAxis_, Qt::AlignLeft);
    // An axis can be attached only once both it and the series belong to the chart, so this must
    // follow addSeries and addAxis.
    series->attachAxis(dayAxis_);
    series->attachAxis(wordAxis_);
    chart_ = new QChartView(chart);
    chart_->setObjectName(QStringLiteral("wordsPerDayChart"));
    chart_->setRenderHint(QPainter::Antialiasing);
    chart_->setFixedHeight(160);
    chart_->setAccessibleName(QStringLiteral("Words per day, last 14 days"));
    chartSection->addWidget(chart_);
    layout->addLayout(chartSection);

    auto* columns = new QHBoxLayout;
    columns->setSpacing(24);
    byApp_ = makeColumn(QStringLiteral("By app"));
    byApp_->setObjectName(QStringLiteral("byApp"));
    byStyle_ = makeColumn(QStringLiteral("By style"));
    byStyle_->setObjectName(QStringLiteral("byStyle"));
    columns->addWidget(byApp_, 1, Qt::AlignTop);
    columns->addWidget(byStyle_, 1, Qt::AlignTop);
    layout->addLayout(columns);

    auto* savedSection = new QVBoxLayout;
    savedSection->setSpacing(4);
    saved_ = dictationui::headline({});
    saved_->setObjectName(QStringLiteral("timeSaved"));
    savedSection->addWidget(saved_);
    auto* estimate = new QLabel(QStringLiteral(
        "Estimate: words dictated divided by your typing speed, minus the time you spent speaking."));
    estimate->setWordWrap(true);
    savedSection->addWidget(estimate);
    auto* speedRow = new QHBoxLayout;
    QLabel* speedLabel =
        dictationui::secondaryText(QStringLiteral("Typing speed, in words per minute"), viewstyle::TextStyle::caption);
    speedLabel->setWordWrap(false);
    speedRow->addWidget(speedLabel);
    typingSpeed_ = new QLineEdit;
    typingSpeed_->setObjectName(QStringLiteral("typingSpeed"));
    typingSpeed_->setAccessibleName(QStringLiteral("Typing speed"));
    typingSpeed_->setFixedWidth(50);
    speedRow->addWidget(typingSpeed_);
    speedRow->addStretch();
    savedSection->addLayout(speedRow);
    layout->addLayout(savedSection);
    layout->addStretch();

    // editingFinished comes on Return or when the field loses focus, so a half-typed number is not
    // stored.
    QObject::connect(typingSpeed_, &QLineEdit::editingFinished, this, [this] { commitTypingSpeed(); });
    links_.add(service_->observers(DictationPort::Topic::history), [this] { refresh(); });
    refresh();
}

double InsightsTab::typingWPM() const {
    const auto stored = defaults_.objectForKey(typingSpeedKey);
    // The type is checked before the conversion, so a stored value that is not a number, such as a
    // text, also gives 40.
    if (!stored || !stored->is_number()) return defaultTypingWPM;
    return defaults_.doubleForKey(typingSpeedKey);
}

// Hands the value label back through the reference, since refresh has to rewrite it later; the
// title label never changes and is not kept.
QWidget* InsightsTab::makeTile(const QString& title, QLabel*& value) {
    auto* tile = new QFrame;
    tile->setObjectName(QStringLiteral("insightTile"));
    QColor fill = palette().color(QPalette::Text);
    fill.setAlphaF(0.05);
    // The selector names the tile because QLabel is itself a QFrame, and a bare QFrame rule would
    // also paint the labels inside. HexArgb keeps the alpha, without which the fill would be the
    // solid text colour.
    tile->setStyleSheet(QStringLiteral("QFrame#insightTile { background: %1; border-radius: 8px; }")
                            .arg(fill.name(QColor::HexArgb)));
    auto* column = new QVBoxLayout(tile);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(2);
    value = new QLabel;
    value->setFont(viewstyle::font(value->font(), viewstyle::TextStyle::title2, QFont::DemiBold));
    column->addWidget(value);
    column->addWidget(dictationui::secondaryText(title, viewstyle::TextStyle::caption));
    tile->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    return tile;
}

QWidget* InsightsTab::makeColumn(const QString& title) {
    auto* column = new QWidget;
    column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(dictationui::headline(title));
    // fillColumn finds this layout by position, as item 1 after the headline. Adding anything
    // before it breaks the cast there.
    auto* rows = new QVBoxLayout;
    rows->setSpacing(4);
    layout->addLayout(rows);
    return column;
}

void InsightsTab::fillColumn(QWidget* column, const std::vector<DictationInsights::Named>& rows) {
    auto* list = static_cast<QVBoxLayout*>(column->layout()->itemAt(1)->layout());
    // Removes the rows of the previous refresh first; otherwise each redraw would add to them.
    viewstyle::clearLayout(list);
    if (rows.empty()) {
        list->addWidget(dictationui::secondaryText(QStringLiteral("None yet"), viewstyle::TextStyle::body));
        return;
    }
    // Shows the first six names in the order they arrive and leaves out the rest: of nine, the
    // last three are not listed.
    for (std::size_t i = 0; i < rows.size() && i < static_cast<std::size_t>(listedNames); ++i) {
        auto* row = new QWidget;
        row->setObjectName(QStringLiteral("namedCount"));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        QLabel* name = viewstyle::plainLabel(QString::fromStdString(rows[i].name));
        name->setObjectName(QStringLiteral("name"));
        name->setFont(viewstyle::font(name->font(), viewstyle::TextStyle::callout));
        auto* count = dictationui::secondaryText(
            QStringLiteral("%1 words").arg(dictationformat::groupedNumber(rows[i].count)), viewstyle::TextStyle::callout);
        count->setObjectName(QStringLiteral("count"));
        count->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        line->addWidget(name, 1);
        line->addWidget(count);
        list->addWidget(row);
    }
}

void InsightsTab::refresh() {
    // One calendar serves both the counting and the labels, so a day is named in the same time
    // zone in which its words were counted.
    const platform::Calendar calendar = platform::Calendar::current();
    const DictationInsights insights(service_->history(), clock_(), chartDays, calendar);
    introduction_->setVisible(insights.sessions == 0);
    tileValues_[0]->setText(dictationformat::groupedNumber(insights.sessions));
    tileValues_[1]->setText(dictationformat::groupedNumber(insights.words));
    tileValues_[2]->setText(paceText(insights.wordsPerMinute));
    tileValues_[3]->setText(dictationformat::groupedNumber(insights.streakDays));

    QStringList days;
    QList<qreal> words;
    std::int64_t most = 0;
    for (const auto& day : insights.recent) {
        days << dictationformat::shortDayText(day.day, calendar.timeZoneIdentifier());
        words << static_cast<qreal>(day.words);
        most = std::max(most, day.words);
    }
    // Two days can share a label only across a zone change; the axis needs them distinct.
    for (int i = 1; i < days.size(); ++i)
        if (days.mid(0, i).contains(days[i])) days[i] += QString(i, QChar(0x200B));
    // The axis ignores a category it already has, which would leave fewer labels than bars. The
    // suffix added above is as many zero-width spaces as the day's index, five at index 5, so
    // repeated labels differ yet look the same.
    dayAxis_->clear();
    dayAxis_->append(days);
    // The set is emptied and refilled rather than replaced, because the series and bars_ both
    // point to it.
    bars_->remove(0, bars_->count());
    bars_->append(words);
    // With no words on any day the range would be 0 to 0, so 1 stands in as the top.
    // applyNiceNumbers works from the current range and has to come after this.
    wordAxis_->setRange(0, most > 0 ? static_cast<qreal>(most) : 1.0);
    wordAxis_->applyNiceNumbers();

    fillColumn(byApp_, insights.byApp);
    fillColumn(byStyle_, insights.byStyle);

    const double minutes = insights.minutesSaved(typingWPM());
    // Rounds to whole seconds before formatting: 12.345 minutes is 740.7 seconds and becomes 741.
    const double seconds = std::round(minutes * 60.0);
    saved_->setText(QStringLiteral("About %1 saved").arg(dictationformat::hoursAndMinutesText(seconds)));
    // A history change can arrive while the user is typing, so a focused field is left alone.
    // Fifteen digits show 62.5 as entered, without binary rounding noise.
    if (!typingSpeed_->hasFocus()) typingSpeed_->setText(QLocale().toString(typingWPM(), 'g', 15));
}

void InsightsTab::commitTypingSpeed() {
    bool ok = false;
    // Reads the text with the same default locale that writes it, so a decimal comma survives the
    // round trip where the locale uses one. The finite check below is needed because words such as
    // "inf" and "nan" also parse.
    const double value = QLocale().toDouble(typingSpeed_->text().trimmed(), &ok);
    // Text that is not a number is put back to the stored speed.
    if (ok && std::isfinite(value)) defaults_.set(typingSpeedKey, value);
    // Set here as well because refresh skips a focused field, and Return leaves the focus in it.
    typingSpeed_->setText(QLocale().toString(typingWPM(), 'g', 15));
    // The observers cover only the history, so the time saved has to be recomputed here after a
    // change of speed.
    refresh();
}

} // namespace vellacord::app
