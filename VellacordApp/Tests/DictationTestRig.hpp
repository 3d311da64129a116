#pragma once
// The dictation service the window's tests drive: the real service over a dictation folder, a
// temporary folder and a settings file of the test's own, with a desktop whose recorder writes a
// file and reports the seconds the test sets, and an engine that answers with the text the test
// sets. Transcriptions wait until the test runs them.

#include <deque>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QApplication>

#include "Platform/Foundation/UserDefaults.hpp"
#include "TestSupport/TemporaryDirectory.hpp"
#include "VellacordApp/Shell/QtMainQueue.hpp"
#include "VellacordApp/Views/Dictation/DictationPort.hpp"
#include "VellacordCore/Dictation/DictationDesktop.hpp"
#include "VellacordCore/Dictation/DictationService.hpp"
#include "VellacordCore/Dictation/DictationStore.hpp"

namespace vellacord::app::testing {

/// A desktop where typing, the password check and the front application are what the test says.
class WindowTestDesktop : public DictationDesktop {
public:
    std::unique_ptr<HotKeyRegistration> registerHotKey(std::function<void()>) override {
        return std::make_unique<HotKeyRegistration>();
    }
    bool typingAllowed() override { return typing; }
    std::optional<FrontApplication> frontApplication() override {
        if (!front) return std::nullopt;
        return FrontApplication{*front, *front, false, false};
    }
    bool sendPaste(const FrontApplication&) override { return true; }
    std::optional<bool> passwordFieldFocused() override { return passwordKnown ? std::optional<bool>(false) : std::nullopt; }
    std::unique_ptr<DictationRecorder> makeRecorder(const std::filesystem::path& file) override {
        std::ofstream(file) << "RIFF";
        return std::make_unique<Recorder>(*this);
    }

    bool typing = false;
    bool passwordKnown = true;
    std::optional<std::string> front = std::string("Mail");
    /// What the recorder reports.
    double seconds = 2;
    float power = -25;

private:
    struct Recorder : DictationRecorder {
        explicit Recorder(WindowTestDesktop& desktop) : desktop(desktop) {}
        bool record() override { return true; }
        double currentTime() const override { return desktop.seconds; }
        float averagePower() override { return desktop.power; }
        void stop() override {}
        WindowTestDesktop& desktop;
    };
};

class DictationTestRig {
public:
    explicit DictationTestRig(const std::filesystem::path& folder)
        : root_(folder / "Dictation"), temporary_(folder / "tmp"), defaults(folder / "settings.json") {
        std::filesystem::create_directories(temporary_);
    }
    ~DictationTestRig() {
        port.reset();
        dictation.reset();
        QApplication::processEvents();
    }

    /// Makes the service (after the test put files in place) and its port.
    void make() {
        DictationSeams seams;
        seams.desktop = desktop;
        seams.storeRoot = root_;
        seams.temporaryFolder = temporary_;
        seams.defaults = &defaults;
        seams.now = [this] { return now; };
        seams.speechChoice = [] { return SpeechChoice::apple; };
        seams.runInBackground = [this](std::function<void()> work) { background_.push_back(std::move(work)); };
        seams.transcribe = [this](const std::filesystem::path&, SpeechChoice, const platform::CancellationToken&) {
            Transcript transcript;
            transcript.engine = "PocketSphinx (on device)";
            if (!heard.empty()) transcript.segments.emplace_back(0.0, 1.0, heard);
            return transcript;
        };
        dictation = DictationService::make(std::move(seams), mainQueue);
        runBackground();
        port = DictationPort::over(dictation);
    }

    /// Runs the waiting background work and what it posts back.
    void runBackground() {
        while (!background_.empty()) {
            auto work = std::move(background_.front());
            background_.pop_front();
            work();
        }
        for (int i = 0; i < 3; ++i) QApplication::processEvents();
    }

    /// One whole dictation of `text`, spoken for `seconds` into `app`.
    void dictate(const std::string& text, double seconds = 2, std::optional<std::string> app = std::string("Mail")) {
        heard = text;
        desktop->seconds = seconds;
        desktop->front = std::move(app);
        dictation->beginRecording();
        dictation->finishRecording();
        runBackground();
    }

    DictationStore store() const { return DictationStore(root_); }

    std::shared_ptr<QtMainQueue> mainQueue = std::make_shared<QtMainQueue>();
    std::shared_ptr<WindowTestDesktop> desktop = std::make_shared<WindowTestDesktop>();
    platform::Date now = *platform::Date::fromISO8601("2026-03-30T10:00:00Z");
    /// What the engine hears.
    std::string heard = "hello world";

private:
    std::filesystem::path root_;
    std::filesystem::path temporary_;

public:
    platform::UserDefaults defaults;
    std::shared_ptr<DictationService> dictation;
    std::shared_ptr<DictationPort> port;

private:
    std::deque<std::function<void()>> background_;
};

} // namespace vellacord::app::testing
