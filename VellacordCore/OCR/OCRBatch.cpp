/*
 * Gathers the input files, reads each on a thread of its own and returns the results in input
 * order. The calling thread starts the workers, up to a limit it asks the policy for again before
 * each start, and collects what they post to a queue guarded by one mutex. A worker hashes its
 * file, recognises the pages and, when asked to, writes a searchable PDF as the pages arrive. A
 * file that fails yields a result with an error, while a cancelled one yields none.
 */
#include "VellacordCore/OCR/OCRBatch.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <unistd.h>

#include "Platform/Dispatch/ThreadPriority.hpp"
#include "Platform/Foundation/StandardFolders.hpp"
#include "Platform/Security/SHA256.hpp"
#include "Platform/Text/UnicodeText.hpp"
#include "VellacordCore/OCR/SearchablePDF.hpp"

namespace vellacord {

namespace {

namespace fs = std::filesystem;

bool hasSupportedExtension(const fs::path& path) {
    std::string extension = path.extension().string();
    // Turns away names without an extension as well as those ending in a bare dot.
    if (extension.size() < 2) return false;
    extension.erase(0, 1);
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return OCRProcessor::supportedExtensions().contains(extension);
}

bool isHiddenName(const fs::path& path) {
    const std::string name = path.filename().string();
    return !name.empty() && name[0] == '.';
}

/// The path with a leading "~" made the home folder and relative paths made absolute.
fs::path gatheredInputPath(const std::string& input) {
    std::string expanded = input;
    // Only the caller's own home is expanded: "~/scans" keeps its slash after the cut, while
    // "~name" stays as written and counts as a relative path.
    if (expanded == "~" || expanded.starts_with("~/")) expanded = platform::StandardFolders::home().string() + expanded.substr(1);
    fs::path path(expanded);
    if (path.is_relative()) {
        std::error_code error;
        path = fs::current_path(error) / path;
    }
    return path;
}

/// The supported entries below a folder in the order the walk meets them. Hidden names are
/// skipped (a hidden folder is not entered); linked folders are never entered.
void walkInputFolder(const fs::path& folder, bool recursive, std::vector<fs::path>& found) {
    std::error_code error;
    fs::recursive_directory_iterator walk(folder, fs::directory_options::skip_permission_denied, error);
    if (error) return;
    for (; walk != fs::recursive_directory_iterator(); walk.increment(error)) {
        // An error on the way ends the walk but keeps what was found so far.
        if (error) return;
        const fs::path& path = walk->path();
        std::error_code typeError;
        // is_directory follows links, so a linked folder has to be ruled out separately.
        const bool isFolder = walk->is_directory(typeError) && !walk->is_symlink(typeError);
        if (isHiddenName(path)) {
            if (isFolder) walk.disable_recursion_pending();
            continue;
        }
        if (isFolder && !recursive) walk.disable_recursion_pending();
        if (hasSupportedExtension(path)) found.push_back(path);
    }
}

std::string lowerHex(const platform::SHA256::Digest& digest) { return platform::SHA256::hexString(digest); }

} // namespace

// Replacing identifiers rules out the searchable PDF even when the PDF format is chosen: its
// writer is handed the page images just as they were recognised.
bool OCRBatch::wantsSearchablePDF() const { return workflow.formats.contains(OCRFormat::pdf) && !workflow.replaceIdentifiers; }

// Inputs that don't exist are passed over silently. run() excludes its own output folder, so that
// results lying there are not taken as input.
std::vector<fs::path> OCRBatch::files(const std::optional<fs::path>& excluding) const {
    std::vector<fs::path> gathered;
    for (const std::string& input : workflow.inputs) {
        const fs::path path = gatheredInputPath(input);
        std::error_code error;
        const fs::file_status status = fs::status(path, error);
        if (error || !fs::exists(status)) continue;
        if (fs::is_directory(status)) {
            walkInputFolder(path, workflow.recursive, gathered);
        } else if (hasSupportedExtension(path) && !isHiddenName(path)) {
            gathered.push_back(path);
        }
    }

    if (excluding) {
        std::error_code error;
        // The closing slash keeps the match to whole folder names: excluding "/out" must not drop
        // "/output/a.pdf". Links are resolved on both sides, and the folder need not exist yet.
        const std::string prefix = fs::weakly_canonical(*excluding, error).string() + "/";
        if (!error) {
            std::erase_if(gathered, [&](const fs::path& file) {
                std::error_code fileError;
                const std::string resolved = fs::weakly_canonical(file, fileError).string();
                // A file whose path can't be resolved stays in the list.
                return !fileError && resolved.starts_with(prefix);
            });
        }
    }

    std::vector<fs::path> unique;
    std::set<std::string> seen;
    for (const fs::path& file : gathered) {
        // The comparison is on the path's text, so "/a/./b.pdf" and "/a/b.pdf" count as one file,
        // but a link and its target as two. The first one met is kept.
        if (seen.insert(file.lexically_normal().string()).second) unique.push_back(file);
    }

    if (workflow.order == OCRWorkflow::Order::name) {
        std::stable_sort(unique.begin(), unique.end(), [](const fs::path& a, const fs::path& b) {
            return platform::localizedStandardCompare(a.string(), b.string()) < 0;
        });
    } else {
        // Each time is read once before sorting, because a file changing meanwhile would make the
        // comparison inconsistent. Oldest come first, and files without a readable time lead the
        // list.
        std::vector<std::pair<fs::file_time_type, fs::path>> dated;
        for (const fs::path& file : unique) {
            std::error_code error;
            const auto time = fs::last_write_time(file, error);
            dated.emplace_back(error ? fs::file_time_type::min() : time, file);
        }
        std::stable_sort(dated.begin(), dated.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        unique.clear();
        for (auto& entry : dated) unique.push_back(std::move(entry.second));
    }
    return unique;
}

// The names match the files index by index and are unique within one call. "scan.pdf" and
// "scan.png" become "scan" and "scan-2", so a name depends on the files before it.
std::vector<std::string> OCRBatch::outputNames(const std::vector<fs::path>& urls) {
    std::vector<std::string> names;
    std::map<std::string, int> occurrences;
    std::set<std::string> handedOut;
    for (const fs::path& url : urls) {
        const std::string stem = url.stem().string();
        const int occurrence = ++occurrences[stem];
        std::string name = occurrence == 1 ? stem : stem + "-" + std::to_string(occurrence);
        if (handedOut.contains(name)) {
            // A numbered name can collide with a real stem. For the stems "a-2", "a", "a" the
            // second "a" would become "a-2", which is taken, so the search goes on from 3 and
            // gives "a-3".
            for (int number = occurrence == 1 ? 2 : occurrence + 1;; ++number) {
                name = stem + "-" + std::to_string(number);
                if (!handedOut.contains(name)) break;
            }
        }
        handedOut.insert(name);
        names.push_back(std::move(name));
    }
    return names;
}

// Blocks until every started file has ended. Without an output folder no PDF is written.
std::vector<OCRFileResult> OCRBatch::run(const std::optional<fs::path>& output, int maxConcurrent,
                                         const std::function<void(const OCRProgress&)>& progress,
                                         const platform::CancellationToken& cancellation) const {
    const std::vector<fs::path> inputs = files(output);
    const bool searchablePDF = wantsSearchablePDF();
    OCRProcessor processor(workflow.options);
    processor.recognizer = recognizer;
    processor.pageSourceOpener = pageSourceOpener;
    const std::vector<std::string> names = outputNames(inputs);
    // One slot for each input, because files finish in any order.
    std::vector<std::optional<OCRFileResult>> slots(inputs.size());

    const bool writesPDF = output && searchablePDF;
    if (writesPDF && !inputs.empty()) {
        std::error_code ignored; // each file's writer reports the folder's failure on its own
        fs::create_directories(*output, ignored);
    }
    const bool keepImages = !output && searchablePDF && !policy().constrained();
    // Emptied before any worker starts, so that no page image of an earlier batch remains among
    // those stored below.
    if (keepImages) OCRImageCache::shared().removeAll();

    const OCROptions options = workflow.options;
    // Runs on several threads at once, so it only reads the batch's shared state and keeps the
    // result, pages and writer to itself. None means cancelled; other failures travel in the
    // result's error.
    auto readFile = [&, options](std::size_t index, const platform::CancellationToken& token) -> std::optional<OCRFileResult> {
        const auto started = std::chrono::steady_clock::now();
        const fs::path& url = inputs[index];
        OCRFileResult result;
        result.url = url;
        try {
            const auto digest = platform::sha256OfFileCounted(url, hashBlockBytes);
            result.sha256 = lowerHex(digest.digest);
            result.bytes = static_cast<std::int64_t>(digest.bytes);
        } catch (const std::exception&) {
            // An unreadable file still goes on to recognition, which reports it.
        }
        auto elapsed = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(); };
        // Hashing is not given the token, so a cancellation during it is first noticed here.
        if (token.isCancelled()) return std::nullopt;
        std::optional<SearchablePDF::Writer> writer;
        try {
            if (writesPDF) writer.emplace(*output / (names[index] + ".searchable.pdf"));
            std::vector<OCRPage> pages;
            processor.recognizePages(
                url,
                [&](const platform::Image& image, const OCRPage& page) {
                    pages.push_back(page);
                    if (writer) writer->append(image, page);
                    if (keepImages)
                        OCRImageCache::shared().store(image, OCRImageCache::key(url, page.pageNumber - 1, options.maxPixels, options.pdfDPI));
                },
                token);
            if (writer) writer->finish();
            // Set only after the writer has finished: a file that fails halfway, or whose PDF
            // can't be completed, reports its error without pages.
            result.pages = std::move(pages);
        } catch (const platform::CancellationError&) {
            // This handler must stay ahead of the general ones, which would report a cancellation
            // as a file error.
            if (writer) writer->abort();
            return std::nullopt;
        } catch (const std::exception& error) {
            if (writer) writer->abort();
            result.error = error.what();
        } catch (...) {
            if (writer) writer->abort();
            result.error = "The file could not be read.";
        }
        result.seconds = elapsed();
        return result;
    };

    // Each file runs on a thread of its own; finished files come back through `done`.
    platform::CancellationSource batch(cancellation);
    // Guards `done` alone. The threads, the counters and the slots are touched only by the calling
    // thread and need no lock.
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::pair<std::size_t, std::optional<OCRFileResult>>> done;
    std::map<std::size_t, std::thread> threads;
    std::size_t next = 0;
    std::size_t inFlight = 0;
    std::int64_t finished = 0;
    const int requested = maxConcurrent >= 2 ? maxConcurrent : 1;
    // Should anything below throw (a progress function), files in flight are cancelled and
    // every thread is joined before the state they use goes away.
    struct JoinOnExit {
        platform::CancellationSource& batch;
        std::map<std::size_t, std::thread>& threads;
        ~JoinOnExit() {
            // Above zero while an exception unwinds the stack. On a normal return the loop has
            // already joined every thread.
            if (std::uncaught_exceptions() > 0) batch.cancel();
            for (auto& [index, thread] : threads) {
                if (thread.joinable()) thread.join();
            }
        }
    } joinOnExit{batch, threads};

    for (;;) {
        // The limit is asked for anew before each start, so a change of policy takes effect during
        // the batch; files already running are left to finish.
        while (!batch.isCancelled() && next < inputs.size() &&
               inFlight < static_cast<std::size_t>(policy().concurrency(requested, perFileBytes))) {
            const bool utility = policy().jobPriority() == TaskPriority::utility;
            const std::size_t index = next++;
            ++inFlight;
            // The index is copied because `next` moves on while the thread runs.
            threads[index] = std::thread([&, index, utility, token = batch.token()] {
                if (utility) platform::lowerCurrentThreadToUtility();
                std::optional<OCRFileResult> result;
                try {
                    result = readFile(index, token);
                } catch (...) {
                    // An exception leaving a thread's function would end the process. The empty
                    // result is still posted, as the loop would otherwise wait for this file
                    // forever.
                    result.reset();
                }
                const std::lock_guard lock(mutex);
                done.emplace_back(index, std::move(result));
                changed.notify_all();
            });
        }
        // Reached when all files are done, or after a cancellation once those in flight have come
        // back.
        if (inFlight == 0) break;
        std::unique_lock lock(mutex);
        // The condition also covers a result posted before the wait began, whose notification
        // would otherwise be missed.
        changed.wait(lock, [&] { return !done.empty(); });
        auto [index, result] = std::move(done.front());
        done.pop_front();
        // Released before joining and reporting, so that other workers can post meanwhile.
        lock.unlock();
        // The file's thread has nothing left to do but end.
        threads[index].join();
        threads.erase(index);
        --inFlight;
        if (result) {
            // Failed files count as finished, cancelled ones don't, so after a cancellation the
            // count can stay below the total. Progress is reported from the calling thread, one
            // file at a time.
            ++finished;
            const std::string file = result->url.filename().string();
            slots[index] = std::move(result);
            if (progress) progress(OCRProgress{finished, static_cast<std::int64_t>(inputs.size()), file});
        }
    }
    std::vector<OCRFileResult> results;
    // Slots of cancelled or never started files are empty and skipped, so the list can be shorter
    // than the inputs; match results by their `url`, not by index.
    for (auto& slot : slots) {
        if (slot) results.push_back(std::move(*slot));
    }
    return results;
}

} // namespace vellacord
