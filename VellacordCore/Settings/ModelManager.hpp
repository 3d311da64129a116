#pragma once
// The model list behind the Models settings: one row per catalogue model with its state on
// disk, the progress of a running download, and the user's Download and Delete.
//
// Confinement. Every member is called on the main queue and the rows change only there. A
// download runs on a background queue; its progress reaches the rows through tasks posted to
// the main queue.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Dispatch/Executor.hpp"
#include "Platform/Dispatch/MainQueue.hpp"
#include "VellacordCore/Settings/ChangeObservers.hpp"
#include "VellacordCore/Speakers/ModelStore.hpp"

namespace vellacord {

class ModelManager : public std::enable_shared_from_this<ModelManager> {
public:
    struct Row {
        ModelInfo info;
        /// The model's files are present.
        bool installed = false;
        /// The user may delete it (ModelStore::canDelete).
        bool deletable = false;
        /// The model is used from the audio-models library's shared folder.
        bool shared = false;
        std::int64_t bytes = 0;
        /// Download fraction from 0 to 1; none when unknown.
        std::optional<double> progress;
        /// A download of this model runs.
        bool working = false;
        /// The running download's progress sentence.
        std::optional<std::string> message;

        bool operator==(const Row&) const = default;
    };

    /// What the manager calls out to; empty members take the real ones.
    struct Seams {
        /// Fetches a model, reporting progress from any thread (ModelStore::download).
        std::function<void(ModelID, const ModelStore::Progress&)> download;
        /// Lets the model cache go of a loaded model before its files go (ModelCache::unload).
        std::function<void(ModelID)> unload;
        /// Where downloads run; by default a concurrent queue of the manager's own.
        std::shared_ptr<platform::Executor> background;
    };

    /// A manager on `mainQueue` (by default the process-wide one); its rows are built at once.
    static std::shared_ptr<ModelManager> make(Seams seams = {}, std::shared_ptr<platform::MainQueue> mainQueue = nullptr);
    /// The application's manager, made on first use.
    static ModelManager& shared();

    const std::vector<Row>& rows() const { return rows_; }
    /// The last failure for the user; none when there is none.
    const std::optional<std::string>& error() const { return error_; }
    /// The model whose download or delete failed last (the row that shows `error()`); none when
    /// there is no error.
    const std::optional<ModelID>& errorModel() const { return errorModel_; }
    /// Said when a download fails because the hub cannot be reached.
    static constexpr const char* offlineDescription =
        "This computer could not reach Hugging Face, where the models are kept. Check that it is connected to the "
        "internet, then try again.";
    /// How a failed download is told: `offlineDescription` when the network could not be reached
    /// (at whatever depth of wrapped errors), else the error's own text.
    static std::string failureDescription(const std::exception_ptr& error);
    /// Told after every change of `rows()` or `error()`.
    ChangeObservers& observers() { return observers_; }

    /// Rebuilds the rows from the catalogue and the disk; a row that is downloading keeps its
    /// progress and message.
    void refresh();
    /// The row of the model; none when the catalogue has no such model.
    const Row* row(ModelID id) const;
    /// Starts downloading the model and returns at once; nothing happens while it downloads.
    void download(ModelID id);
    /// Lets the model cache unload the model, then deletes its files and refreshes the rows;
    /// a failure is published in `error()`. (`delete` is a C++ keyword.)
    void deleteModel(ModelID id);

private:
    ModelManager(Seams seams, std::shared_ptr<platform::MainQueue> mainQueue);

    Row* findRow(ModelID id);
    void report(ModelID id, std::optional<double> fraction, const std::string& message);
    void finishDownload(ModelID id, const std::optional<std::string>& failure);
    void publish();

    Seams seams_;
    std::shared_ptr<platform::MainQueue> main_;
    std::vector<Row> rows_;
    std::optional<std::string> error_;
    std::optional<ModelID> errorModel_;
    ChangeObservers observers_;
};

} // namespace vellacord
