// The whole road of one interview through the document controller, headless: an espeak-ng
// interview of two voices taking turns (pauses, names, an e-mail address, numbers) saved as a
// stereo 44.1 kHz M4A, transcribed by the controller's own job (decoding, PocketSphinx, the
// silence guard, the online diarizer on tiny level-telling models), opened with its identifier
// detection, saved, and exported in every format. The bench thread plays the window: it pumps
// the main queue every 10 ms, records the longest gap between those ticks and samples the
// banner's progress text.
//
// Beside it in the same run: ffmpeg converting the M4A to a 16 kHz WAV and Debian's
// pocketsphinx_batch recognising that WAV with the same models, once before and once after the
// road, so the ratios compare runs under the same load. VELLACORD_BENCH_REFERENCE=once keeps only
// the run before; =beside runs it once in another process while the road runs (an hour's
// reference takes about as long as the road's recognition); =none measures the road alone.
//
// It prints a table of stages (wall time, share of the audio's length, CPU time) and the figures
// beside it. VELLACORD_BENCH_MINUTES sets the interview's length (60 by default); the interview is
// kept in $TMPDIR/vellacord-road-bench between runs.

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Halvenmoor/ModelHub/ModelHub.hpp"
#include "Platform/Dispatch/MainQueue.hpp"
#include "Platform/Log/Logger.hpp"
#include "Platform/Speech/SpeechRecognizer.hpp"
#include "TestSupport/RunCommand.hpp"
#include "TestSupport/TemporaryDirectory.hpp"
#include "TestSupport/TextPages.hpp"
#include "TestSupport/WavFile.hpp"
#include "VellacordCore/AppModel/AppModel.hpp"
#include "VellacordCore/Export/ExportSheetState.hpp"
#include "VellacordCore/Speakers/ModelStore.hpp"
#include "VellacordCore/Tests/LevelDiarizerModels.hpp"

namespace transcription_road_bench {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Runs one spoken interview through the application model and prints where the time goes. The kept
// audio and its script come from interviewFile(), while PrivateHome redirects the process's
// folders and models before any application model is made. The benchmark thread then acts as the
// main thread: it pumps a manual queue until the document is open and detection has reported,
// while StageLog gathers timings from log lines. Saving, exporting and the closing table follow on
// the same thread. Clock and CPU readings are taken before any later reference run, so that run
// stays out of the road's figures.
int interviewMinutes() {
    const char* minutes = std::getenv("VELLACORD_BENCH_MINUTES");
    // atoi gives 0 for text that is no number, so "abc", "0" and "-5" all become 1 minute; only an
    // unset variable gives 60.
    return minutes ? std::max(1, std::atoi(minutes)) : 60;
}

enum class ReferenceRuns { twice, once, beside, none };

ReferenceRuns referenceRuns() {
    const char* runs = std::getenv("VELLACORD_BENCH_REFERENCE");
    // An unset variable and an unknown word both fall through to the default, twice.
    const std::string choice = runs ? runs : "";
    if (choice == "once") return ReferenceRuns::once;
    if (choice == "beside") return ReferenceRuns::beside;
    if (choice == "none") return ReferenceRuns::none;
    return ReferenceRuns::twice;
}

double secondsBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

// User plus system time of all threads in this process, so it can exceed the wall time. Child
// processes such as ffmpeg and pocketsphinx_batch are not in it.
double cpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

// The field is matched at the start of a line and must include its colon. For "VmHWM:   524288 kB"
// atol skips the blanks and stops at the unit, giving 524288. A field that is not found gives 0.
long statusKilobytes(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + field.size());
    return 0;
}

// For commands whose running time grows with the interview's length; the short commands for single
// turns keep the default options.
testsupport::CommandOptions longCommand() {
    testsupport::CommandOptions options;
    options.timeout = std::chrono::hours(4);
    return options;
}

// Voice 0 is the interviewer (loud), voice 1 the participant (quiet): the tiny speaker models
// tell the two apart by level.
const std::vector<std::pair<int, std::string>> interviewTurns = {
    {0, "Thank you for coming in today, Maria. Could you tell me where you grew up?"},
    {1, "I grew up in Leeds, on Harrow Street, number 42. My father worked at the mill and my mother taught "
        "at the school on the hill."},
    {0, "How can people reach you if they have questions about this project later on?"},
    {1, "They can write to maria dot lopez at example dot org, or call me on 0 7 7 0 0, 9 0 0, 1 2 3."},
    {0, "When did you move away from Leeds, and why?"},
    {1, "We moved to Oslo in 1998, when I was fourteen. My brother Daniel stayed behind with our aunt Helen."},
    {0, "What do you remember about the first winter there?"},
    {1, "It was dark by three in the afternoon. We walked everywhere and knew every family on our street, "
        "and Doctor Patel lived two doors down."},
    {0, "Did you keep in touch with anyone from school?"},
    {1, "Yes, my friend Sarah Jones. We still talk every Sunday, and she visited in June with her two "
        "children."},
    {0, "That is lovely. Is there anything else you would like to add before we finish this part?"},
    {1, "Only that the years in Leeds shaped me more than I knew at the time."},
};

// The interview, made once per length and kept with the text it speaks ("….txt" beside it):
// espeak-ng speaks each turn once, the turns repeat with pauses of 0.7 to 2.5 seconds until the
// length is reached, and ffmpeg encodes the whole as stereo 44.1 kHz AAC.
fs::path interviewFile() {
    const auto folder = fs::temp_directory_path() / "vellacord-road-bench";
    fs::create_directories(folder);
    // The length is part of the name, so interviews of different lengths are kept side by side.
    const auto file = folder / ("interview-" + std::to_string(interviewMinutes()) + "min.m4a");
    auto script = file;
    script.replace_extension(".txt");
    // Both files are needed, as the script is the reference for the word error rate. A kept
    // interview is reused as it is: after a change to the turns, the voices or the encoding,
    // delete the folder to have it made again.
    if (fs::exists(file) && fs::exists(script)) return file;
    testsupport::TemporaryDirectory scratch;
    std::vector<std::vector<float>> spoken;
    for (const auto& [voice, text] : interviewTurns) {
        const auto wav = scratch.path() / "turn.wav";
        const auto resampled = scratch.path() / "turn16k.wav";
        testsupport::runCommand(testsupport::espeakCommand(
            {"-v", voice == 0 ? "en-us+f2" : "en-us", "-s", "150", "-w", wav.string(), text}));
        // Every turn is brought to 16 kHz mono first, so the samples can be joined end to end at
        // one rate.
        testsupport::runCommand(
            {"ffmpeg", "-v", "error", "-y", "-i", wav.string(), "-ar", "16000", "-ac", "1", resampled.string()});
        auto samples = testsupport::readWav(resampled).samples;
        // A quarter of the amplitude is about 12 dB quieter, and this difference in level is what
        // the tiny speaker models go by.
        for (auto& sample : samples) sample *= voice == 0 ? 1.0f : 0.25f;
        spoken.push_back(std::move(samples));
    }
    // Length in samples: 60 minutes are 60 × 60 × 16000 = 57,600,000.
    const auto total = static_cast<std::size_t>(interviewMinutes()) * 60 * 16000;
    std::vector<float> all;
    // The loop can run past the total by one turn and its pause; 30 seconds of spare room keeps
    // that from moving the whole buffer.
    all.reserve(total + 16000 * 30);
    std::string said;
    // The pause alone adds at least 0.7 s per pass, so the loop ends even if a turn came out
    // empty.
    for (std::size_t turn = 0; all.size() < total; ++turn) {
        const auto& next = spoken[turn % spoken.size()];
        all.insert(all.end(), next.begin(), next.end());
        said += interviewTurns[turn % interviewTurns.size()].second + "\n";
        // The factor (turn × 5) % 7 runs 0, 5, 3, 1, 6, 4, 2, so the pauses are 0.7, 2.2, 1.6,
        // 1.0, 2.5, 1.9 and 1.3 s. With 12 turns and 7 pauses, the same pairing returns only after
        // 84 turns.
        const double pause = 0.7 + 0.3 * static_cast<double>((turn * 5) % 7);
        all.resize(all.size() + static_cast<std::size_t>(pause * 16000), 0.0f);
    }
    // Cuts the overshoot to the exact length, possibly in mid-word, while the script keeps the
    // last turn whole.
    all.resize(total);
    const auto wav = scratch.path() / "interview.wav";
    testsupport::writeWav(wav, {all}, 16000, testsupport::WavSampleFormat::pcm16);
    // Encoded under another name in the same folder, so a run that is broken off never leaves a
    // half-written file under the final name. The name still ends in .m4a, from which ffmpeg
    // chooses the container.
    const auto partial = folder / ("partial-" + file.filename().string());
    const auto encoded = testsupport::runCommand({"ffmpeg", "-v", "error", "-y", "-i", wav.string(), "-ar", "44100",
                                                  "-ac", "2", "-c:a", "aac", "-b:a", "128k", partial.string()},
                                                 longCommand());
    if (!encoded.succeeded()) throw std::runtime_error("ffmpeg could not make the interview: " + encoded.summary());
    // The temporary stream closes at the end of this statement, so the script is complete before
    // the rename makes the audio visible.
    std::ofstream(script) << said;
    fs::rename(partial, file);
    return file;
}

// The whole file as one string; a file that cannot be opened gives an empty one.
std::string fileText(const fs::path& path) {
    std::ifstream file(path);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// A private home with the tiny speaker models, for the whole process.
struct PrivateHome {
    testsupport::TemporaryDirectory home{"vellacord-road-bench-home"};
    PrivateHome() {
        // Each variable gets a path named after itself inside the temporary folder, so the user's
        // own settings and data are not the ones these variables point to. This has to happen
        // before the application model is made.
        for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
            ::setenv(name, (home.path() / name).c_str(), 1);
        fs::create_directories(home.path() / "models" / "speakers");
        vellacord::testing::writeLevelDiarizerBundles(home.path() / "models" / "speakers");
        ::setenv("VELLACORD_MODELS_DIR", (home.path() / "models").c_str(), 1);
        vellacord::ModelStore::setDownloadRootOverride(home.path() / "downloads");
        halvenmoor::ModelHub::setOfflineMode(true);
    }
};

// Save panels that answer with a file in the output folder.
struct OutputPanels : vellacord::Panels {
    fs::path folder;
    explicit OutputPanels(fs::path where) : folder(std::move(where)) {}
    // Answers at once with the proposed name, so a save or export never waits for a person.
    std::optional<fs::path> runSavePanel(const vellacord::SavePanelRequest& request) override {
        return folder / request.proposedName;
    }
    // An empty list stands for a panel closed without a choice.
    std::vector<fs::path> runOpenPanel(const vellacord::OpenPanelRequest&) override { return {}; }
    vellacord::UnsavedChangesAnswer askToSaveChanges(const std::string&, vellacord::UnsavedChangesMoment) override {
        return vellacord::UnsavedChangesAnswer::dontSave;
    }
};

// The stage lines the controller logs ("Transcription stage decoding of x.m4a: 1.2 s wall, …").
struct StageLog {
    // Held both while a line is heard and while the table reads the stages, since log entries may
    // come from worker threads.
    std::mutex lock;
    // Stage name with its wall and CPU seconds, in the order logged; the table relies on that
    // order for the decoding time.
    std::vector<std::pair<std::string, std::pair<double, double>>> stages;
    std::optional<double> speakerRun;

    void hear(const platform::LogEntry& entry) {
        char stage[64] = {};
        double wall = 0, cpu = 0;
        const std::lock_guard guard(lock);
        // "%*s" swallows the file name with its colon and is not counted, hence 3 matches.
        // "Transcription stage decoding of interview-60min.m4a: 1.2 s wall, 3.4 s CPU" gives
        // decoding, 1.2 and 3.4. Stage and file name must each be free of spaces, or the line does
        // not match.
        if (std::sscanf(entry.message.c_str(), "Transcription stage %63s of %*s %lf s wall, %lf s CPU", stage, &wall,
                        &cpu) == 3) {
            stages.push_back({stage, {wall, cpu}});
        } else if (entry.message.rfind("Speaker run of ", 0) == 0) {
            // The last ": " is taken, so a colon earlier in the line does no harm; atof then reads
            // the number and ignores what follows. A later speaker run replaces an earlier one.
            const auto colon = entry.message.rfind(": ");
            if (colon != std::string::npos) speakerRun = std::atof(entry.message.c_str() + colon + 2);
        }
    }
};

// The banner's share of the work from the status text ("… 42%"); none when it names no share.
std::optional<double> statusShare(const std::optional<std::string>& status) {
    if (!status || status->empty() || status->back() != '%') return std::nullopt;
    // The number is what follows the last space: "Working… 42%" gives 0.42, while "42%" without a
    // space gives none.
    const auto space = status->rfind(' ');
    if (space == std::string::npos) return std::nullopt;
    return std::atof(status->c_str() + space + 1) / 100.0;
}

// All zero until a run fills it, which is how it stays when no reference is asked for.
struct Reference {
    double ffmpegSeconds = 0;
    double batchSeconds = 0;
    std::size_t words = 0;
    std::string text;
};

// ffmpeg to a 16 kHz WAV, then pocketsphinx_batch on it with the recognizer's own models and
// settings (the whole file one utterance, no silence removal).
Reference runReference(const fs::path& interview, const fs::path& folder) {
    Reference reference;
    // The base name must match the line in batch.ctl: pocketsphinx_batch joins -cepdir, that line
    // and -cepext into the path of this file.
    const auto wav = folder / "interview16k.wav";
    auto start = Clock::now();
    const auto converted = testsupport::runCommand(
        {"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", interview.string(), "-ar", "16000", "-ac", "1", wav.string()},
        longCommand());
    reference.ffmpegSeconds = secondsBetween(start, Clock::now());
    if (!converted.succeeded()) throw std::runtime_error("ffmpeg failed: " + converted.summary());
    platform::SpeechModel model;
    // There is no break, so the last en-US model listed is the one used.
    for (const auto& installed : platform::SpeechRecognizer::installedModels())
        if (installed.locale == "en-US") model = installed;
    std::ofstream(folder / "batch.ctl") << "interview16k\n";
    const auto hypothesis = folder / "batch.hyp";
    // The clock starts again here, so conversion and recognition are timed apart. As a separate
    // process, the batch command has its model loading inside its time.
    start = Clock::now();
    const auto batch = testsupport::runCommand(
        {"pocketsphinx_batch", "-adcin", "yes", "-cepdir", folder.string(), "-cepext", ".wav", "-ctl",
         (folder / "batch.ctl").string(), "-hyp", hypothesis.string(), "-hmm", model.acousticModel.string(), "-lm",
         model.languageModel.string(), "-dict", model.dictionary.string(), "-remove_silence", "no", "-logfn",
         (folder / "batch.log").string()},
        longCommand());
    reference.batchSeconds = secondsBetween(start, Clock::now());
    if (!batch.succeeded()) throw std::runtime_error("pocketsphinx_batch failed: " + batch.summary());
    std::ifstream hyp(hypothesis);
    std::string word;
    while (hyp >> word) {
        // A hypothesis "i grew up (interview16k -1234)" counts 3 words and stops at the bracket,
        // so the id and score do not enter the word error rate.
        if (word.front() == '(') break; // the utterance id "(interview16k …)" at the end
        ++reference.words;
        reference.text += word + " ";
    }
    return reference;
}

// The first three fields are the averages over 1, 5 and 15 minutes; they show whether the runs
// compared had a similarly busy machine.
std::string loadAverage() {
    std::ifstream file("/proc/loadavg");
    std::string one, five, fifteen;
    file >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

void BM_InterviewRoad(benchmark::State& state) {
    // Static, so the folders that the environment names last for the rest of the process.
    static PrivateHome home;
    const fs::path interview = interviewFile();
    const double audioSeconds = interviewMinutes() * 60.0;
    testsupport::TemporaryDirectory output{"vellacord-road-bench-output"};
    const auto copy = output.path() / interview.filename();
    // The road works on a copy in the output folder, which leaves the kept interview untouched for
    // later runs.
    fs::copy_file(interview, copy);

    for (auto _ : state) {
        std::printf("load average at the start: %s\n", loadAverage().c_str());
        const ReferenceRuns runs = referenceRuns();
        Reference before;
        // A future from std::async waits in its destructor. If the road fails and returns early,
        // the reference run therefore ends before the output folder it writes to is removed.
        std::future<Reference> beside;
        // launch::async forces a thread of its own; a deferred call would only start at get(),
        // after the road.
        if (runs == ReferenceRuns::beside)
            beside = std::async(std::launch::async, [&] { return runReference(copy, output.path()); });
        else if (runs != ReferenceRuns::none)
            before = runReference(copy, output.path());
        if (runs == ReferenceRuns::once || runs == ReferenceRuns::twice) std::printf("load average after the first reference run: %s\n", loadAverage().c_str());

        // The sink below holds a reference to this object, so every way out of the iteration must
        // clear the sink before the log goes.
        StageLog log;
        platform::setMinimumLogLevel(platform::LogLevel::info);
        platform::setLogSink([&log](const platform::LogEntry& entry) { log.hear(entry); });

        // Tasks for the main queue run only when runPending() is called here, so this thread is
        // the main thread and its delays can be measured.
        auto main = std::make_shared<platform::ManualMainQueue>();
        vellacord::AppModelSeams seams;
        seams.panels = std::make_shared<OutputPanels>(output.path());
        const auto model = vellacord::AppModel::make(std::move(seams), main);
        std::optional<Clock::time_point> opened, detected;
        // Only the first document change with a document present counts as opened, and a detection
        // change counts only after that, so the detection time cannot be negative.
        model->addChangeObserver([&](vellacord::AppModel::Field field) {
            if (field == vellacord::AppModel::Field::doc && model->doc() && !opened) opened = Clock::now();
            if (field == vellacord::AppModel::Field::detection && opened && !detected) detected = Clock::now();
        });

        // On Linux, writing 5 resets the peak resident size to the current one. Without it VmHWM
        // could still show the making of the interview, whose 57,600,000 float samples for an hour
        // take about 220 MiB.
        std::ofstream("/proc/self/clear_refs") << "5"; // the peak starts from here
        const double cpuStart = cpuSeconds();
        const auto started = Clock::now();
        model->transcribe(copy);
        std::vector<std::pair<double, double>> progress; // (seconds since the start, share)
        double longestGap = 0;
        double longestPump = 0; // the longest the main queue's own tasks kept it busy at once
        double lastShare = 0;
        bool backwards = false;
        // Taken after transcribe() has returned, so the time of that call is not counted as a gap.
        auto lastTick = Clock::now();
        auto nextTick = lastTick;
        // Processing may end before detection reports, so both are waited for.
        while (!detected || model->isProcessing()) {
            // The next tick follows the schedule, not the end of the work: after 3 ms of tasks the
            // thread sleeps about 7 ms.
            nextTick += std::chrono::milliseconds(10);
            std::this_thread::sleep_until(nextTick);
            const auto tick = Clock::now();
            // A gap spans the sleep and the tasks of the tick before. If those tasks take 30 ms,
            // the next tick comes at 30 instead of 10 and the gap is 30 ms; the schedule then
            // restarts there, with the next tick due at 40.
            longestGap = std::max(longestGap, secondsBetween(lastTick, tick));
            lastTick = tick;
            if (tick > nextTick + std::chrono::milliseconds(10)) nextTick = tick; // no burst of catch-up ticks
            main->runPending();
            // Counts the tasks alone, which tells a slow task apart from a thread that woke late.
            longestPump = std::max(longestPump, secondsBetween(tick, Clock::now()));
            if (const auto share = statusShare(model->status())) {
                if (*share < lastShare) backwards = true;
                // Only changes are kept, besides the first sample, so the distance between two
                // entries is the time the banner stood still.
                if (progress.empty() || *share != lastShare) progress.push_back({secondsBetween(started, tick), *share});
                lastShare = *share;
            }
            // After an error the detection may never report, and without this the loop could run
            // for ever.
            if (model->errorMessage()) break;
        }
        // Taken before saving and exporting, so it covers the transcription, opening and detection
        // only.
        const double cpuRoad = cpuSeconds();
        if (!model->doc() || model->errorMessage()) {
            platform::setLogSink(nullptr);
            state.SkipWithError(("the road failed: " + model->errorMessage().value_or("no document")).c_str());
            return;
        }

        // The user saves and exports every format, one after the other, on the main thread.
        const auto saveStart = Clock::now();
        model->save();
        const double saveSeconds = secondsBetween(saveStart, Clock::now());
        std::vector<std::pair<std::string, double>> exports;
        for (const auto format : vellacord::allExportFormats) {
            // A new sheet for each format, so an error from one export is not reported again for
            // the next.
            vellacord::ExportSheetState sheet;
            sheet.format = format;
            const auto exportStart = Clock::now();
            model->exportDocument(sheet);
            exports.push_back({std::string(vellacord::rawValue(format)), secondsBetween(exportStart, Clock::now())});
            // A failed export is reported but does not stop the run, and its time stays in the
            // table.
            if (sheet.error) std::printf("export %s failed: %s\n", exports.back().first.c_str(), sheet.error->c_str());
        }
        // Runs what saving and exporting left in the queue, so that work is still inside the
        // total.
        main->runPending();
        const auto finished = Clock::now();
        const double cpuEnd = cpuSeconds();
        // Read before the second reference run and the word comparison, so neither can raise the
        // peak.
        const long peakKiB = statusKilobytes("VmHWM:");
        platform::setLogSink(nullptr);
        platform::setMinimumLogLevel(platform::LogLevel::defaultLevel);

        std::printf("load average after the road: %s\n", loadAverage().c_str());
        if (beside.valid()) {
            // Waits for the run if it is still going, and rethrows its exception if it failed.
            before = beside.get();
            std::printf("load average after the reference beside the road: %s\n", loadAverage().c_str());
        }
        // With a single reference run this is a copy of it, so the means below equal that run;
        // with none both are zero.
        const Reference after = runs == ReferenceRuns::twice ? runReference(copy, output.path()) : before;
        if (runs == ReferenceRuns::twice) std::printf("load average at the end: %s\n", loadAverage().c_str());

        // The table.
        std::printf("\n%d-minute interview (%s), %zu words, %zu findings\n", interviewMinutes(),
                    interview.filename().c_str(), model->doc()->transcript.words.size(), model->findings().size());
        std::printf("%-28s %10s %10s %10s\n", "stage", "wall s", "of audio", "CPU s");
        // Shares are of the audio's length: 36 s of a 60-minute interview print as 1.00%. A row
        // without a CPU figure shows "-".
        const auto row = [&](const std::string& name, double wall, std::optional<double> cpu) {
            std::printf("%-28s %10.2f %9.2f%% %10s\n", name.c_str(), wall, 100 * wall / audioSeconds,
                        cpu ? std::to_string(*cpu).substr(0, 8).c_str() : "-");
        };
        double recognition = 0, outside = 0;
        {
            const std::lock_guard guard(log.lock);
            for (const auto& [name, times] : log.stages) {
                row(name, times.first, times.second);
                if (name == "recognition") recognition = times.first;
                else outside += times.first;
            }
            if (log.speakerRun) row("(speaker run, beside)", *log.speakerRun, std::nullopt);
        }
        // This spans the stages already listed, so the rows overlap and do not add up to the
        // total.
        const double openSeconds = opened ? secondsBetween(started, *opened) : 0;
        const double detection = opened && detected ? secondsBetween(*opened, *detected) : 0;
        row("job to open document", openSeconds, std::nullopt);
        row("identifier detection", detection, std::nullopt);
        row("save", saveSeconds, std::nullopt);
        double exportTotal = 0;
        for (const auto& [name, seconds] : exports) {
            row("export " + name, seconds, std::nullopt);
            exportTotal += seconds;
        }
        const double total = secondsBetween(started, finished);
        row("total", total, cpuEnd - cpuStart);
        // Everything but the recognition stage's wall time, saving, exporting and waiting
        // included. For an hour of audio the 2% target is 72 s.
        outside = total - recognition;
        std::printf("transcription road CPU %.1f s; save and exports %.2f s\n", cpuRoad - cpuStart,
                    saveSeconds + exportTotal);
        std::printf("outside the recognizer: %.2f s = %.2f%% of the audio (target 2%%)\n", outside,
                    100 * outside / audioSeconds);
        const bool referenced = runs != ReferenceRuns::none;
        const double batchMean = (before.batchSeconds + after.batchSeconds) / 2;
        if (referenced)
            std::printf("pocketsphinx_batch: %.2f s and %.2f s (%zu words); our recognition %.2f s = %.3f x their mean "
                    "(target 1.05)\n",
                    before.batchSeconds, after.batchSeconds, before.words, recognition, recognition / batchMean);
        // Both transcripts against the text espeak-ng spoke (its last turn cut off by the length).
        std::string ours;
        for (const auto& word : model->doc()->transcript.words) ours += word.text + " ";
        // The script lies beside the kept interview, not beside the copy in the output folder.
        auto script = interview;
        script.replace_extension(".txt");
        const std::string spoken = fileText(script);
        std::printf("word error rate against the spoken text: ours %.4f, pocketsphinx_batch %s\n",
                    1 - testsupport::wordAccuracy(spoken, ours),
                    referenced ? std::to_string(1 - testsupport::wordAccuracy(spoken, before.text)).c_str() : "not run");
        // Takes the first stage logged, by position and not by name, so decoding has to stay the
        // first stage the controller reports.
        const double decoding = log.stages.empty() ? 0 : log.stages.front().second.first;
        if (referenced)
            std::printf("ffmpeg to 16 kHz WAV: %.2f s and %.2f s; our decoding %.2f s = %.3f x their mean\n",
                    before.ffmpegSeconds, after.ffmpegSeconds, decoding,
                    decoding / ((before.ffmpegSeconds + after.ffmpegSeconds) / 2));
        std::printf("peak resident memory %.0f MiB (target 1024)\n", static_cast<double>(peakKiB) / 1024);
        std::printf("longest gap between 10 ms main-queue ticks while transcribing: %.1f ms (target 50)\n",
                    longestGap * 1000);
        std::printf("longest run of main-queue tasks at one tick: %.1f ms (the rest of a gap is the thread waiting "
                    "for a core)\n",
                    longestPump * 1000);
        // Only the time between kept samples counts: samples at 2.0, 5.5 and 6.0 s give 3.5 s. The
        // wait before the first one is printed apart.
        double longestStall = 0;
        for (std::size_t i = 1; i < progress.size(); ++i)
            longestStall = std::max(longestStall, progress[i].first - progress[i - 1].first);
        std::printf("progress: %zu samples from %.2f to %.2f, %s, longest time without a rise %.1f s, first share "
                    "at %.1f s\n",
                    progress.size(), progress.empty() ? 0.0 : progress.front().second,
                    progress.empty() ? 0.0 : progress.back().second, backwards ? "WENT BACK" : "never back",
                    longestStall, progress.empty() ? 0.0 : progress.front().first);

        // Left out when there is no reference, as the mean would be zero.
        if (referenced) state.counters["recognition_ratio"] = recognition / batchMean;
        state.counters["outside_share"] = outside / audioSeconds;
        state.counters["peak_MiB"] = static_cast<double>(peakKiB) / 1024;
        state.counters["main_gap_ms"] = longestGap * 1000;
        state.counters["main_busy_ms"] = longestPump * 1000;
        // Below 1 is faster than the speech itself: 900 s for an hour of audio gives 0.25.
        state.counters["realtime"] = total / audioSeconds;
    }
}
// One iteration, since a single pass with its reference runs is long and prints a whole table.
BENCHMARK(BM_InterviewRoad)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

} // namespace transcription_road_bench
