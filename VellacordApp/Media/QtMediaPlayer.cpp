#include "VellacordApp/Media/QtMediaPlayer.hpp"

#include <algorithm>

#include <QAudioDevice>
#include <QAudioOutput>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QObject>
#include <QTimer>
#include <QUrl>

#include "Platform/Log/Logger.hpp"
#include "VellacordCore/AppModel/AppModel.hpp"

namespace vellacord::app {
namespace {

const platform::Logger& mediaPlayerLog() {
    static const platform::Logger log("llc.kestravine.vellacord", "Playback");
    return log;
}

QtMessageHandler mediaPluginNextHandler = nullptr;

// Qt 6.4's FFmpeg media plugin leaves debugging lines of its own on standard error (">>>> listing
// codecs" each time it loads, ">>>>> stop" and the like while playing). They are no messages for
// the user: they are dropped, and everything else goes on to the handler that was there.
void quietMediaPluginMessages(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtDebugMsg && message.startsWith(QLatin1String(">>>>"))) return;
    if (mediaPluginNextHandler) mediaPluginNextHandler(type, context, message);
}

} // namespace

void QtMediaPlayer::chooseBackend() {
    if (qEnvironmentVariableIsEmpty("QT_MEDIA_BACKEND")) qputenv("QT_MEDIA_BACKEND", "ffmpeg");
    static const bool quieted = [] {
        mediaPluginNextHandler = qInstallMessageHandler(quietMediaPluginMessages);
        return true;
    }();
    (void)quieted;
}

platform::MediaPlayerFactory QtMediaPlayer::factory(ProblemReporter reportProblem) {
    chooseBackend();
    return [reportProblem](const std::filesystem::path& file) -> std::unique_ptr<platform::MediaPlayer> {
        return std::make_unique<QtMediaPlayer>(file, reportProblem);
    };
}

platform::MediaPlayerFactory QtMediaPlayer::applicationFactory() {
    return factory([](const std::string& message) {
        // After the controller has finished the play that failed.
        QTimer::singleShot(0, [message] {
            AppModel& model = AppModel::shared();
            model.setIsPlaying(false);
            model.setErrorMessage(message);
        });
    });
}

QtMediaPlayer::QtMediaPlayer(const std::filesystem::path& file, ProblemReporter reportProblem)
    : reportProblem_(std::move(reportProblem)), owner_(std::make_unique<QObject>()) {
    player_ = new QMediaPlayer(owner_.get());
    player_->setAudioOutput(new QAudioOutput(owner_.get()));
    timer_ = new QTimer(owner_.get());
    timer_->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer_, &QTimer::timeout, owner_.get(), [this] { deliver(position()); });
    QObject::connect(player_, &QMediaPlayer::playbackStateChanged, owner_.get(),
                     [this](QMediaPlayer::PlaybackState state) {
                         updateTimer();
                         // A pause or a stop moves the position no further: observers hear where it stayed.
                         if (state != QMediaPlayer::PlayingState && player_->mediaStatus() != QMediaPlayer::EndOfMedia)
                             deliver(position());
                     });
    QObject::connect(player_, &QMediaPlayer::mediaStatusChanged, owner_.get(), [this](QMediaPlayer::MediaStatus status) {
        // At the end Qt may report a position short of the length; the end is the length.
        if (status == QMediaPlayer::EndOfMedia) deliver(duration().value_or(position()));
    });
    // A length that becomes known is worth a look for whoever shows it.
    QObject::connect(player_, &QMediaPlayer::durationChanged, owner_.get(), [this](qint64) { deliver(position()); });
    QObject::connect(player_, &QMediaPlayer::errorOccurred, owner_.get(),
                     [file](QMediaPlayer::Error, const QString& message) {
                         mediaPlayerLog().error("Cannot play %s: %s", file.string().c_str(), qPrintable(message));
                     });
    player_->setSource(QUrl::fromLocalFile(QString::fromStdString(file.string())));
}

QtMediaPlayer::~QtMediaPlayer() {
    // Observers are never called once the player is going.
    observers_.clear();
    player_->stop();
}

platform::MediaPlayer::TimeObserverToken QtMediaPlayer::addPeriodicTimeObserver(std::chrono::nanoseconds interval,
                                                                                TimeObserver observer) {
    const TimeObserverToken token = nextToken_++;
    observers_[token] = Observer{std::max(interval, std::chrono::nanoseconds(std::chrono::milliseconds(1))),
                                 std::move(observer)};
    updateTimer();
    return token;
}

void QtMediaPlayer::removeTimeObserver(TimeObserverToken token) {
    observers_.erase(token);
    updateTimer();
}

void QtMediaPlayer::pause() { player_->pause(); }

void QtMediaPlayer::setRate(float rate) {
    if (!(rate > 0)) {
        pause();
        return;
    }
    player_->setPlaybackRate(rate);
    if (player_->playbackState() == QMediaPlayer::PlayingState) return;
    // Qt's media backends crash when they start playing with no sound output to write to.
    if (QMediaDevices::audioOutputs().isEmpty()) {
        mediaPlayerLog().error("No sound output was found; playback does not start.");
        if (reportProblem_) reportProblem_(noSoundOutputMessage);
        deliver(position());
        return;
    }
    player_->play();
}

void QtMediaPlayer::seek(double seconds) {
    const double target = std::max(seconds, 0.0);
    player_->setPosition(static_cast<qint64>(target * 1000.0 + 0.5));
    deliver(target);
}

std::optional<double> QtMediaPlayer::duration() const {
    const qint64 length = player_->duration();
    if (length <= 0) return std::nullopt;
    return static_cast<double>(length) / 1000.0;
}

double QtMediaPlayer::position() const { return static_cast<double>(player_->position()) / 1000.0; }

void QtMediaPlayer::deliver(double seconds) {
    // An observer may remove itself (or others) while it runs.
    const auto current = observers_;
    for (const auto& [token, observer] : current)
        if (observers_.count(token)) observer.call(seconds);
}

void QtMediaPlayer::updateTimer() {
    const bool playing = player_->playbackState() == QMediaPlayer::PlayingState;
    if (!playing || observers_.empty()) {
        timer_->stop();
        return;
    }
    std::chrono::nanoseconds shortest = observers_.begin()->second.interval;
    for (const auto& [token, observer] : observers_) shortest = std::min(shortest, observer.interval);
    const auto interval = std::chrono::duration_cast<std::chrono::milliseconds>(shortest);
    timer_->setInterval(std::max<int>(1, static_cast<int>(interval.count())));
    if (!timer_->isActive()) timer_->start();
}

} // namespace vellacord::app
