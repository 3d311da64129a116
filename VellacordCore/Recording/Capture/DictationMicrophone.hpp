#pragma once
// The dictation recorder: the default microphone of the sound server, converted to 16 kHz mono
// and written as 16-bit PCM into one WAV file, with the average power of what arrived since the
// level was last read. The file is created exclusively and owner-only when the recorder is made;
// the capture thread only fills the writer's ring, which reading the level (every 0.1 s) and
// stopping move to the disk.

#include <filesystem>
#include <memory>

#include "Platform/Audio/Capture/CaptureBackend.hpp"
#include "VellacordCore/Dictation/DictationDesktop.hpp"

namespace vellacord {

class DictationMicrophone final : public DictationRecorder {
public:
    /// Creates `file` and opens the microphone. Throws RecordingFileError when the file cannot be
    /// made, std::runtime_error naming the sound server's reason when the microphone cannot be
    /// opened (the file is removed again then).
    DictationMicrophone(std::shared_ptr<platform::CaptureBackend> backend, const std::filesystem::path& file);
    ~DictationMicrophone() override;

    bool record() override;
    double currentTime() const override;
    float averagePower() override;
    void stop() override;

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
    std::unique_ptr<platform::CaptureStream> stream_;
};

} // namespace vellacord
