/*
 * Opens an audio or video file through FFmpeg and delivers its best audio track as planar 32-bit
 * float, at the track's own rate and channel count. The constructor checks the path, opens
 * container and decoder and works out the length. Reading pulls packets through the decoder into
 * the caller's buffer and parks surplus frames in pending planes, which the next read or skip uses
 * first. Errors met while decoding are held back until the frames before them were delivered.
 * Seeking backwards restarts decoding from the beginning and skips forward.
 */
#include "Platform/Audio/AudioFile.hpp"

#include "Platform/Log/Logger.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/channel_layout.h>
}

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <mutex>
#include <optional>
#include <set>
#include <unistd.h>
#include <vector>

namespace platform {
namespace {

const Logger& ffmpegLog() {
    static const Logger logger("platform.audio", "FFmpeg");
    return logger;
}

/// FFmpeg's own messages go to our log at debug level; what matters reaches callers as errors.
void routeFFmpegLogging() {
    static std::once_flag once;
    std::call_once(once, [] {
        av_log_set_callback([](void*, int level, const char* format, va_list args) {
            // FFmpeg's levels grow with verbosity, so this drops everything chattier than a
            // warning.
            if (level > AV_LOG_WARNING || minimumLogLevel() > LogLevel::debug) return;
            // Longer messages are cut to 1023 characters, since vsnprintf keeps room for the
            // terminator.
            char line[1024];
            std::vsnprintf(line, sizeof line, format, args);
            std::string text(line);
            while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
            if (!text.empty()) ffmpegLog().write(LogLevel::debug, text);
        });
    });
}

std::string errorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// Messages show the file name without its folders; the full path stays available in the error
// object.
std::string quotedName(const std::filesystem::path& path) { return "\"" + path.filename().string() + "\""; }

// Tells a broken media file from something that is no media at all when FFmpeg cannot open it. The
// comparison ignores case: "Talk.MP3" gives ".MP3", then "MP3", then "mp3", which is known.
bool hasMediaExtension(const std::filesystem::path& path) {
    static const std::set<std::string> known{"wav", "wave", "aif", "aiff", "aifc", "caf", "m4a", "m4b", "aac",
                                             "mp3", "mpga", "flac", "ogg", "oga", "opus", "mp4", "m4v", "mov",
                                             "webm", "weba", "mkv", "mka", "3gp", "3g2", "wma", "amr"};
    std::string extension = path.extension().string();
    if (!extension.empty()) extension.erase(0, 1);
    // The unsigned char parameter matters: std::tolower is undefined for negative values, which
    // plain char can give for non-ASCII bytes.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return known.count(extension) > 0;
}

} // namespace

AudioFileError::AudioFileError(Kind kind, std::filesystem::path path, const std::string& message,
                               std::string detail, double secondsRead)
    : std::runtime_error(message), kind_(kind), path_(std::move(path)), detail_(std::move(detail)),
      secondsRead_(secondsRead) {}

AudioFileError AudioFileError::notFound(const std::filesystem::path& path) {
    return {Kind::notFound, path, "The file " + quotedName(path) + " could not be opened because it does not exist.",
            ""};
}
AudioFileError AudioFileError::permissionDenied(const std::filesystem::path& path) {
    return {Kind::permissionDenied, path,
            "The file " + quotedName(path) + " could not be opened because you don't have permission to read it.", ""};
}
AudioFileError AudioFileError::notAFile(const std::filesystem::path& path) {
    return {Kind::notAFile, path, "The file " + quotedName(path) + " could not be opened because it is a folder.", ""};
}
AudioFileError AudioFileError::empty(const std::filesystem::path& path) {
    return {Kind::empty, path, "The file " + quotedName(path) + " could not be opened because it is empty.", ""};
}
AudioFileError AudioFileError::unsupportedFormat(const std::filesystem::path& path) {
    return {Kind::unsupportedFormat, path,
            "The file " + quotedName(path) + " could not be opened because it is not an audio or video file.", ""};
}
AudioFileError AudioFileError::unsupportedEncoding(const std::filesystem::path& path, const std::string& encoding) {
    return {Kind::unsupportedEncoding, path,
            "The file " + quotedName(path) + " could not be opened because its audio encoding (" + encoding +
                ") is not supported.",
            encoding};
}
AudioFileError AudioFileError::damaged(const std::filesystem::path& path, const std::string& detail) {
    return {Kind::damaged, path, "The file " + quotedName(path) + " could not be opened because it is damaged.",
            detail};
}
AudioFileError AudioFileError::noAudioTrack(const std::filesystem::path& path) {
    return {Kind::noAudioTrack, path,
            "The file " + quotedName(path) + " could not be opened because it has no audio track.", ""};
}
AudioFileError AudioFileError::readFailed(const std::filesystem::path& path, double secondsRead,
                                          const std::string& detail) {
    char position[64];
    // With 12.34 seconds read the message says " past 12.3 seconds"; with 0 the position is left
    // out.
    std::snprintf(position, sizeof position, " past %.1f seconds", secondsRead);
    return {Kind::readFailed, path,
            "The file " + quotedName(path) + " could not be read" + (secondsRead > 0 ? position : "") +
                " because it is damaged" + (detail.empty() ? "" : " (" + detail + ")") + ".",
            detail, secondsRead};
}

// Everything the file owns or tracks. Between calls decodedFrames equals position plus
// pendingFrames(): what was decoded has either been delivered or skipped, or waits in the pending
// planes.
struct AudioFile::State {
    std::filesystem::path path;
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    int streamIndex = -1;
    AudioFormat processingFormat;
    // In frames at the processing sample rate; 0 when neither the track nor the container states a
    // duration.
    std::int64_t length = 0;
    /// Whether the container states its length exactly (from its header or its timestamps).
    bool lengthIsExact = false;
    // Frames delivered or skipped since the start of the track, which is also the index of the
    // next frame to deliver.
    std::int64_t position = 0;
    std::int64_t decodedFrames = 0;
    std::string encodingName;

    // Decoded frames not yet delivered, one plane per channel.
    std::vector<std::vector<float>> pending;
    // Frames at the front of each plane that are already spent. Moving this offset is cheaper than
    // erasing after each read.
    std::size_t pendingOffset = 0;
    bool sentEndOfInput = false;
    bool finished = false;
    // A decoding error waiting to be thrown. It stays set, so later reads fail the same way until
    // a seek backwards clears it.
    std::optional<AudioFileError> deferredError;

    // Also runs when the AudioFile constructor throws halfway, so it must cope with members that
    // are still null. FFmpeg's free functions accept that.
    ~State() {
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        if (format) avformat_close_input(&format);
    }

    // The planes have equal lengths, so the first one speaks for the others.
    std::size_t pendingFrames() const { return pending.empty() ? 0 : pending[0].size() - pendingOffset; }

    void compactPending() {
        if (pendingOffset == 0) return;
        for (auto& plane : pending) plane.erase(plane.begin(), plane.begin() + static_cast<std::ptrdiff_t>(pendingOffset));
        pendingOffset = 0;
    }

    /// Frames [first, first + count) of a decoded frame into the planes `out` (one per channel of
    /// the processing format), as deinterleaved float. A channel the frame lacks stays silent.
    void copyFrames(const AVFrame* decoded, int first, int count, float* const* out) const {
        const int channels = decoded->ch_layout.nb_channels;
        const auto sampleFormat = static_cast<AVSampleFormat>(decoded->format);
        const bool planar = av_sample_fmt_is_planar(sampleFormat) != 0;
        const AVSampleFormat packed = av_get_packed_sample_fmt(sampleFormat);
        for (std::uint32_t ch = 0; ch < processingFormat.channelCount; ++ch) {
            float* plane = out[ch];
            // The track's channel count is fixed at opening, but a decoded frame carries its own
            // and may have fewer.
            if (static_cast<int>(ch) >= channels) {
                std::fill(plane, plane + count, 0.0f);
                continue;
            }
            // Planar formats have one data pointer per channel; packed ones keep all channels
            // interleaved behind the first. extended_data also covers frames with more channels
            // than the fixed data array holds.
            const std::uint8_t* data = planar ? decoded->extended_data[ch] : decoded->extended_data[0];
            if (planar && packed == AV_SAMPLE_FMT_FLT) {
                // What most decoders give: the plane as it is.
                std::memcpy(plane, reinterpret_cast<const float*>(data) + first, static_cast<std::size_t>(count) * sizeof(float));
                continue;
            }
            const int step = planar ? 1 : channels;
            // Counted in samples. For packed stereo, frame 10 of channel 1 starts at 10 * 2 + 1 =
            // 21, and a step of 2 goes on to 23 and 25.
            const std::ptrdiff_t start = planar ? first : static_cast<std::ptrdiff_t>(first) * channels + ch;
            switch (packed) {
            case AV_SAMPLE_FMT_FLT: {
                const auto* in = reinterpret_cast<const float*>(data) + start;
                for (int i = 0; i < count; ++i) plane[i] = in[i * step];
                break;
            }
            case AV_SAMPLE_FMT_DBL: {
                const auto* in = reinterpret_cast<const double*>(data) + start;
                for (int i = 0; i < count; ++i) plane[i] = static_cast<float>(in[i * step]);
                break;
            }
            case AV_SAMPLE_FMT_S16: {
                const auto* in = reinterpret_cast<const std::int16_t*>(data) + start;
                // Dividing by 32768 maps -32768 to exactly -1.0 and 32767 to just under 1.0.
                for (int i = 0; i < count; ++i) plane[i] = static_cast<float>(in[i * step]) * (1.0f / 32768.0f);
                break;
            }
            case AV_SAMPLE_FMT_S32: {
                const auto* in = reinterpret_cast<const std::int32_t*>(data) + start;
                // A double holds every 32-bit integer exactly, so the only rounding is the final
                // one to float.
                for (int i = 0; i < count; ++i) plane[i] = static_cast<float>(static_cast<double>(in[i * step]) / 2147483648.0);
                break;
            }
            case AV_SAMPLE_FMT_S64: {
                const auto* in = reinterpret_cast<const std::int64_t*>(data) + start;
                for (int i = 0; i < count; ++i)
                    plane[i] = static_cast<float>(static_cast<double>(in[i * step]) / 9223372036854775808.0);
                break;
            }
            case AV_SAMPLE_FMT_U8: {
                const auto* in = data + start;
                // Unsigned 8-bit audio is centred on 128: 128 becomes 0, 0 becomes -1.0 and 255
                // about 0.992.
                for (int i = 0; i < count; ++i) plane[i] = (static_cast<float>(in[i * step]) - 128.0f) * (1.0f / 128.0f);
                break;
            }
            default:
                std::fill(plane, plane + count, 0.0f);
                break;
            }
        }
    }

    /// Keeps frames [first, nb_samples) of a decoded frame for a later read.
    void keepPending(const AVFrame* decoded, int first) {
        const int count = decoded->nb_samples - first;
        if (count <= 0) return;
        // Drops the spent front first, so the planes do not keep growing from frame to frame.
        compactPending();
        std::vector<float*> planes(pending.size());
        for (std::size_t ch = 0; ch < pending.size(); ++ch) {
            // The pointer is taken after the resize, which may move the plane's storage.
            const std::size_t start = pending[ch].size();
            pending[ch].resize(start + static_cast<std::size_t>(count));
            planes[ch] = pending[ch].data() + start;
        }
        copyFrames(decoded, first, count, planes.data());
    }

    double secondsDelivered() const {
        return static_cast<double>(position) / processingFormat.sampleRate;
    }

    // The position in the message is how far decoding got, which can be ahead of what the caller
    // has received.
    AudioFileError failure(const std::string& detail) const {
        return AudioFileError::readFailed(path, static_cast<double>(decodedFrames) / processingFormat.sampleRate,
                                          detail);
    }
    AudioFileError failure(int code) const { return failure(errorText(code)); }

    /// A file that ends well before the length its header states was cut short.
    void checkEndAgainstStatedLength() const {
        // An estimated length proves nothing about a missing end, so only exact ones are checked.
        if (!lengthIsExact || length <= 0) return;
        // The tolerance is a quarter of a second or one percent, whichever is larger. At 48,000 Hz
        // a 10-second file may fall 12,000 frames short, a 10-minute one 288,000 frames, which is
        // 6 seconds.
        const auto tolerance = std::max<std::int64_t>(static_cast<std::int64_t>(processingFormat.sampleRate / 4),
                                                      length / 100);
        if (length - decodedFrames <= tolerance) return;
        char stated[64];
        std::snprintf(stated, sizeof stated, "%.1f", static_cast<double>(length) / processingFormat.sampleRate);
        throw failure(std::string("it ends before its stated length of ") + stated + " seconds");
    }

    /// Decodes the next frame into `frame` (the caller unreferences it once used); false at the end.
    bool decodeFrame() {
        // Asks the decoder for a frame first and feeds it a packet only when it wants more input,
        // because one packet can yield several frames or none. At the end of the file an empty
        // packet makes the decoder hand out what it still holds, and the loop goes on until it
        // reports its own end.
        for (;;) {
            int result = avcodec_receive_frame(codec, frame);
            if (result == 0) {
                // Returning an empty frame would look to the callers like a step without progress,
                // so it is passed over.
                if (frame->nb_samples <= 0) {
                    av_frame_unref(frame);
                    continue;
                }
                decodedFrames += frame->nb_samples;
                return true;
            }
            if (result == AVERROR_EOF) {
                checkEndAgainstStatedLength();
                return false;
            }
            if (result != AVERROR(EAGAIN)) throw failure(result);
            if (sentEndOfInput) return false;

            result = av_read_frame(format, packet);
            if (result == AVERROR_EOF) {
                avcodec_send_packet(codec, nullptr); // drain the decoder
                sentEndOfInput = true;
                continue;
            }
            if (result < 0) throw failure(result);
            // Marking the other tracks as discarded does not guarantee that the demuxer holds back
            // their packets.
            if (packet->stream_index != streamIndex) {
                av_packet_unref(packet);
                continue;
            }
            result = avcodec_send_packet(codec, packet);
            // Released before the result is checked, so that a throw leaves no packet data behind.
            // The decoder keeps its own reference to what it needs.
            av_packet_unref(packet);
            if (result < 0 && result != AVERROR(EAGAIN)) throw failure(result);
        }
    }

    /// Decodes the next frame: up to `toDestination` of its frames go into `destination` (one
    /// plane per channel), the rest into the pending planes. Returns the frames written to
    /// `destination`; 0 as well at the end or on a read error, which set `finished` or
    /// `deferredError`.
    std::size_t decodeInto(float* const* destination, std::size_t toDestination) {
        try {
            if (!decodeFrame()) {
                finished = true;
                return 0;
            }
        } catch (const AudioFileError& error) {
            // Kept instead of thrown, because the read in progress may already have copied good
            // frames, which the caller should get first.
            deferredError = error;
            return 0;
        }
        // With 300 frames still wanted and 1024 decoded, 300 go to the destination and 724 become
        // pending. A request for 0 keeps the whole frame and leaves the destination untouched, so
        // it may be null.
        const auto direct = static_cast<int>(std::min<std::size_t>(toDestination, static_cast<std::size_t>(frame->nb_samples)));
        if (direct > 0) copyFrames(frame, 0, direct, destination);
        keepPending(frame, direct);
        av_frame_unref(frame);
        return static_cast<std::size_t>(direct);
    }

    /// Clears the pending planes once everything in them was delivered or skipped; moves the
    /// rest to their fronts when much of them is spent.
    void tidyPending() {
        if (pendingFrames() == 0) {
            for (auto& plane : pending) plane.clear();
            pendingOffset = 0;
        } else if (pendingOffset > (1u << 16)) {
            // Waiting for more than 65,536 spent frames keeps many small reads from moving the
            // remainder each time.
            compactPending();
        }
    }
};

// Opens the file in steps, from cheap checks on the path to FFmpeg's probing, so that each cause
// gets its own error. The state exists before the first throw, and its destructor releases
// whatever was opened by then.
AudioFile::AudioFile(const std::filesystem::path& path) : state_(std::make_unique<State>()) {
    routeFFmpegLogging();
    state_->path = path;
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    if (!std::filesystem::exists(status)) throw AudioFileError::notFound(path);
    if (std::filesystem::is_directory(status)) throw AudioFileError::notAFile(path);
    // Other failures of this check are left to the open call below, whose result is sorted into
    // errors as well.
    if (::access(path.c_str(), R_OK) != 0 && errno == EACCES) throw AudioFileError::permissionDenied(path);
    // Limited to regular files, as the size of a pipe or device says nothing about its content.
    if (std::filesystem::is_regular_file(status) && std::filesystem::file_size(path, error) == 0 && !error)
        throw AudioFileError::empty(path);

    // Only ever the local file: a name such as "http:…" or "concat:…" must not turn into a
    // protocol, and playlists inside the file may not reach past the local disk.
    const std::string url = "file:" + std::filesystem::absolute(path, error).string();
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    int result = avformat_open_input(&state_->format, url.c_str(), nullptr, &options);
    // FFmpeg leaves the options it did not use in the dictionary, so it is freed whether or not
    // the opening worked. The format context needs no care on failure: FFmpeg frees it and sets
    // the pointer to null.
    av_dict_free(&options);
    if (result < 0) {
        if (result == AVERROR(EACCES)) throw AudioFileError::permissionDenied(path);
        if (result == AVERROR(ENOENT)) throw AudioFileError::notFound(path);
        if (hasMediaExtension(path)) throw AudioFileError::damaged(path, errorText(result));
        throw AudioFileError::unsupportedFormat(path);
    }
    result = avformat_find_stream_info(state_->format, nullptr);
    if (result < 0) throw AudioFileError::damaged(path, errorText(result));

    const AVCodec* decoder = nullptr;
    result = av_find_best_stream(state_->format, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
    if (result == AVERROR_STREAM_NOT_FOUND) throw AudioFileError::noAudioTrack(path);
    if (result == AVERROR_DECODER_NOT_FOUND || !decoder) {
        // There is an audio track but no decoder for it; the first such track supplies the
        // encoding's name for the message.
        for (unsigned i = 0; i < state_->format->nb_streams; ++i) {
            const AVCodecParameters* parameters = state_->format->streams[i]->codecpar;
            if (parameters->codec_type == AVMEDIA_TYPE_AUDIO)
                throw AudioFileError::unsupportedEncoding(path, avcodec_get_name(parameters->codec_id));
        }
        throw AudioFileError::noAudioTrack(path);
    }
    if (result < 0) throw AudioFileError::damaged(path, errorText(result));
    state_->streamIndex = result;
    // Lets the demuxer skip the data of the other tracks, such as the picture of a video.
    for (unsigned i = 0; i < state_->format->nb_streams; ++i)
        if (static_cast<int>(i) != state_->streamIndex) state_->format->streams[i]->discard = AVDISCARD_ALL;

    AVStream* stream = state_->format->streams[state_->streamIndex];
    state_->encodingName = avcodec_get_name(stream->codecpar->codec_id);
    state_->codec = avcodec_alloc_context3(decoder);
    if (!state_->codec) throw AudioFileError::damaged(path, "out of memory");
    result = avcodec_parameters_to_context(state_->codec, stream->codecpar);
    if (result < 0) throw AudioFileError::damaged(path, errorText(result));
    // Without it the decoder cannot relate packet timestamps to sample counts.
    state_->codec->pkt_timebase = stream->time_base;
    result = avcodec_open2(state_->codec, decoder, nullptr);
    if (result < 0) throw AudioFileError::unsupportedEncoding(path, state_->encodingName);

    // The opened decoder knows best what it will put out; the container's values fill in where it
    // states nothing.
    const int rate = state_->codec->sample_rate > 0 ? state_->codec->sample_rate : stream->codecpar->sample_rate;
    const int channels = state_->codec->ch_layout.nb_channels > 0 ? state_->codec->ch_layout.nb_channels
                                                                  : stream->codecpar->ch_layout.nb_channels;
    // A negative channel count would turn into a huge unsigned one, hence the lower bound of 0.
    auto format = AudioFormat::make(SampleFormat::float32, rate, static_cast<std::uint32_t>(std::max(channels, 0)), false);
    if (!format) throw AudioFileError::damaged(path, "the audio track states no sample rate or channels");
    state_->processingFormat = *format;
    // keepPending takes its number of planes from here, and it must match the processing format.
    state_->pending.resize(format->channelCount);

    if (stream->duration > 0 && stream->duration != AV_NOPTS_VALUE) {
        // Converts from the track's time base to frames: 180,000 ticks of 1/90,000 second are 2
        // seconds, or 96,000 frames at 48,000 Hz.
        state_->length = av_rescale_q(stream->duration, stream->time_base, AVRational{1, rate});
        state_->lengthIsExact = state_->format->duration_estimation_method != AVFMT_DURATION_FROM_BITRATE;
    } else if (state_->format->duration > 0 && state_->format->duration != AV_NOPTS_VALUE) {
        // Used when the track itself has no duration. With several tracks the container's duration
        // may belong to a longer one, so it counts as exact only for a single track; otherwise
        // intact audio could be reported as cut short.
        state_->length = av_rescale_q(state_->format->duration, AVRational{1, AV_TIME_BASE}, AVRational{1, rate});
        // A container that states its duration (as Matroska does) counts; a guess from the bit
        // rate does not.
        state_->lengthIsExact = state_->format->duration_estimation_method != AVFMT_DURATION_FROM_BITRATE &&
                                state_->format->nb_streams == 1;
    }

    state_->packet = av_packet_alloc();
    state_->frame = av_frame_alloc();
    if (!state_->packet || !state_->frame) throw AudioFileError::damaged(path, "out of memory");
}

// Defaulted here, where State is complete, because destroying it needs its definition.
AudioFile::~AudioFile() = default;
// Moving hands over the state, and a moved-from file has none: only destroy it or assign to it.
AudioFile::AudioFile(AudioFile&&) noexcept = default;
AudioFile& AudioFile::operator=(AudioFile&&) noexcept = default;

const std::filesystem::path& AudioFile::path() const { return state_->path; }
const AudioFormat& AudioFile::processingFormat() const { return state_->processingFormat; }
std::int64_t AudioFile::length() const { return state_->length; }
std::int64_t AudioFile::framePosition() const { return state_->position; }
const std::string& AudioFile::encodingName() const { return state_->encodingName; }

// Moves forward by decoding and dropping frames, so the cost grows with the distance; going back
// costs the whole way from the start. A position beyond the end is no error: the file stops at its
// end, and framePosition() tells where.
void AudioFile::setFramePosition(std::int64_t frame) {
    auto& s = *state_;
    if (frame < 0) throw std::invalid_argument("AudioFile::setFramePosition needs a position of at least 0");
    if (frame < s.position) {
        // Back to the start, then forward: positions stay counted in decoded frames, so the
        // result is exact whatever the container's seek granularity.
        const AVStream* stream = s.format->streams[s.streamIndex];
        const std::int64_t start = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
        // The upper limit equals the target, so the seek may land before the track's start but not
        // after it, which would shift the count of frames. The older call is the fallback for a
        // refusal.
        int result = avformat_seek_file(s.format, s.streamIndex, std::numeric_limits<std::int64_t>::min(), start, start, 0);
        if (result < 0) result = av_seek_frame(s.format, s.streamIndex, start, AVSEEK_FLAG_BACKWARD);
        if (result < 0) throw s.failure(result);
        // Discards the decoder's buffered audio and ends its draining state; after the end of the
        // file it would otherwise accept no more packets.
        avcodec_flush_buffers(s.codec);
        for (auto& plane : s.pending) plane.clear();
        s.pendingOffset = 0;
        s.position = 0;
        // Has to restart together with the position, as the check against the stated length counts
        // from the beginning.
        s.decodedFrames = 0;
        s.sentEndOfInput = false;
        s.finished = false;
        s.deferredError.reset();
    }
    while (s.position < frame) {
        if (s.pendingFrames() == 0) {
            if (s.finished) return;
            if (s.deferredError) throw *s.deferredError;
            // Nothing is delivered while skipping, so the whole frame goes to the pending planes,
            // and the next round spends it from there.
            s.decodeInto(nullptr, 0);
            continue;
        }
        // Going to frame 2500 from 0 with frames of 1024 skips 1024, 1024 and then 452; the other
        // 572 stay pending for the next read.
        const auto skipped = static_cast<std::size_t>(std::min<std::int64_t>(frame - s.position, static_cast<std::int64_t>(s.pendingFrames())));
        s.pendingOffset += skipped;
        s.position += static_cast<std::int64_t>(skipped);
        s.tidyPending();
    }
}

// Fills the buffer with up to the given number of frames and advances the position. Fewer frames
// mean that the end or an error was reached: at the end, further reads give a length of 0, while
// an error is thrown by the next read.
void AudioFile::read(PCMBuffer& buffer, std::uint32_t frames) {
    auto& s = *state_;
    if (!(buffer.format() == s.processingFormat))
        throw std::invalid_argument("AudioFile::read needs a buffer in the file's processing format");
    // A request beyond the buffer's capacity is cut to it, not refused.
    const std::size_t wanted = std::min(frames, buffer.frameCapacity());
    const std::uint32_t channels = s.processingFormat.channelCount;
    std::vector<float*> planes(channels);
    for (std::uint32_t ch = 0; ch < channels; ++ch) planes[ch] = buffer.floatChannelData(ch);
    // What an earlier decode left over comes first, then frames are decoded straight into the
    // buffer: each sample is copied once. Only the part of a frame beyond the request is kept.
    std::size_t count = std::min(wanted, s.pendingFrames());
    if (count > 0) {
        for (std::uint32_t ch = 0; ch < channels; ++ch) {
            std::memcpy(planes[ch], s.pending[ch].data() + s.pendingOffset, count * sizeof(float));
            planes[ch] += count;
        }
        s.pendingOffset += count;
        s.tidyPending();
    }
    // Reached with frames still wanted only when the pending planes are empty, so newly decoded
    // audio cannot overtake older audio.
    while (count < wanted && !s.finished && !s.deferredError) {
        const std::size_t decoded = s.decodeInto(planes.data(), wanted - count);
        count += decoded;
        // Moves each channel's write pointer past the new frames, ready for the next decoded one.
        for (auto& plane : planes) plane += decoded;
    }
    if (count == 0 && s.deferredError) {
        // The buffer may still hold an earlier read, so its length is reset before the throw.
        buffer.setFrameLength(0);
        throw *s.deferredError;
    }
    s.position += static_cast<std::int64_t>(count);
    buffer.setFrameLength(static_cast<std::uint32_t>(count));
}

} // namespace platform
