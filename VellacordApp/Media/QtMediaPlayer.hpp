#pragma once
// The review window's player on Qt Multimedia: one QMediaPlayer with its audio output for one
// file. A timer reads the position while it plays and hands it to the time observers; a seek, a
// pause and the end of the file each hand it over once more. The length counts as unknown while
// Qt reports 0. Main thread only.

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "Platform/Audio/MediaPlayer.hpp"

class QMediaPlayer;
class QObject;
class QTimer;

namespace vellacord::app {

class QtMediaPlayer : public platform::MediaPlayer {
public:
    /// Told why playback could not start (a sentence for the user).
    using ProblemReporter = std::function<void(const std::string& message)>;

    /// Loads `file`; the length is known once Qt has read it.
    explicit QtMediaPlayer(const std::filesystem::path& file, ProblemReporter reportProblem = {});
    ~QtMediaPlayer() override;
    QtMediaPlayer(const QtMediaPlayer&) = delete;
    QtMediaPlayer& operator=(const QtMediaPlayer&) = delete;

    TimeObserverToken addPeriodicTimeObserver(std::chrono::nanoseconds interval, TimeObserver observer) override;
    void removeTimeObserver(TimeObserverToken token) override;
    void pause() override;
    void setRate(float rate) override;
    void seek(double seconds) override;
    std::optional<double> duration() const override;

    /// The Qt player underneath (its state, rate and position).
    QMediaPlayer& qtPlayer() const { return *player_; }

    /// The factory the controller's seams take. The first call picks the media backend.
    static platform::MediaPlayerFactory factory(ProblemReporter reportProblem = {});
    /// The application's factory: a problem stops the shared controller's playing state and
    /// shows the message in its error line.
    static platform::MediaPlayerFactory applicationFactory();
    /// What the user is told when no sound output can be found.
    static constexpr const char* noSoundOutputMessage =
        "The audio cannot play: no sound output was found. Check that the sound server (PulseAudio or PipeWire) is "
        "running, then press Play again.";
    /// Picks Qt's FFmpeg media backend, which plays WAV, MP3 and M4A with the FFmpeg libraries the
    /// application already uses, unless QT_MEDIA_BACKEND names one. Must run before the first
    /// player is made (Qt reads the choice once). It also keeps the backend's debugging lines
    /// off standard error.
    static void chooseBackend();

private:
    struct Observer {
        std::chrono::nanoseconds interval;
        TimeObserver call;
    };

    void deliver(double seconds);
    void updateTimer();
    double position() const;

    ProblemReporter reportProblem_;
    std::unique_ptr<QObject> owner_;
    QMediaPlayer* player_;
    QTimer* timer_;
    std::map<TimeObserverToken, Observer> observers_;
    TimeObserverToken nextToken_ = 1;
};

} // namespace vellacord::app
