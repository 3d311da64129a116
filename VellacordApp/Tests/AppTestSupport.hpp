#pragma once
// The shell under test: a Qt application on the offscreen platform (one per test process), the
// main queue on its event loop, and a document controller of the test's own.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QTextDocument>

#include "Platform/Audio/MediaPlayer.hpp"
#include "TestSupport/TemporaryDirectory.hpp"
#include "VellacordApp/Shell/ModelSignals.hpp"
#include "VellacordApp/Shell/QtMainQueue.hpp"
#include "VellacordCore/AppModel/AppModel.hpp"
#include "VellacordCore/Review/ReviewDocument.hpp"

namespace vellacord::app::testing {

/// Runs the event loop until `predicate` holds or `timeout` passed; returns whether it held.
inline bool processEventsUntil(const std::function<bool()>& predicate,
                               std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    QElapsedTimer timer;
    timer.start();
    while (!predicate()) {
        if (timer.elapsed() > timeout.count()) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

inline void processPendingEvents() {
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
}

/// A player that only notes the seeks and rates it is given.
class NotingPlayer : public platform::MediaPlayer {
public:
    explicit NotingPlayer(std::shared_ptr<std::vector<double>> seeks) : seeks_(std::move(seeks)) {}
    TimeObserverToken addPeriodicTimeObserver(std::chrono::nanoseconds, TimeObserver) override { return 1; }
    void removeTimeObserver(TimeObserverToken) override {}
    void pause() override {}
    void setRate(float) override {}
    void seek(double seconds) override { seeks_->push_back(seconds); }
    std::optional<double> duration() const override { return 60.0; }

private:
    std::shared_ptr<std::vector<double>> seeks_;
};

inline ReviewDocument wordsDocument(const std::vector<std::string>& words) {
    Transcript transcript;
    transcript.source = "interview.m4a";
    transcript.locale = "en-US";
    transcript.engine = "Parakeet TDT 0.6B (on device)";
    double t = 0;
    for (const auto& text : words) {
        transcript.words.push_back(Segment{t, t + 0.8, text, std::string("A")});
        t += 1;
    }
    transcript.segments = transcript.words;
    return ReviewDocument(std::move(transcript));
}

/// Text from a file or a server that a label left to guess at markup would draw as a web page:
/// a tag that loads a local picture 300 pixels tall.
class HostileMarkup {
public:
    HostileMarkup() {
        QImage picture(40, 300, QImage::Format_RGB32);
        picture.fill(Qt::red);
        picture.save(QString::fromStdString(file().string()));
    }
    QString tag() const { return QStringLiteral("<img src=\"%1\">").arg(QString::fromStdString(file().string())); }
    std::string text() const { return tag().toStdString(); }

    /// Every label under `root` whose text holds the tag shows it as text: plain, a line of type
    /// tall rather than the picture. Returns how many there were.
    int expectShownAsText(QWidget* root) const {
        int found = 0;
        for (QLabel* label : root->findChildren<QLabel*>()) {
            if (!label->text().contains(tag())) continue;
            ++found;
            EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->objectName().toStdString() << ": "
                                                          << label->text().toStdString();
            EXPECT_LT(label->sizeHint().height(), 150) << "the picture was drawn: " << label->text().toStdString();
        }
        for (QWidget* widget : root->findChildren<QWidget*>()) {
            if (widget->toolTip().contains(QStringLiteral("src="))) {
                EXPECT_FALSE(widget->toolTip().contains(tag()) && Qt::mightBeRichText(widget->toolTip()))
                    << "a tooltip takes the tag for markup: " << widget->toolTip().toStdString();
            }
        }
        return found;
    }

private:
    std::filesystem::path file() const { return folder_.path() / "picture.png"; }
    testsupport::TemporaryDirectory folder_{"vellacord-markup"};
};

class ShellTest : public ::testing::Test {
protected:
    void SetUp() override {
        mainQueue = std::make_shared<QtMainQueue>();
        AppModelSeams seams;
        seams.makePlayer = [seeks = seeks](const std::filesystem::path&) -> std::unique_ptr<platform::MediaPlayer> {
            return std::make_unique<NotingPlayer>(seeks);
        };
        model = AppModel::make(std::move(seams), mainQueue);
        modelSignals = std::make_unique<ModelSignals>(*model);
    }
    void TearDown() override {
        modelSignals.reset();
        model.reset();
        processPendingEvents();
        mainQueue.reset();
    }

    std::shared_ptr<std::vector<double>> seeks = std::make_shared<std::vector<double>>();
    std::shared_ptr<QtMainQueue> mainQueue;
    std::shared_ptr<AppModel> model;
    std::unique_ptr<ModelSignals> modelSignals;
};

} // namespace vellacord::app::testing
