/*
 * Resamples mono float audio through swresample, on the caller's thread or on a worker. The plain
 * converter appends whatever output each piece yields, and its finish drains the filter and
 * initialises it again. The background converter wraps one of these: callers queue pieces under a
 * mutex, the worker converts them in order with the mutex released, and used vectors return
 * through a spare list. Callers and worker share one condition variable, each waiting on a
 * predicate of its own.
 */
#include "Platform/Audio/SampleRateConverter.hpp"

#include "Platform/Audio/SampleStorage.hpp"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <climits>
#include <cmath>

namespace platform {

struct SampleRateConverter::State {
    SwrContext* context = nullptr;
    // swr_free accepts a null context, so a State that never received one is destroyed without
    // trouble.
    ~State() { swr_free(&context); }
};

SampleRateConverter::SampleRateConverter(double inputRate, double outputRate, Quality quality)
    : inputRate_(inputRate), outputRate_(outputRate), quality_(quality), state_(std::make_unique<State>()) {}

SampleRateConverter::~SampleRateConverter() = default;

std::unique_ptr<SampleRateConverter> SampleRateConverter::make(double inputRate, double outputRate,
                                                               Quality quality) {
    // The range keeps the rounded rates within int for the casts below; NaN and infinity are
    // refused as well.
    auto acceptable = [](double rate) { return std::isfinite(rate) && rate >= 1 && rate <= INT_MAX; };
    if (!acceptable(inputRate) || !acceptable(outputRate)) return nullptr;
    std::unique_ptr<SampleRateConverter> converter(new SampleRateConverter(inputRate, outputRate, quality));
    AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
    SwrContext* context = nullptr;
    if (swr_alloc_set_opts2(&context, &mono, AV_SAMPLE_FMT_FLT, static_cast<int>(std::lround(outputRate)), &mono,
                            AV_SAMPLE_FMT_FLT, static_cast<int>(std::lround(inputRate)), 0, nullptr) < 0)
        return nullptr;
    // The converter owns the context from here on, so each early return below frees it.
    converter->state_->context = context;
    if (quality == Quality::mastering) {
        // soxr at its highest precision (bits), with a Chebyshev pass band.
        if (av_opt_set_int(context, "resampler", SWR_ENGINE_SOXR, 0) < 0) return nullptr;
        av_opt_set_double(context, "precision", 28, 0);
        av_opt_set_int(context, "cheby", 1, 0);
    } else {
        // A long windowed-sinc filter with fine phase steps: transparent for speech and music.
        av_opt_set_int(context, "filter_size", 64, 0);
        av_opt_set_int(context, "phase_shift", 10, 0);
        av_opt_set_double(context, "cutoff", 0.97, 0);
    }
    // The options above take effect only at initialisation, so they must be set before this call.
    if (swr_init(context) < 0) return nullptr;
    return converter;
}

bool SampleRateConverter::convert(const float* input, std::size_t count, std::vector<float>& output) {
    std::size_t done = 0;
    while (done < count) {
        // Small pieces: the library allocates and clears work buffers sized to each call's input.
        const int piece = static_cast<int>(std::min<std::size_t>(count - done, 1u << 14));
        // An upper bound that also counts samples the library still holds; the vector grows to it
        // and is then trimmed to what was really produced.
        const int capacity = swr_get_out_samples(state_->context, piece);
        if (capacity < 0) return false;
        const std::size_t start = output.size();
        output.resize(start + static_cast<std::size_t>(capacity));
        auto* out = reinterpret_cast<std::uint8_t*>(output.data() + start);
        const auto* in = reinterpret_cast<const std::uint8_t*>(input + done);
        const int produced = swr_convert(state_->context, &out, capacity, &in, piece);
        if (produced < 0) {
            // Removes only the room added for the failed piece; output of earlier pieces stays.
            output.resize(start);
            return false;
        }
        output.resize(start + static_cast<std::size_t>(produced));
        done += static_cast<std::size_t>(piece);
    }
    return true;
}

bool SampleRateConverter::finish(std::vector<float>& output) {
    for (;;) {
        // The floor of 4096 also covers an estimate of zero or an error code. With no room a call
        // would produce nothing, and the loop would take that for the end of the tail.
        const int capacity = std::max(swr_get_out_samples(state_->context, 0), 4096);
        const std::size_t start = output.size();
        output.resize(start + static_cast<std::size_t>(capacity));
        auto* out = reinterpret_cast<std::uint8_t*>(output.data() + start);
        // Null input tells swresample to flush; the calls repeat until one produces nothing.
        const int produced = swr_convert(state_->context, &out, capacity, nullptr, 0);
        if (produced < 0) {
            output.resize(start);
            return false;
        }
        output.resize(start + static_cast<std::size_t>(produced));
        if (produced == 0) break;
    }
    // Ready for a new signal.
    swr_close(state_->context);
    return swr_init(state_->context) >= 0;
}

std::optional<std::vector<float>> SampleRateConverter::convertAll(const float* input, std::size_t count,
                                                                  double inputRate, double outputRate) {
    auto converter = make(inputRate, outputRate);
    if (!converter) return std::nullopt;
    std::vector<float> output;
    // Reserves the expected length plus 64 samples: 48000 samples going from 48000 Hz to 16000 Hz
    // reserve 16064.
    reserveSamples(output, static_cast<std::size_t>(std::ceil(static_cast<double>(count) * outputRate / inputRate)) + 64);
    if (!converter->convert(input, count, output) || !converter->finish(output)) return std::nullopt;
    return output;
}

namespace {
// Enough pieces ahead for the converter never to wait on an even pace, few enough to hold little
// memory.
constexpr std::size_t mostQueued = 4;
} // namespace

// The thread starts running at once, so thread_ must stay the last member declared: the mutex,
// queue and flags it uses are then already constructed.
BackgroundSampleRateConverter::BackgroundSampleRateConverter(std::unique_ptr<SampleRateConverter> converter,
                                                             std::vector<float>& output)
    : converter_(std::move(converter)), output_(output), thread_([this] { run(); }) {}

// Without a finish() before it, the worker ends the piece in hand, drops those still queued and
// leaves the filter undrained. After finish() the thread is already joined and nothing is left to
// do.
BackgroundSampleRateConverter::~BackgroundSampleRateConverter() {
    {
        std::lock_guard guard(lock_);
        abandoned_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
}

bool BackgroundSampleRateConverter::convert(const float* input, std::size_t count) {
    std::unique_lock guard(lock_);
    // Failure and completion also end the wait, so a caller facing a full queue is not stuck once
    // the worker has stopped taking pieces.
    changed_.wait(guard, [&] { return failed_ || done_ || queued_.size() < mostQueued; });
    if (failed_ || done_) return false;
    std::vector<float> piece;
    // Reusing a converted piece's vector saves an allocation when its capacity suffices.
    if (!spare_.empty()) {
        piece = std::move(spare_.back());
        spare_.pop_back();
    }
    piece.assign(input, input + count);
    queued_.push_back(std::move(piece));
    guard.unlock();
    changed_.notify_all();
    return true;
}

bool BackgroundSampleRateConverter::convertTaking(std::vector<float>& piece) {
    std::unique_lock guard(lock_);
    changed_.wait(guard, [&] { return failed_ || done_ || queued_.size() < mostQueued; });
    if (failed_ || done_) return false;
    queued_.push_back(std::move(piece));
    // Gives the moved-from vector a definite empty state in case no spare is at hand.
    piece = {};
    if (!spare_.empty()) {
        piece = std::move(spare_.back());
        spare_.pop_back();
    }
    guard.unlock();
    changed_.notify_all();
    return true;
}

bool BackgroundSampleRateConverter::finish() {
    {
        std::unique_lock guard(lock_);
        ending_ = true;
        changed_.notify_all();
        // The worker sets done_ on its way out, after draining the filter. A second finish() finds
        // it already set and returns the same result.
        changed_.wait(guard, [&] { return done_; });
    }
    if (thread_.joinable()) thread_.join();
    // Needs no lock, as the worker that writes failed_ has been joined.
    return !failed_;
}

void BackgroundSampleRateConverter::run() {
    std::unique_lock guard(lock_);
    for (;;) {
        changed_.wait(guard, [&] { return abandoned_ || ending_ || !queued_.empty(); });
        if (abandoned_) break;
        if (queued_.empty()) {
            // Ending, with everything queued converted.
            guard.unlock();
            // After a failure the filter is not drained. Reading failed_ unlocked works because
            // only this thread writes it.
            const bool finished = failed_ || converter_->finish(output_);
            guard.lock();
            failed_ = failed_ || !finished;
            break;
        }
        std::vector<float> piece = std::move(queued_.front());
        queued_.pop_front();
        // Converting without the lock lets callers queue more meanwhile; output_ is touched by
        // this thread alone until finish() returns.
        guard.unlock();
        const bool converted = converter_->convert(piece.data(), piece.size(), output_);
        guard.lock();
        spare_.push_back(std::move(piece));
        if (!converted) {
            failed_ = true;
            // The loop goes on after a failure, with nothing queued and new pieces refused, until
            // finish() or the destructor ends it.
            queued_.clear();
        }
        changed_.notify_all();
    }
    done_ = true;
    changed_.notify_all();
}

} // namespace platform
