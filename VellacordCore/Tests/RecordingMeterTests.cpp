// The recording meter publishes only what changed.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "VellacordCore/Recording/RecordingMeter.hpp"

namespace vellacord {
namespace {

using Field = RecordingMeter::Field;

// Checks when the meter publishes and which fields it names. The observer notes each field and
// reads the elapsed time back at that moment, which shows that the notice comes before the new
// value is stored. The callback captures `this`, so the object must stay where it was built.
struct ObservedMeter {
    RecordingMeter meter;
    std::vector<Field> heard;
    // What the observer saw at the moment it was told: the value before the change.
    std::vector<double> elapsedWhenTold;
    ObservedMeter() {
        meter.addObserver([this](Field field) {
            heard.push_back(field);
            elapsedWhenTold.push_back(meter.elapsed());
        });
    }
};

TEST(RecordingMeter, PublishesOnlyChangedValues) {
    ObservedMeter observed;
    auto& meter = observed.meter;
    meter.reset();
    EXPECT_EQ(meter.publishedTicks(), 0) << "a fresh meter is already reset";
    EXPECT_TRUE(observed.heard.empty());

    // All four values differ from those of a fresh meter: one update gives four notices but a
    // single tick, and the identical update after it gives none.
    meter.update(12.5, 0.5f, 0.25f, {"Microphone: gone", "Call: silent"});
    meter.update(12.5, 0.5f, 0.25f, {"Microphone: gone", "Call: silent"});
    EXPECT_EQ(meter.publishedTicks(), 1);
    EXPECT_EQ(observed.heard, (std::vector<Field>{Field::elapsed, Field::youLevel, Field::callLevel, Field::warnings}));
    EXPECT_EQ(observed.elapsedWhenTold.front(), 0) << "observers hear before the value changes";

    meter.update(12.5, 0.5f, 0.25f, {"Call: silent", "Microphone: gone"});
    EXPECT_EQ(meter.publishedTicks(), 2) << "another order is another list";

    observed.heard.clear();
    meter.clearLevels();
    EXPECT_EQ(meter.elapsed(), 12.5);
    EXPECT_EQ(meter.youLevel(), 0);
    EXPECT_EQ(meter.callLevel(), 0);
    EXPECT_TRUE(meter.warnings().empty());
    EXPECT_EQ(meter.publishedTicks(), 3);
    EXPECT_EQ(observed.heard, (std::vector<Field>{Field::youLevel, Field::callLevel, Field::warnings}));
    meter.clearLevels();
    EXPECT_EQ(meter.publishedTicks(), 3);

    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Both updates count, taking the ticks from 3 to 5, although the second passes the same
    // arguments as the first.
    meter.update(12.5, nan, 0, {});
    meter.update(12.5, nan, 0, {});
    EXPECT_EQ(meter.publishedTicks(), 5) << "not-a-number never equals itself";
}

} // namespace
} // namespace vellacord
