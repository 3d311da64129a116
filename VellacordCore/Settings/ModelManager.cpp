/*
 * Keeps the list of models with their disk state and runs downloads and deletions against it. A
 * download marks its row as working, runs on the background executor and sends progress and its
 * outcome back as main-queue tasks, so the rows need no lock. Both a finished download and a
 * deletion end in refresh(), which reads the disk again and tells the observers. The error and its
 * model are shared by all rows, so a later failure replaces an earlier one.
 */
#include "VellacordCore/Settings/ModelManager.hpp"

#include <exception>
#include <map>

#include "Platform/Dispatch/DispatchQueue.hpp"
#include "Halvenmoor/ModelHub/DomainError.hpp"
#include "Halvenmoor/ModelHub/DownloadError.hpp"
#include "Halvenmoor/ModelHub/RetryPolicy.hpp"
#include "Platform/Foundation/ErrorText.hpp"
#include "Platform/Net/URLError.hpp"
#include "QuorbelCore/Hub/HubClientError.hpp"
#include "VellacordCore/Transcription/Engines/ModelCache.hpp"

namespace vellacord {

// Empty seams are filled before construction, so later code calls them without checking. The
// manager must be owned by a shared_ptr, because download() relies on weak_from_this(); the
// private constructor rules out make_shared, hence the plain new.
std::shared_ptr<ModelManager> ModelManager::make(Seams seams, std::shared_ptr<platform::MainQueue> mainQueue) {
    if (!seams.download)
        seams.download = [](ModelID id, const ModelStore::Progress& progress) { ModelStore::download(id, progress); };
    if (!seams.unload) seams.unload = [](ModelID id) { ModelCache::unload(id); };
    if (!seams.background) seams.background = std::make_shared<platform::ConcurrentQueue>("vellacord.modeldownloads", 5);
    if (!mainQueue) mainQueue = platform::MainQueue::shared();
    std::shared_ptr<ModelManager> manager(new ModelManager(std::move(seams), std::move(mainQueue)));
    manager->refresh();
    return manager;
}

ModelManager::ModelManager(Seams seams, std::shared_ptr<platform::MainQueue> mainQueue)
    : seams_(std::move(seams)), main_(std::move(mainQueue)) {}

ModelManager& ModelManager::shared() {
    // Never destroyed: downloads still running at exit hold it only weakly.
    static const auto* instance = new std::shared_ptr<ModelManager>(make());
    return **instance;
}

void ModelManager::publish() { observers_.notify(); }

namespace {

// The URL-loading failures that mean the hub could not be reached at all, or the connection to
// it broke: no answer from a server, as opposed to a server's refusal.
bool unreachableNetwork(long code) {
    using platform::URLError;
    switch (code) {
    case URLError::timedOut:
    case URLError::cannotFindHost:
    case URLError::cannotConnectToHost:
    case URLError::networkConnectionLost:
    case URLError::dnsLookupFailed:
    case URLError::notConnectedToInternet: return true;
    default: return false;
    }
}

// Whether `error`, or an error it was made from, is such a failure. The model libraries wrap
// their causes in several ways: an underlying error held by the error, or a nested exception.
bool failedOnTheNetwork(const std::exception_ptr& error, int depth = 0) {
    // A missing cause ends the search. The depth limit ends it for very long or circular chains,
    // which then count as not caused by the network.
    if (!error || depth > 16) return false;
    // An exception thrown with std::throw_with_nested also derives from std::nested_exception,
    // which the cast detects whatever its main type is.
    const auto nested = [depth](const std::exception& wrapper) {
        const auto* inner = dynamic_cast<const std::nested_exception*>(&wrapper);
        return inner && failedOnTheNetwork(inner->nested_ptr(), depth + 1);
    };
    // An exception_ptr can be inspected only by throwing it again. The handler for std::exception
    // has to follow the specific ones, which it would otherwise catch first.
    try {
        std::rethrow_exception(error);
    } catch (const platform::URLError& failure) {
        return unreachableNetwork(failure.code()) || nested(failure);
    } catch (const halvenmoor::DomainError& failure) {
        // The code is compared only in the url domain, since the same number may mean something
        // else in another; failing that, the search goes on through the causes.
        if (failure.domain() == halvenmoor::ErrorDomain::url && unreachableNetwork(failure.code())) return true;
        return failedOnTheNetwork(failure.underlying(), depth + 1) || nested(failure);
    } catch (const halvenmoor::DownloadError& failure) {
        return failedOnTheNetwork(failure.underlying(), depth + 1) || nested(failure);
    } catch (const halvenmoor::RetryPolicy::RetryAfterHint& failure) {
        return failedOnTheNetwork(failure.underlying(), depth + 1) || nested(failure);
    } catch (const quorbel::Hub::HubClientError& failure) {
        if (failure.urlError() && unreachableNetwork(failure.urlError()->code())) return true;
        return failedOnTheNetwork(failure.underlyingError(), depth + 1) || nested(failure);
    } catch (const std::exception& failure) {
        return nested(failure);
    } catch (...) {
        return false;
    }
}

} // namespace

// For example, a DownloadError whose underlying error is a DomainError of the url domain with the
// code timedOut gives the offline text, because the search finds the cause one level down.
std::string ModelManager::failureDescription(const std::exception_ptr& error) {
    if (failedOnTheNetwork(error)) return offlineDescription;
    return platform::errorText(error);
}

// The pointer leads into rows_ and is void once refresh() replaces the list, so it must not be
// kept across a refresh or a publish, whose observers may call one.
ModelManager::Row* ModelManager::findRow(ModelID id) {
    for (auto& row : rows_)
        if (row.info.id == id) return &row;
    return nullptr;
}

const ModelManager::Row* ModelManager::row(ModelID id) const {
    for (const auto& row : rows_)
        if (row.info.id == id) return &row;
    return nullptr;
}

void ModelManager::refresh() {
    // These pointers lead into the current rows_, so rows_ may be replaced only after the new list
    // is complete.
    std::map<ModelID, const Row*> old;
    for (const auto& row : rows_) old.emplace(row.info.id, &row);
    std::vector<Row> rows;
    for (const auto& info : ModelStore::catalog()) {
        Row row;
        row.info = info;
        row.installed = ModelStore::isInstalled(info.id);
        row.bytes = ModelStore::bytesOnDisk(info.id);
        row.deletable = ModelStore::canDelete(info.id);
        row.shared = ModelStore::sharedFolder(info.id).has_value();
        // Only a working row hands on its progress and message; for the others both go back to
        // none.
        if (const auto found = old.find(info.id); found != old.end() && found->second->working) {
            row.working = true;
            row.progress = found->second->progress;
            row.message = found->second->message;
        }
        rows.push_back(std::move(row));
    }
    rows_ = std::move(rows);
    publish();
}

// An unknown model or one already downloading is ignored, so a model has at most one download at a
// time. Starting one clears the last error, even if it belonged to another model.
void ModelManager::download(ModelID id) {
    Row* row = findRow(id);
    if (!row || row->working) return;
    row->working = true;
    row->progress = std::nullopt;
    row->message = "Starting\u2026";
    error_ = std::nullopt;
    errorModel_ = std::nullopt;
    publish();

    std::weak_ptr<ModelManager> weak = weak_from_this();
    auto main = main_;
    auto download = seams_.download;
    // The task holds the manager weakly and has its own copies of the queue and the download
    // function, so it can finish after the manager is gone; its posted results then do nothing.
    seams_.background->post([weak, main, download, id] {
        const ModelStore::Progress progress = [weak, main, id](std::optional<double> fraction, const std::string& message) {
            // Progress may come from any thread, so the values are copied into a task and the row
            // is touched only on the main queue.
            main->post([weak, id, fraction, message] {
                if (const auto self = weak.lock()) self->report(id, fraction, message);
            });
        };
        std::optional<std::string> failure;
        // Everything thrown is caught and turned into text here, so no exception leaves the
        // background task and finishDownload gets either none or a sentence.
        try {
            download(id, progress);
        } catch (...) {
            failure = failureDescription(std::current_exception());
        }
        main->post([weak, id, failure] {
            if (const auto self = weak.lock()) self->finishDownload(id, failure);
        });
    });
}

// With 0.6 shown, a report of 0.2 leaves 0.6 but still changes the message. A report for a model
// no longer listed is dropped.
void ModelManager::report(ModelID id, std::optional<double> fraction, const std::string& message) {
    Row* row = findRow(id);
    if (!row) return;
    // A report never moves a known fraction back (a download of several files may restart its
    // count); an unknown fraction shows as indeterminate.
    if (fraction && row->progress && *fraction < *row->progress) fraction = row->progress;
    row->progress = fraction;
    row->message = message;
    publish();
}

void ModelManager::finishDownload(ModelID id, const std::optional<std::string>& failure) {
    if (failure) {
        error_ = "Could not download " + ModelStore::info(id).title + ": " + *failure;
        errorModel_ = id;
    }
    // This must come before refresh(), which would otherwise carry the working mark over, leaving
    // the row busy and later downloads of it refused.
    if (Row* row = findRow(id)) row->working = false;
    refresh();
}

void ModelManager::deleteModel(ModelID id) {
    // The cache lets go of a loaded model first, so no model in memory outlives its files.
    seams_.unload(id);
    try {
        ModelStore::deleteModel(id);
        error_ = std::nullopt;
        errorModel_ = std::nullopt;
    } catch (...) {
        error_ = "Could not delete " + ModelStore::info(id).title +
                 ". Check that the file is not in use or damaged, then try again. Detail: " +
                 platform::errorText(std::current_exception());
        errorModel_ = id;
    }
    // Runs after a failure too, so the rows show what is really on disk and the observers learn of
    // the error.
    refresh();
}

} // namespace vellacord
