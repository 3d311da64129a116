// The start and stop sounds played into a sound server of the test's own.

#include <gtest/gtest.h>

#include <filesystem>

#include "Platform/Notify/EventSound.hpp"
#include "TestSupport/PulseAudioServer.hpp"
#include "TestSupport/TemporaryDirectory.hpp"

namespace {

TEST(EventSoundTest, DictationSoundsComeFromTheSoundTheme) {
    EXPECT_EQ(platform::EventSound::themeSoundFor("Tink"), "device-added");
    EXPECT_EQ(platform::EventSound::themeSoundFor("Pop"), "device-removed");
    EXPECT_EQ(platform::EventSound::themeSoundFor("Basso"), "");
    EXPECT_FALSE(platform::EventSound::play("Basso"));
    if (!testsupport::PulseAudioServer::available()) GTEST_SKIP() << "pulseaudio is not installed";
    if (!std::filesystem::exists("/usr/share/sounds/freedesktop/stereo/device-added.oga"))
        GTEST_SKIP() << "the freedesktop sound theme is not installed";
    testsupport::TemporaryDirectory folder("event-sound");
    testsupport::PulseAudioServer server(folder / "pulse");
    EXPECT_TRUE(platform::EventSound::play("Tink"));
    EXPECT_TRUE(platform::EventSound::play("Pop"));
}

} // namespace
