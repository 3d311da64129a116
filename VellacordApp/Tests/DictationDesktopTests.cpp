// The accessibility bus's answer on another client's focused field, and dictation from end to
// end with the real executable on an X server and a sound server of the
// test's own: Ctrl+Alt+Space pressed through XTest (xdotool) while an xterm has the focus,
// espeak-ng's speech in the microphone, PocketSphinx's text typed into the xterm (Shift+Insert
// from the primary selection) and kept in the history, another client's rich and plain clipboard
// back afterwards; then a second dictation into a Qt line edit of another process (Ctrl+V).

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "Platform/Input/AccessibleFocus.hpp"
#include "TestSupport/BackgroundProcess.hpp"
#include "TestSupport/Bus/SessionBus.hpp"
#include "TestSupport/ScopedEnvironment.hpp"
#include "TestSupport/PulseAudioServer.hpp"
#include "TestSupport/RunCommand.hpp"
#include "TestSupport/TemporaryDirectory.hpp"
#include "TestSupport/WavFile.hpp"
#include "TestSupport/XvfbServer.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::vector<std::string> environmentWithOverrides(const std::vector<std::pair<std::string, std::string>>& overrides) {
    std::vector<std::string> result;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        bool replaced = false;
        for (const auto& [name, value] : overrides)
            if (text.starts_with(name + "=")) replaced = true;
        if (!replaced) result.push_back(text);
    }
    for (const auto& [name, value] : overrides) result.push_back(name + "=" + value);
    return result;
}

bool waitFor(const std::function<bool()>& done, std::chrono::seconds limit) {
    const auto deadline = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

/// The first mapped window of the class ("" while there is none): a toolkit creates its windows
/// (and hidden helper windows of the same class) before it maps them, and an unmapped window
/// cannot take the focus.
std::string firstWindow(const std::string& windowClass) {
    const auto found = testsupport::runCommand({"xdotool", "search", "--onlyvisible", "--class", windowClass});
    if (!found.succeeded()) return "";
    std::istringstream lines(found.standardOutput);
    std::string first;
    std::getline(lines, first);
    return first;
}

/// The clipboard's item as "type=data" lines, read by another client.
std::string clipboardSeenByAnotherClient() {
    testsupport::CommandOptions options;
    options.timeout = std::chrono::minutes(1);
    const auto printed = testsupport::runCommand({"env", "QT_QPA_PLATFORM=xcb", VELLACORD_LINE_EDIT_HELPER, "--print-clipboard"}, options);
    return printed.succeeded() ? printed.standardOutput : "";
}

/// Gives the window the focus, asking again while the server refuses (a window being mapped
/// or still being managed on a loaded machine); what xdotool said last when it never took.
std::string focusWindow(const std::string& window) {
    testsupport::CommandOptions options;
    options.timeout = std::chrono::seconds(30);
    std::string said;
    const bool focused = waitFor(
        [&] {
            const auto result = testsupport::runCommand({"xdotool", "windowfocus", "--sync", window}, options);
            said = result.summary();
            return result.succeeded();
        },
        std::chrono::seconds(120));
    return focused ? "" : said;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

std::string fileText(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::optional<nlohmann::json> historyEntries(const fs::path& file) {
    std::ifstream in(file);
    if (!in) return std::nullopt;
    try {
        auto history = nlohmann::json::parse(in);
        if (history.contains("entries") && !history["entries"].empty()) return history["entries"];
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

TEST(DictationDesktopTest, SpeechIsTypedIntoTheWindowInFrontAndKept) {
    for (const char* program : {"Xvfb", "xterm", "xdotool", "sox", "espeak-ng"})
        if (!testsupport::findExecutable(program)) GTEST_SKIP() << program << " is not installed";
    if (!testsupport::PulseAudioServer::available()) GTEST_SKIP() << "pulseaudio is not installed";
    testsupport::TemporaryDirectory folder("dictation-desktop");
    testsupport::XvfbServer x11(folder / "x11");
    testsupport::PulseAudioServer pulse(folder / "pulse");

    // The microphone says a short sentence, then a second of silence, over and over.
    const fs::path spoken = folder / "spoken.wav", speech = folder / "speech.wav";
    ASSERT_TRUE(testsupport::runCommand(testsupport::espeakCommand({"-w", spoken.string(), "hello world"})).succeeded());
    ASSERT_TRUE(testsupport::runCommand({"sox", spoken.string(), "-r", "16000", "-c", "1", "-b", "16", speech.string()})
                    .succeeded());
    std::vector<std::int16_t> samples;
    for (float sample : testsupport::readWav(speech).samples) samples.push_back(static_cast<std::int16_t>(sample * 32767));
    samples.resize(samples.size() + 16000, 0);
    pulse.feedMicrophone(samples);

    const fs::path typed = folder / "typed.txt";
    testsupport::BackgroundProcess::Options termOptions;
    termOptions.standardError = folder / "xterm.log";
    testsupport::BackgroundProcess xterm(
        // Without line editing the terminal hands each character on as it comes, so what is pasted
        // reaches the file without a key pressed after it (which could overtake the paste: the
        // terminal asks the application for the text only once the paste keys arrive).
        {"xterm", "-class", "XTerm", "-e", "sh", "-c", "stty -icanon min 1; exec cat > '" + typed.string() + "'"},
        termOptions);

    const fs::path home = folder / "home";
    for (const char* sub : {"config", "data", "cache", "tmp", "runtime"}) fs::create_directories(home / sub);
    fs::permissions(home / "runtime", fs::perms::owner_all);
    testsupport::BackgroundProcess::Options appOptions;
    appOptions.environment = environmentWithOverrides({{"HOME", home.string()},
                                                       {"XDG_CONFIG_HOME", (home / "config").string()},
                                                       {"XDG_DATA_HOME", (home / "data").string()},
                                                       {"XDG_CACHE_HOME", (home / "cache").string()},
                                                       {"XDG_RUNTIME_DIR", (home / "runtime").string()},
                                                       {"TMPDIR", (home / "tmp").string()},
                                                       {"QT_QPA_PLATFORM", "xcb"},
                                                       {"VELLACORD_LOG_LEVEL", "debug"}});
    appOptions.standardError = folder / "vellacord.log";
    testsupport::BackgroundProcess app({VELLACORD_EXECUTABLE}, appOptions);

    std::string terminal;
    ASSERT_TRUE(waitFor([&] { return !(terminal = firstWindow("XTerm")).empty(); }, std::chrono::seconds(120)));
    ASSERT_TRUE(waitFor([&] { return !firstWindow("vellacord").empty(); }, std::chrono::seconds(120)))
        << "the application's window never showed";
    // The shortcut is registered once the review window's content is up.
    ASSERT_TRUE(waitFor(
        [&] { return contains(fileText(folder / "vellacord.log"), "The dictation shortcut Ctrl+Alt+Space is registered"); },
        std::chrono::seconds(120)))
        << "the shortcut was never registered";

    const auto recordings = [&] {
        int count = 0;
        for (const auto& entry : fs::directory_iterator(home / "tmp"))
            if (entry.path().filename().string().starts_with("vellacord-dictation-")) ++count;
        return count;
    };
    // Another client holds rich and plain text on the clipboard.
    testsupport::BackgroundProcess::Options ownerOptions;
    ownerOptions.environment = environmentWithOverrides({{"QT_QPA_PLATFORM", "xcb"}});
    ownerOptions.standardError = folder / "owner.log";
    testsupport::BackgroundProcess owner({VELLACORD_LINE_EDIT_HELPER, "--own-clipboard", "<b>earlier</b>", "earlier"},
                                         ownerOptions);
    ASSERT_TRUE(waitFor([] { return contains(clipboardSeenByAnotherClient(), "text/plain=earlier"); },
                        std::chrono::seconds(120)));
    ASSERT_EQ(focusWindow(terminal), "");
    const fs::path history = home / "data" / "Vellacord" / "Dictation" / "history.json";
    // One dictation into the window in front: the shortcut, the sentence spoken, the shortcut
    // again, until the history holds `entries` entries; "" when it does, else what went wrong.
    // On a heavily loaded machine the sound server's pipe microphone can fall behind its feeder
    // and post gaps of silence; dictation then rightly says that nothing was heard, and the
    // test dictates again (three tries).
    const auto dictate = [&](std::size_t entries) -> std::string {
        for (int attempt = 0; attempt < 3; ++attempt) {
            const std::size_t unheard = occurrences(fileText(folder / "vellacord.log"), "Nothing was heard.");
            if (!testsupport::runCommand({"xdotool", "key", "ctrl+alt+space"}).succeeded()) return "xdotool failed";
            if (!waitFor([&] { return recordings() == 1; }, std::chrono::seconds(60)))
                return "the shortcut never started a recording";
            // The speaker needs real time to say the sentence.
            std::this_thread::sleep_for(std::chrono::milliseconds(2500));
            if (!testsupport::runCommand({"xdotool", "key", "ctrl+alt+space"}).succeeded()) return "xdotool failed";
            bool kept = false;
            waitFor(
                [&] {
                    const auto held = historyEntries(history);
                    kept = held && held->size() == entries;
                    return kept || occurrences(fileText(folder / "vellacord.log"), "Nothing was heard.") > unheard;
                },
                std::chrono::seconds(600));
            if (kept) return "";
            if (!waitFor([&] { return recordings() == 0; }, std::chrono::seconds(60))) return "an unheard recording was kept";
        }
        return "no dictation was kept";
    };

    ASSERT_EQ(dictate(1), "");
    const auto entries = historyEntries(history);
    ASSERT_TRUE(entries.has_value());
    ASSERT_EQ(entries->size(), 1u);
    const auto& entry = (*entries)[0];
    EXPECT_EQ(entry["app"], "XTerm");
    EXPECT_EQ(entry["engine"], "PocketSphinx (on device)");
    EXPECT_GE(entry["seconds"].get<double>(), 2.0);
    const std::string text = entry["text"];
    EXPECT_FALSE(text.empty());
    EXPECT_TRUE(waitFor([&] { return recordings() == 0; }, std::chrono::seconds(60))) << "the recording is deleted";

    // The text arrived in the terminal, whole.
    std::string arrived;
    EXPECT_TRUE(waitFor([&] { return (arrived = fileText(typed)) == text; }, std::chrono::seconds(60)))
        << "the xterm received \"" << arrived << "\"";

    // 1.5 s after the paste the earlier rich and plain text are back, for any client.
    std::string restored;
    EXPECT_TRUE(waitFor(
        [&] {
            restored = clipboardSeenByAnotherClient();
            return contains(restored, "text/html=<b>earlier</b>") && contains(restored, "text/plain=earlier");
        },
        std::chrono::seconds(120)))
        << restored;
    EXPECT_FALSE(contains(restored, "x-kde-passwordManagerHint")) << restored;

    // A second dictation goes into a Qt line edit of another process, with Ctrl+V.
    testsupport::BackgroundProcess::Options fieldOptions;
    fieldOptions.environment = environmentWithOverrides({{"QT_QPA_PLATFORM", "xcb"}});
    fieldOptions.standardOutput = folder / "field.txt";
    fieldOptions.standardError = folder / "field.log";
    testsupport::BackgroundProcess field({VELLACORD_LINE_EDIT_HELPER}, fieldOptions);
    std::string fieldWindow;
    ASSERT_TRUE(waitFor([&] { return !(fieldWindow = firstWindow("vellacord-line-edit-helper")).empty(); },
                        std::chrono::seconds(120)));
    ASSERT_EQ(focusWindow(fieldWindow), "");
    ASSERT_EQ(dictate(2), "");
    const auto second = (*historyEntries(history))[0];
    EXPECT_EQ(second["app"], "vellacord-line-edit-helper");
    const std::string secondText = second["text"];
    std::string lastLine;
    EXPECT_TRUE(waitFor(
        [&] {
            std::ifstream printed(folder / "field.txt");
            for (std::string line; std::getline(printed, line);) lastLine = line;
            return !secondText.empty() && lastLine == secondText;
        },
        std::chrono::seconds(60)))
        << "the line edit shows \"" << lastLine << "\"";
    app.stop();
}

// A focused password field is told apart over the accessibility bus (at-spi-bus-launcher on a
// session bus of the test's own, a Qt line edit in another process); without a bus nothing can
// tell. The dictation service keeps such a dictation out of the history (its own tests).
TEST(DictationDesktopTest, APasswordFieldIsToldApartOverTheAccessibilityBus) {
    const fs::path launcher = "/usr/libexec/at-spi-bus-launcher";
    if (!fs::exists(launcher) || !testsupport::findExecutable("Xvfb") || !testsupport::SessionBus::available())
        GTEST_SKIP() << "at-spi2-core, Xvfb or dbus-daemon is not installed";
    {
        testsupport::ScopedEnvironment noBus;
        noBus.unset("DBUS_SESSION_BUS_ADDRESS").unset("AT_SPI_BUS_ADDRESS");
        EXPECT_EQ(platform::AccessibleFocus::passwordFieldFocused(), std::nullopt) << "no bus: unknown";
    }
    testsupport::TemporaryDirectory folder("dictation-password");
    testsupport::XvfbServer x11(folder / "x11");
    testsupport::SessionBus bus(folder / "bus");
    testsupport::ScopedEnvironment environment;
    environment.set("DBUS_SESSION_BUS_ADDRESS", bus.address()).unset("AT_SPI_BUS_ADDRESS");
    testsupport::BackgroundProcess::Options launcherOptions;
    launcherOptions.standardError = folder / "launcher.log";
    testsupport::BackgroundProcess accessibilityBus({launcher.string(), "--launch-immediately"}, launcherOptions);
    // The accessibility library reads the bus's address once, at its first question: ask only after the
    // launcher owns its name, or every later answer comes from the session bus alone.
    ASSERT_TRUE(waitFor([&] { return testsupport::busNameHasOwner(bus.address(), "org.a11y.Bus"); },
                        std::chrono::seconds(60)))
        << "at-spi-bus-launcher never took its name";

    for (const bool password : {true, false}) {
        testsupport::BackgroundProcess::Options options;
        options.environment = environmentWithOverrides({{"QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1"}, {"QT_QPA_PLATFORM", "xcb"}});
        options.standardError = folder / (password ? "password.log" : "plain.log");
        std::vector<std::string> arguments{VELLACORD_LINE_EDIT_HELPER};
        if (password) arguments.emplace_back("--password");
        testsupport::BackgroundProcess field(arguments, options);
        // The line edit registers with the bus and takes the focus in its own time.
        std::optional<bool> answer;
        EXPECT_TRUE(waitFor(
            [&] {
                answer = platform::AccessibleFocus::passwordFieldFocused();
                return answer.has_value() && *answer == password;
            },
            std::chrono::seconds(120)))
            << (password ? "the password field" : "the plain field") << " was answered "
            << (!answer ? "unknown" : *answer ? "password" : "other");
        field.stop();
    }
}

} // namespace
