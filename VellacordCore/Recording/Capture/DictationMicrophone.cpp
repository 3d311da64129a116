/*
 * Records the microphone to a WAV file and measures its level for dictation. Construction opens
 * the stream, but blocks are dropped until record() is called; after that each is converted to 16
 * kHz mono, added to the running level and pushed to the writer. The stream's callback and the
 * public methods meet in one shared struct under its lock. stop() ends the stream, then detaches
 * and finishes the writer, after which record() returns false.
 */
#include "VellacordCore/Recording/Capture/DictationMicrophone.hpp"

#include <cmath>
#include <mutex>
#include <stdexcept>
#include <system_error>

#include "VellacordCore/Recording/Capture/CaptureSources.hpp"
#include "VellacordCore/Recording/StreamingWavWriter.hpp"

namespace vellacord {

struct DictationMicrophone::Shared {
    std::mutex lock;
    std::unique_ptr<Resampler> resampler;
    bool recording = false;
    double sumOfSquares = 0;
    std::int64_t samples = 0;
    std::unique_ptr<StreamingWavWriter> writer;

    void receive(const float* interleaved, std::size_t frames) {
        std::lock_guard guard(lock);
        // While `recording` is true the writer exists: record() refuses without one, and stop()
        // clears the flag in the same locked section that takes the writer. The push below relies
        // on this.
        if (!recording || !resampler) return;
        resampler->convert(interleaved, frames, [this](std::span<const float> block) {
            for (float sample : block) sumOfSquares += static_cast<double>(sample) * sample;
            samples += static_cast<std::int64_t>(block.size());
            writer->push(block);
        });
    }
};

DictationMicrophone::DictationMicrophone(std::shared_ptr<platform::CaptureBackend> backend,
                                         const std::filesystem::path& file)
    : shared_(std::make_shared<Shared>()) {
    shared_->writer = std::make_unique<StreamingWavWriter>(file, Resampler::targetRate, 30.0);
    platform::CaptureHandlers handlers;
    std::weak_ptr<Shared> weak = shared_;
    handlers.block = [weak](const float* samples, std::size_t frames) {
        if (auto shared = weak.lock()) shared->receive(samples, frames);
    };
    try {
        platform::SourceCaptureOptions options;
        // Mono is requested, yet the resampler is built from the format the stream reports, so
        // another channel count is still averaged down.
        options.channels = 1;
        stream_ = backend->openSource(options, std::move(handlers));
        auto resampler = Resampler::make(stream_->format());
        if (!resampler) throw std::runtime_error("The microphone's sample format cannot be converted.");
        std::lock_guard guard(shared_->lock);
        shared_->resampler = std::move(resampler);
    } catch (const std::exception& error) {
        // The destructor does not run when a constructor throws, so the stream, writer and file
        // are undone here, with the file removed after its writer is gone.
        if (stream_) stream_->stop();
        shared_->writer.reset();
        std::error_code ignored;
        std::filesystem::remove(file, ignored);
        if (const auto* capture = dynamic_cast<const platform::CaptureError*>(&error); capture && !capture->detail().empty())
            throw std::runtime_error(capture->detail());
        throw;
    }
}

DictationMicrophone::~DictationMicrophone() { stop(); }

bool DictationMicrophone::record() {
    std::lock_guard guard(shared_->lock);
    if (!shared_->writer) return false;
    shared_->recording = true;
    return true;
}

double DictationMicrophone::currentTime() const {
    std::lock_guard guard(shared_->lock);
    // Counts frames the writer accepted, not wall time: 24000 frames give 1.5 s. After stop() the
    // result is 0.
    return shared_->writer ? static_cast<double>(shared_->writer->acceptedFrames()) / Resampler::targetRate : 0;
}

float DictationMicrophone::averagePower() {
    double sum = 0;
    std::int64_t count = 0;
    StreamingWavWriter* writer = nullptr;
    {
        std::lock_guard guard(shared_->lock);
        // Sum and count are taken and reset under one lock, so each call covers just the samples
        // since the previous one.
        sum = shared_->sumOfSquares;
        count = shared_->samples;
        shared_->sumOfSquares = 0;
        shared_->samples = 0;
        writer = shared_->writer.get();
    }
    // The level is read on the main queue every 0.1 s: the ring goes to the disk at the same pace.
    if (writer) writer->flush();
    // No samples or pure silence would mean a division by zero or the logarithm of zero, so both
    // give the floor of -160.
    if (count == 0 || sum <= 0) return -160.0f;
    // The mean of the squares is a power, hence the factor 10: a mean of 0.01 gives -20 dB.
    const double decibels = 10.0 * std::log10(sum / static_cast<double>(count));
    return static_cast<float>(decibels < -160.0 ? -160.0 : decibels);
}

void DictationMicrophone::stop() {
    if (stream_) {
        stream_->stop();
        stream_.reset();
    }
    std::unique_ptr<StreamingWavWriter> writer;
    {
        std::lock_guard guard(shared_->lock);
        shared_->recording = false;
        // Moving the writer out lets finish() run without the lock, and a second stop(), such as
        // the destructor's, finds nothing left to do.
        writer = std::move(shared_->writer);
    }
    if (writer) {
        try {
            writer->finish();
        } catch (const std::exception&) {
            // A recording that could not be written whole is still transcribed as far as it got.
        }
    }
}

} // namespace vellacord
