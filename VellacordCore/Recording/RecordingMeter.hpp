#pragma once
// What the recording panel shows: elapsed recorded time, the levels of the microphone and call
// tracks, and the recorder's warnings. Only values that change are published; observers hear
// of each change before it is made. Owned and used on the main thread.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace vellacord {

class RecordingMeter {
public:
    enum class Field { elapsed, youLevel, callLevel, warnings };
    /// Told which published value is about to change.
    using Observer = std::function<void(Field)>;

    double elapsed() const { return elapsed_; }
    float youLevel() const { return youLevel_; }
    float callLevel() const { return callLevel_; }
    const std::vector<std::string>& warnings() const { return warnings_; }
    /// Updates that changed at least one published value.
    std::int64_t publishedTicks() const { return publishedTicks_; }

    /// Publishes each value that differs from the current one (a level that is not a number
    /// always differs).
    void update(double elapsed, float youLevel, float callLevel, const std::vector<std::string>& warnings);
    /// Everything back to zero and no warnings.
    void reset();
    /// Levels to zero and no warnings; the elapsed time stays on display.
    void clearLevels();

    /// Returns a token for removeObserver.
    std::size_t addObserver(Observer observer);
    void removeObserver(std::size_t token);

private:
    void willChange(Field field);

    double elapsed_ = 0;
    float youLevel_ = 0;
    float callLevel_ = 0;
    std::vector<std::string> warnings_;
    std::int64_t publishedTicks_ = 0;
    std::map<std::size_t, Observer> observers_;
    std::size_t nextToken_ = 0;
};

} // namespace vellacord
