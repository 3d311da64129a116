/*
 * Runs a private pulseaudio process and feeds its pipe sources from threads. The constructor
 * writes a startup script, launches the server and returns once it answers pactl. From then on
 * each source has an entry in feeders_ under its name: feedSource starts that entry's thread, and
 * stopSource clears its running flag and joins it. The map has no lock, so calls that add, feed or
 * stop sources belong on one thread. The destructor ends the feeders before the server.
 */
#include "TestSupport/PulseAudioServer.hpp"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

extern char** environ;

namespace testsupport {

namespace {

using Clock = std::chrono::steady_clock;

// The environment of this process with `overrides` put in.
std::vector<std::string> environmentWith(const std::vector<std::pair<std::string, std::string>>& overrides) {
    std::vector<std::string> result;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        bool replaced = false;
        // The "=" is part of the comparison, so an override of HOME does not also drop a variable
        // such as HOMEPAGE.
        for (const auto& [name, value] : overrides)
            if (text.compare(0, name.size() + 1, name + "=") == 0) replaced = true;
        if (!replaced) result.push_back(text);
    }
    // Overrides are appended after the inherited entries of the same name were left out, so no
    // name ends up with two competing values.
    for (const auto& [name, value] : overrides) result.push_back(name + "=" + value);
    return result;
}

} // namespace

// pactl is required as well, because the constructor's readiness check and addPipeSource run it.
bool PulseAudioServer::available() { return findExecutable("pulseaudio") && findExecutable("pactl"); }

PulseAudioServer::PulseAudioServer(const std::filesystem::path& folder) : folder_(folder) {
    std::filesystem::create_directories(folder_ / "runtime");
    // A runtime directory is expected to be accessible to its owner alone, which is mode 0700.
    std::filesystem::permissions(folder_ / "runtime", std::filesystem::perms::owner_all);
    const auto socket = folder_ / "runtime" / "native";
    fifo_ = folder_ / "mic.fifo";
    address_ = "unix:" + socket.string();
    {
        // The enclosing block closes the stream, so the whole script is on disk before the server
        // is started on it.
        std::ofstream script(folder_ / "server.pa");
        script << "load-module module-native-protocol-unix socket=" << socket.string() << " auth-anonymous=1\n"
               << "load-module module-null-sink sink_name=call rate=48000 channels=2\n"
               << "set-default-sink call\n"
               << "load-module module-pipe-source source_name=mic file=" << fifo_.string()
               << " format=s16le rate=" << microphoneRate << " channels=1\n"
               << "set-default-source mic\n";
    }
    // -n skips the default startup script, leaving just the one given with -F. Staying in the
    // foreground keeps the server the direct child held in process_, and the idle time of -1 stops
    // it from quitting while no client is connected.
    const std::vector<std::string> arguments = {
        "pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no", "--disable-shm=yes",
        "--log-target=stderr", "-F", (folder_ / "server.pa").string()};
    const auto variables = environmentWith({{"HOME", folder_.string()},
                                            {"XDG_RUNTIME_DIR", (folder_ / "runtime").string()},
                                            {"XDG_CONFIG_HOME", (folder_ / "config").string()},
                                            {"XDG_STATE_HOME", (folder_ / "state").string()}});
    BackgroundProcess::Options options;
    options.environment = variables;
    options.standardError = folder_ / "pulseaudio.log";
    process_ = std::make_unique<BackgroundProcess>(arguments, options);
    // The script loads "mic" itself, so its feeder is entered by hand instead of through
    // addPipeSource.
    feeders_["mic"] = std::make_unique<Feeder>();
    feeders_["mic"]->fifo = fifo_;
    feeders_["mic"]->rate = microphoneRate;
    environment_.set("PULSE_SERVER", address_);
    // The cheap file checks come first, so pactl is launched only once the socket and the pipe
    // exist.
    process_->waitUntilReady(
        [&] { return std::filesystem::exists(socket) && std::filesystem::exists(fifo_) && pactl({"info"}).succeeded(); },
        options.standardError);
}

PulseAudioServer::~PulseAudioServer() {
    // stopSource leaves the map's entries in place, so calling it inside this loop does not
    // disturb the iteration. Joining the threads before the server goes also matters because a
    // write to a pipe without a reader raises SIGPIPE.
    for (auto& [name, feeder] : feeders_) stopSource(name);
    process_.reset();
}

CommandResult PulseAudioServer::pactl(const std::vector<std::string>& arguments) const {
    std::vector<std::string> command = {"pactl", "--server=" + address_};
    command.insert(command.end(), arguments.begin(), arguments.end());
    CommandOptions options;
    options.timeout = std::chrono::minutes(1);
    return runCommand(command, options);
}

void PulseAudioServer::feedMicrophone(std::vector<std::int16_t> samples) { feedSource("mic", std::move(samples)); }

void PulseAudioServer::stopMicrophone() { stopSource("mic"); }

std::string PulseAudioServer::addPipeSource(const std::string& name, int rate) {
    auto feeder = std::make_unique<Feeder>();
    feeder->fifo = folder_ / (name + ".fifo");
    feeder->rate = rate;
    const auto loaded = pactl({"load-module", "module-pipe-source", "source_name=" + name, "file=" + feeder->fifo.string(),
                               "format=s16le", "rate=" + std::to_string(rate), "channels=1"});
    if (!loaded.succeeded()) throw std::runtime_error("pipe source " + name + " not loaded: " + loaded.summary());
    // Registered only after the module has loaded, so a refused source leaves no feeder behind.
    feeders_[name] = std::move(feeder);
    // pactl prints the module index followed by a newline, which is trimmed for use as an
    // argument.
    std::string module = loaded.standardOutput;
    while (!module.empty() && (module.back() == '\n' || module.back() == ' ')) module.pop_back();
    return module;
}

void PulseAudioServer::feedSource(const std::string& name, std::vector<std::int16_t> samples) {
    // Ending the previous thread first keeps one writer per pipe and leaves feeder.thread free to
    // be assigned. Empty samples therefore just stop the source.
    stopSource(name);
    if (samples.empty()) return;
    // An unknown name throws std::out_of_range here.
    Feeder& feeder = *feeders_.at(name);
    // Set before the thread starts, or its loop could see false and end at once.
    feeder.running = true;
    feeder.thread = std::thread([&feeder, samples = std::move(samples)] {
        // Non-blocking: a suspended source stops reading, and the feeder must still stop when told.
        const int fd = ::open(feeder.fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return;
        const auto start = Clock::now();
        std::size_t written = 0; // frames so far
        while (feeder.running) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
            // The target comes from the total time elapsed, so late wake-ups do not add up. At
            // 16000 Hz, waking after 10 ms and then 25 ms gives targets of 160 and 400, and the
            // second block has 240 frames.
            const auto target = static_cast<std::size_t>(elapsed * feeder.rate);
            std::vector<std::int16_t> block;
            for (; written < target; ++written) block.push_back(samples[written % samples.size()]);
            const char* bytes = reinterpret_cast<const char*>(block.data());
            std::size_t left = block.size() * 2;
            while (left > 0 && feeder.running) {
                const ssize_t count = ::write(fd, bytes, left);
                if (count < 0) {
                    if (errno == EINTR) continue;
                    if (errno != EAGAIN) break;
                    // The pipe is full. Waiting at most 50 ms brings the loop back to check
                    // running even if nobody reads.
                    pollfd writable{fd, POLLOUT, 0};
                    ::poll(&writable, 1, 50);
                    continue;
                }
                bytes += count;
                left -= static_cast<std::size_t>(count);
            }
        }
        ::close(fd);
    });
}

void PulseAudioServer::stopSource(const std::string& name) {
    const auto found = feeders_.find(name);
    if (found == feeders_.end()) return;
    // The flag has to be cleared before the join, which would otherwise wait on an endless loop. A
    // source that was never fed, or is already stopped, has no joinable thread, so repeated calls
    // do nothing.
    found->second->running = false;
    if (found->second->thread.joinable()) found->second->thread.join();
}

} // namespace testsupport
