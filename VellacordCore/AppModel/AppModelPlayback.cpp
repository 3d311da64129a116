// The player of the open document's audio: set-up and tear-down, the ticks that feed the clock
// and the playhead, the end of the file, play and pause, seeking and the playback length.

#include "VellacordCore/AppModel/AppModel.hpp"

#include <algorithm>
#include <system_error>

namespace vellacord {

void AppModel::loadPlayer(const std::optional<std::filesystem::path>& url) {
    if (timeObserver_ && player_) player_->removeTimeObserver(*timeObserver_);
    timeObserver_.reset();
    player_.reset();
    clock_.setTime(0);
    std::error_code error;
    if (url && std::filesystem::exists(*url, error) && seams_.makePlayer) {
        if (std::unique_ptr<platform::MediaPlayer> made = seams_.makePlayer(*url)) {
            const std::uint64_t generation = ++playerGeneration_;
            std::weak_ptr<AppModel> weak = weak_from_this();
            std::shared_ptr<platform::MainQueue> main = main_;
            timeObserver_ = made->addPeriodicTimeObserver(tickInterval, [weak, main, generation](double seconds) {
                main->post([weak, generation, seconds] {
                    if (const auto self = weak.lock()) self->tick(seconds, generation);
                });
            });
            player_ = std::move(made);
        }
    }
    // Assigned once the new player is in place (or none is), so that observers of the playing
    // state also see the player come and go.
    setIsPlaying(false);
}

void AppModel::tick(double seconds, std::uint64_t playerGeneration) {
    // A tick still on its way from a player that has since been replaced says nothing about
    // the current audio.
    if (!player_ || playerGeneration != playerGeneration_) return;
    clock_.setTime(seconds);
    playhead_.update(seconds, isPlaying_);
    const std::optional<double> length = player_->duration();
    if (length && seconds >= *length - endOfFileMargin) setIsPlaying(false);
}

void AppModel::togglePlayback() {
    if (!player_) return;
    // Our own sound would be recorded with the call's: the player stays silent meanwhile.
    if (!isPlaying_ && isCallRecording_) return;
    bool playing = false;
    if (isPlaying_) {
        player_->pause();
    } else {
        player_->setRate(rate_);
        playing = true;
    }
    setIsPlaying(playing);
}

void AppModel::seek(double seconds, bool play) {
    if (!player_) return;
    const double target = std::max(seconds, 0.0);
    player_->seek(target);
    clock_.setTime(target);
    playhead_.update(target, isPlaying_);
    if (play && !isCallRecording_) {
        player_->setRate(rate_);
        setIsPlaying(true);
    }
}

double AppModel::duration() const {
    if (player_) {
        if (const auto length = player_->duration()) return *length;
    }
    if (doc_ && !doc_->transcript.words.empty()) return doc_->transcript.words.back().end;
    return 0;
}

} // namespace vellacord
