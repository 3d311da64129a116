/*
 * Compares each incoming value with the stored one and, field by field, tells the observers first
 * and assigns second, so an observer that reads the meter while being told still sees the old
 * value of that field.
 */
#include "VellacordCore/Recording/RecordingMeter.hpp"

namespace vellacord {

void RecordingMeter::update(double elapsed, float youLevel, float callLevel, const std::vector<std::string>& warnings) {
    bool published = false;
    if (elapsed != elapsed_) {
        willChange(Field::elapsed);
        elapsed_ = elapsed;
        published = true;
    }
    if (youLevel != youLevel_) {
        willChange(Field::youLevel);
        youLevel_ = youLevel;
        published = true;
    }
    if (callLevel != callLevel_) {
        willChange(Field::callLevel);
        callLevel_ = callLevel;
        published = true;
    }
    if (warnings != warnings_) {
        willChange(Field::warnings);
        warnings_ = warnings;
        published = true;
    }
    // One update counts once however many fields changed: a new elapsed time and a new level
    // together add 1.
    if (published) ++publishedTicks_;
}

void RecordingMeter::reset() { update(0, 0, 0, {}); }

void RecordingMeter::clearLevels() { update(elapsed_, 0, 0, {}); }

std::size_t RecordingMeter::addObserver(Observer observer) {
    observers_.emplace(nextToken_, std::move(observer));
    // Tokens only count up, so a removed observer's token is not handed to a later one.
    return nextToken_++;
}

void RecordingMeter::removeObserver(std::size_t token) { observers_.erase(token); }

void RecordingMeter::willChange(Field field) {
    // A copy: an observer may remove itself or add another while it is told.
    const auto observers = observers_;
    for (const auto& [token, observer] : observers) observer(field);
}

} // namespace vellacord
