/*
 * Opens a subtitle file with a named FFmpeg demuxer and turns each packet into a cue with times in
 * milliseconds. The text variant writes its content to a temporary folder first and then takes the
 * same path.
 */
#include "TestSupport/Subtitles/SubtitleDemux.hpp"

#include <gtest/gtest.h>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

#include "TestSupport/TemporaryDirectory.hpp"

namespace testsupport {

std::vector<DemuxedCue> demuxSubtitleFile(const std::filesystem::path& path, const char* format) {
    av_log_set_level(AV_LOG_ERROR);
    AVFormatContext* context = nullptr;
    const AVInputFormat* input = av_find_input_format(format);
    EXPECT_NE(input, nullptr) << format;
    std::vector<DemuxedCue> cues;
    // On failure avformat_open_input leaves nothing to close, so returning here needs no cleanup.
    if (avformat_open_input(&context, path.c_str(), input, nullptr) != 0) {
        ADD_FAILURE() << "FFmpeg cannot open the " << format << " file";
        return cues;
    }
    EXPECT_GE(avformat_find_stream_info(context, nullptr), 0);
    EXPECT_EQ(context->nb_streams, 1u);
    const AVRational base = context->streams[0]->time_base;
    AVPacket* packet = av_packet_alloc();
    while (av_read_frame(context, packet) >= 0) {
        // Packet times count in units of the stream's time base: 90000 at 1/90000 becomes 1000 ms.
        const auto ms = [&](std::int64_t value) { return av_rescale_q(value, base, AVRational{1, 1000}); };
        // The bytes are copied into the cue because av_packet_unref gives up the packet's buffer.
        cues.push_back({ms(packet->pts), ms(packet->pts + packet->duration),
                        std::string(reinterpret_cast<const char*>(packet->data), static_cast<std::size_t>(packet->size))});
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    avformat_close_input(&context);
    return cues;
}

std::vector<DemuxedCue> demuxSubtitles(const std::string& content, const char* format) {
    // The folder outlives the demuxing and is removed on return, when the cues own their text.
    TemporaryDirectory folder("subtitle-demux");
    return demuxSubtitleFile(folder.write(std::string("cues.") + format, content), format);
}

} // namespace testsupport
