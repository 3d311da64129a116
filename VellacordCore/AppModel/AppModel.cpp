#include "VellacordCore/AppModel/AppModel.hpp"

#include <mutex>
#include <stdexcept>

#include "Platform/Dispatch/DispatchQueue.hpp"
#include "Platform/Log/Logger.hpp"
#include "VellacordCore/Speakers/ModelStore.hpp"

namespace vellacord {
namespace {

std::mutex sharedModelMutex;
AppModelSeams sharedModelSeams;
bool sharedModelMade = false;

// Runs background work on a serial dispatch queue: one derivation at a time, the newest queued
// behind the one that runs (which the detection cache's lock would serialise anyway).
class SerialWorker : public platform::Executor {
public:
    SerialWorker() : queue_("vellacord.appmodel.derive") {}
    void post(std::function<void()> task) override { queue_.async(std::move(task)); }

private:
    platform::SerialQueue queue_;
};

} // namespace

const platform::Logger& AppModel::logger() {
    static const platform::Logger log("llc.kestravine.vellacord", "AppModel");
    return log;
}

std::shared_ptr<AppModel> AppModel::make(AppModelSeams seams, std::shared_ptr<platform::MainQueue> mainQueue,
                                         std::shared_ptr<platform::Executor> worker) {
    if (!mainQueue) mainQueue = platform::MainQueue::shared();
    if (!worker) worker = std::make_shared<SerialWorker>();
    return std::make_shared<AppModel>(Private{}, std::move(seams), std::move(mainQueue), std::move(worker));
}

AppModel& AppModel::shared() {
    static std::once_flag once;
    static std::shared_ptr<AppModel> instance;
    std::call_once(once, [] {
        AppModelSeams seams;
        {
            std::lock_guard lock(sharedModelMutex);
            seams = sharedModelSeams;
            sharedModelMade = true;
        }
        instance = make(std::move(seams));
    });
    return *instance;
}

void AppModel::configureShared(AppModelSeams seams) {
    std::lock_guard lock(sharedModelMutex);
    if (sharedModelMade) throw std::logic_error("The shared document controller is already in use.");
    sharedModelSeams = std::move(seams);
}

AppModel::AppModel(Private, AppModelSeams seams, std::shared_ptr<platform::MainQueue> mainQueue,
                   std::shared_ptr<platform::Executor> worker)
    : seams_(std::move(seams)), main_(std::move(mainQueue)), worker_(std::move(worker)) {}

AppModel::~AppModel() {
    if (deriveTask_) deriveTask_->cancel();
    if (processTask_) processTask_->cancel();
    if (player_ && timeObserver_) player_->removeTimeObserver(*timeObserver_);
}

std::size_t AppModel::addChangeObserver(ChangeObserver observer) {
    const std::size_t token = nextObserverToken_++;
    observers_.emplace(token, std::move(observer));
    return token;
}

void AppModel::removeChangeObserver(std::size_t token) { observers_.erase(token); }

void AppModel::notify(Field field) {
    // Observers may remove themselves while being told.
    const auto observers = observers_;
    for (const auto& [token, observer] : observers)
        if (observer) observer(field);
}

// ----- Plain setters -----

void AppModel::setFileURL(std::optional<std::filesystem::path> url) {
    fileURLHoldsDocument_ = false;
    assign(Field::fileURL, fileURL_, std::move(url));
}
void AppModel::setIsDirty(bool value) { assign(Field::isDirty, isDirty_, value); }
void AppModel::setStatus(std::optional<std::string> value) {
    assign(Field::status, status_, std::move(value));
    setStatusIsResult(false);
}
void AppModel::setStatusIsResult(bool value) { assign(Field::statusIsResult, statusIsResult_, value); }
void AppModel::setErrorMessage(std::optional<std::string> value) {
    assign(Field::errorMessage, errorMessage_, std::move(value));
}
void AppModel::setSelectedKey(std::optional<std::string> value) {
    assign(Field::selectedKey, selectedKey_, std::move(value));
}
void AppModel::setScrollToTurn(std::optional<std::size_t> value) { assign(Field::scrollToTurn, scrollToTurn_, value); }
void AppModel::setShowRedactedPreview(bool value) { assign(Field::showRedactedPreview, showRedactedPreview_, value); }
void AppModel::setEditingTurn(std::optional<std::size_t> value) { assign(Field::editingTurn, editingTurn_, value); }
void AppModel::setShowExport(bool value) { assign(Field::showExport, showExport_, value); }
void AppModel::setIsRecording(bool value) { assign(Field::isRecording, isRecording_, value); }
void AppModel::setIsRecordingPaused(bool value) { assign(Field::isRecordingPaused, isRecordingPaused_, value); }
void AppModel::setIsCallRecording(bool value) { assign(Field::isCallRecording, isCallRecording_, value); }
void AppModel::setShowCallConsent(bool value) { assign(Field::showCallConsent, showCallConsent_, value); }
void AppModel::setInterruptedRecordings(std::vector<RecordingJournal> value) {
    assign(Field::interruptedRecordings, interruptedRecordings_, std::move(value));
}
void AppModel::setIsRecovering(bool value) { assign(Field::isRecovering, isRecovering_, value); }
void AppModel::setIsPlaying(bool value) {
    assign(Field::isPlaying, isPlaying_, value);
    playhead_.update(clock_.time(), isPlaying_);
}
void AppModel::setRate(float value) { assign(Field::rate, rate_, value); }
void AppModel::setShowReplaceAll(bool value) { assign(Field::showReplaceAll, showReplaceAll_, value); }
void AppModel::setSuggestBetterModel(bool value) { assign(Field::suggestBetterModel, suggestBetterModel_, value); }
void AppModel::setIsProcessing(bool value) { assign(Field::isProcessing, isProcessing_, value); }
void AppModel::setLanguageCapabilities(std::optional<LanguageCapabilities> value) {
    assign(Field::languageCapabilities, languageCapabilities_, std::move(value));
}
void AppModel::setPendingRetranscribe(std::optional<std::string> value) {
    assign(Field::pendingRetranscribe, pendingRetranscribe_, std::move(value));
}
void AppModel::setIsBatchRunning(bool value) { assign(Field::isBatchRunning, isBatchRunning_, value); }
void AppModel::setModelNote(std::optional<ModelRecommendation::Choice> value) {
    assign(Field::modelNote, modelNote_, value);
}

// ----- Status line -----

void AppModel::showResult(const std::string& message) {
    setStatus(message);
    setStatusIsResult(true);
    // The same text shown twice is two results: only the newest one's timer may clear it.
    const std::uint64_t generation = ++resultGeneration_;
    std::weak_ptr<AppModel> weak = weak_from_this();
    main_->postAfter(resultLifetime, [weak, generation, message] {
        const auto self = weak.lock();
        if (!self || self->resultGeneration_ != generation || self->status_ != message) return;
        self->setStatus(std::nullopt);
        self->setStatusIsResult(false);
    });
}

std::string AppModel::downloadSuggestionText() {
    const bool parakeet = ModelStore::isInstalled(ModelID::parakeetV2);
    const bool nemotron = ModelStore::isInstalled(ModelID::nemotron3);
    if (parakeet && nemotron) return "";
    if (parakeet)
        return "Nemotron 3 separates speakers far better than the built-in model and is a one-time download.";
    if (nemotron) return "Parakeet is more accurate than this for English and is a one-time download.";
    return "Two optional downloads make this better: Parakeet for more accurate English text, and Nemotron 3 for "
           "far better speaker labels.";
}

} // namespace vellacord
