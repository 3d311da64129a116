// Reading the layout of WAV files, repairing headers an interruption left behind, mixing tracks.

#include <gtest/gtest.h>

#include <numeric>

#include "RecordingTestSupport.hpp"
#include "TestSupport/TemporaryDirectory.hpp"
#include "TestSupport/WavFile.hpp"
#include "VellacordCore/Recording/RecordingFailure.hpp"
#include "VellacordCore/Recording/WavFile.hpp"

namespace vellacord {
namespace {

namespace fs = std::filesystem;
using testing::le32;

// Builds WAV files byte by byte, then checks how they are read, repaired and mixed. The helpers
// nest: one makes a chunk from an id, a little-endian size and a body, another uses it for the
// format chunk, and a third puts the RIFF header before the chunks. An odd body gets a zero byte
// after it that the size does not count, so a reader has to skip it: 3 bytes are stored as 4 with
// a size of 3. Repair and mix are checked on the bytes left on disk, after failures too.
std::string chunk(const std::string& id, const std::string& body) {
    std::string bytes = id;
    for (int i = 0; i < 4; ++i) bytes += static_cast<char>((body.size() >> (8 * i)) & 0xff);
    return bytes + body + (body.size() % 2 ? std::string(1, '\0') : "");
}

// A RIFF/WAVE file from its chunks.
std::string wave(const std::string& chunks, const std::string& form = "WAVE") {
    // The RIFF size stays zero; a layout is expected all the same.
    std::string bytes = "RIFF" + std::string(4, '\0') + form + chunks;
    return bytes;
}

std::string format(std::uint16_t channels, std::uint32_t rate, std::uint16_t bits) {
    std::string body(16, '\0');
    // Format tag 1 is PCM. Channels and bits are stored in one byte each, so values up to 255 fit,
    // and the byte rate and block align stay zero.
    body[0] = 1;
    body[2] = static_cast<char>(channels);
    for (int i = 0; i < 4; ++i) body[4 + static_cast<size_t>(i)] = static_cast<char>((rate >> (8 * i)) & 0xff);
    body[14] = static_cast<char>(bits);
    return chunk("fmt ", body);
}

TEST(RecordingWavLayout, FindsTheDataChunkPastOtherChunks) {
    testsupport::TemporaryDirectory folder;
    const std::string samples(400, '\x01');
    struct Case {
        const char* name;
        std::string bytes;
        std::optional<WavLayout> layout;
    };
    // The data begins at 12 + 24 + 8 = 44 in the plain file. A LIST chunk of 3 bytes takes 8 + 3 +
    // 1 with its padding, which gives 56. The junk chunk ends at 36 + 8 + 4050 = 4094, so the data
    // chunk's own header crosses the 4096 mark.
    const Case cases[] = {
        {"canonical", wave(format(1, 16000, 16) + chunk("data", samples)), WavLayout{44, 16000, 1}},
        {"a chunk of odd size in between", wave(format(2, 48000, 16) + chunk("LIST", "abc") + chunk("data", samples)),
         WavLayout{56, 48000, 2}},
        {"43 bytes", wave(format(1, 16000, 16) + chunk("data", "")).substr(0, 43), std::nullopt},
        {"not WAVE", wave(format(1, 16000, 16) + chunk("data", samples), "AVI "), std::nullopt},
        {"24-bit", wave(format(1, 16000, 24) + chunk("data", samples)), std::nullopt},
        {"no channels", wave(format(0, 16000, 16) + chunk("data", samples)), std::nullopt},
        {"data beyond the first 4096 bytes",
         wave(format(1, 16000, 16) + chunk("junk", std::string(4050, 'j')) + chunk("data", samples)), std::nullopt},
        {"no data chunk", wave(format(1, 16000, 16) + chunk("LIST", std::string(100, 'x'))), std::nullopt},
    };
    for (const auto& c : cases) {
        const auto file = folder.write(std::string(c.name) + ".wav", c.bytes);
        EXPECT_EQ(WavFile::layout(file), c.layout) << c.name;
    }
    // A missing file gives no layout instead of throwing.
    EXPECT_EQ(WavFile::layout(folder / "missing.wav"), std::nullopt);
}

TEST(RecordingWavRepair, HeadersDescribeEveryWholeFrame) {
    testsupport::TemporaryDirectory folder;

    // Too short to be WAV: an empty WAV of the given format.
    const auto stub = folder.write("stub.wav", std::string(20, 'x'));
    // 20 bytes cannot hold a header, so the content is replaced, and the format comes from the
    // arguments.
    EXPECT_EQ(WavFile::repair(stub, 48000, 2), 0);
    const auto header = WavFile::header(0, 48000, 2);
    EXPECT_EQ(platform::readFileContents(stub), std::string(header.begin(), header.end()));

    // Long enough for a header but without RIFF, so the file is refused and its bytes must
    // survive.
    const auto text = folder.write("notes.wav", std::string(100, 'x'));
    try {
        WavFile::repair(text, 16000, 1);
        ADD_FAILURE() << "repaired a text file";
    } catch (const RecordingFailure& failure) {
        EXPECT_EQ(failure, RecordingFailure::unreadable("notes.wav"));
        EXPECT_STREQ(failure.what(), "notes.wav is not a recording Vellacord can read.");
    }
    EXPECT_EQ(platform::readFileContents(text), std::string(100, 'x'));

    // Data ran on past the last checkpoint, ending in half a frame.
    const auto cut = folder / "cut.wav";
    std::vector<std::int16_t> samples(1000);
    std::iota(samples.begin(), samples.end(), std::int16_t{0});
    testing::writeRawWav(cut, samples, 0);
    {
        // One stray byte makes 2001 bytes of data: 1000 whole frames, with the last byte cut off.
        std::string bytes = platform::readFileContents(cut) + "\x7f";
        platform::writeFileAtomically(cut, bytes);
    }
    EXPECT_EQ(WavFile::repair(cut, 16000, 1), 1000);
    EXPECT_EQ(fs::file_size(cut), 44u + 2000);
    const std::string repaired = platform::readFileContents(cut);
    // The RIFF size leaves out the file's first 8 bytes: 2044 - 8.
    EXPECT_EQ(le32(repaired, 4), 2036u);
    EXPECT_EQ(le32(repaired, 40), 2000u);
    EXPECT_EQ(testing::samplesOf(cut), samples);

    // A header with another chunk keeps its layout; the sizes go where its chunks are.
    const auto listed = folder.write("listed.wav", wave(format(1, 8000, 16) + chunk("LIST", "abcd") + chunk("data", "")) +
                                                       std::string(10, '\x02'));
    // 10 bytes are 5 mono frames. Here the data begins at 56 and its size field at 52; the rate of
    // 16000 passed in gives way to the header's 8000.
    EXPECT_EQ(WavFile::repair(listed, 16000, 1), 5);
    const std::string bytes = platform::readFileContents(listed);
    EXPECT_EQ(le32(bytes, 4), 10u + 48);
    EXPECT_EQ(le32(bytes, 52), 10u);
    EXPECT_EQ(le32(bytes, 24), 8000u) << "the format stays as it was";

    // A missing file is a file error, unlike one that is there but is not WAV.
    EXPECT_THROW(WavFile::repair(folder / "missing.wav", 16000, 1), platform::FileError);
}

TEST(RecordingWavRepair, TheJournalsChannelCountOutranksADamagedHeader) {
    testsupport::TemporaryDirectory folder;
    std::vector<std::int16_t> samples(1001);
    std::iota(samples.begin(), samples.end(), std::int16_t{-500});
    struct Case {
        const char* name;
        std::int64_t headerChannels, journalChannels, frames, channelsAfter;
    };
    // 1001 samples are 2002 bytes: 1001 frames in mono, but 500 in stereo, with 2 bytes cut. A
    // journal count of 0 or of 70000, beyond the 16-bit header field, leaves the header's 2 in
    // force.
    const Case cases[] = {
        // 65535 channels would make a frame of 131070 bytes: the whole recording rounded to none.
        {"65535 in the header, mono in the journal", 65535, 1, 1001, 1},
        {"stereo in the header, mono in the journal", 2, 1, 1001, 1},
        {"the journal knows nothing", 2, 0, 500, 2},
        {"the journal is out of range", 2, 70000, 500, 2},
    };
    for (const auto& c : cases) {
        const auto file = folder / (std::string(c.name) + ".wav");
        testing::writeRawWav(file, samples, 0, 16000, c.headerChannels);
        EXPECT_EQ(WavFile::repair(file, 16000, c.journalChannels), c.frames) << c.name;
        EXPECT_EQ(WavFile::layout(file), (WavLayout{44, 16000, c.channelsAfter})) << c.name;
        const std::string bytes = platform::readFileContents(file);
        EXPECT_EQ(le32(bytes, 28), static_cast<std::uint32_t>(16000 * 2 * c.channelsAfter)) << c.name << ": byte rate";
        EXPECT_EQ(testing::le16(bytes, 32), 2 * c.channelsAfter) << c.name << ": block align";
        EXPECT_EQ(le32(bytes, 40), static_cast<std::uint32_t>(c.frames * 2 * c.channelsAfter)) << c.name;
        const auto kept = testing::samplesOf(file);
        EXPECT_TRUE(std::equal(kept.begin(), kept.end(), samples.begin())) << c.name << ": samples unchanged";
        EXPECT_EQ(kept.size(), static_cast<size_t>(c.frames * c.channelsAfter)) << c.name;
    }
}

TEST(RecordingWavMix, SumsTracksAndSaturates) {
    testsupport::TemporaryDirectory folder;
    std::vector<std::int16_t> you(3 * 16000), call(5 * 16000);
    // The two ramps repeat after different lengths, 2000 and 1500, and run in opposite directions,
    // so tracks mixed out of step would show.
    for (size_t i = 0; i < you.size(); ++i) you[i] = static_cast<std::int16_t>(i % 2000);
    for (size_t i = 0; i < call.size(); ++i) call[i] = static_cast<std::int16_t>(-(static_cast<int>(i) % 1500));
    // The sums are 60000 and -60000, past the 16-bit range, so they must stop at its ends and not
    // wrap round.
    you[0] = 30000, call[0] = 30000;
    you[1] = -30000, call[1] = -30000;
    testing::writeRawWav(folder / "you.wav", you, 0); // headers as a crash left them: data sizes unused
    testing::writeRawWav(folder / "call.wav", call, 12);
    const auto output = folder.write("Call.wav", "an older mix");
    ::chmod(output.c_str(), 0644);

    // The headers claim 0 and 12 frames, but the result is as long as the longer track, 80000.
    EXPECT_EQ(WavFile::mix({folder / "you.wav", folder / "call.wav"}, output, 16000), 5 * 16000);
    const auto mixed = testsupport::readWav(output);
    EXPECT_EQ(mixed.format, (testsupport::WavFormat{16000, 1, testsupport::WavSampleFormat::pcm16}));
    const auto samples = testing::samplesOf(output);
    ASSERT_EQ(samples.size(), call.size());
    EXPECT_EQ(samples[0], 32767);
    EXPECT_EQ(samples[1], -32768);
    // The first two samples were overwritten above. Past 48000 the first track counts as silence.
    for (size_t i = 2; i < samples.size(); ++i) {
        const int expected = (i < you.size() ? you[i] : 0) + call[i];
        ASSERT_EQ(samples[i], expected) << "sample " << i;
    }
    // The older file was readable by others; the new mix is for the owner alone.
    EXPECT_EQ(testing::modeOf(output), 0600u);
    EXPECT_FALSE(fs::exists(folder / ".Call.wav.mixing"));

    // No tracks: an empty WAV file.
    EXPECT_EQ(WavFile::mix({}, folder / "empty.wav", 16000), 0);
    EXPECT_EQ(fs::file_size(folder / "empty.wav"), 44u);
}

TEST(RecordingWavMix, AnAbsurdHeaderRateSizesNoBuffer) {
    // A damaged header can claim hundreds of millions of frames a second; the mix keeps that rate
    // in its output but buffers as it would for ordinary audio (a rate-sized buffer would take
    // gigabytes).
    testsupport::TemporaryDirectory folder;
    const std::vector<std::int16_t> samples{1, -2, 3, -4, 5};
    // This header says 16000; the absurd rate reaches the mix as an argument, and the 5 samples
    // are not resampled.
    testing::writeRawWav(folder / "odd.wav", samples, 10);
    constexpr std::int64_t absurdRate = 847'000'000;
    EXPECT_EQ(WavFile::mix({folder / "odd.wav"}, folder / "mixed.wav", absurdRate), 5);
    const auto layout = WavFile::layout(folder / "mixed.wav");
    ASSERT_TRUE(layout);
    EXPECT_EQ(layout->sampleRate, absurdRate);
    EXPECT_EQ(testing::samplesOf(folder / "mixed.wav"), samples);
}

TEST(RecordingWavMix, FailuresLeaveTheOutputAndNoTemporaryFile) {
    testsupport::TemporaryDirectory folder;
    testsupport::writeWav(folder / "stereo.wav", std::vector<float>(200, 0.1f), {16000, 2});
    testing::writeRawWav(folder / "mono.wav", std::vector<std::int16_t>(100, 5), 100);
    const auto output = folder.write("Call.wav", "the earlier mix");
    try {
        // The good track comes first, so the stereo one is refused though a usable track precedes
        // it.
        WavFile::mix({folder / "mono.wav", folder / "stereo.wav"}, output, 16000);
        ADD_FAILURE() << "mixed a stereo track";
    } catch (const RecordingFailure& failure) {
        EXPECT_EQ(failure, RecordingFailure::unreadable("stereo.wav"));
    }
    // A missing track is a RecordingFailure here, where repair throws a FileError.
    EXPECT_THROW(WavFile::mix({folder / "gone.wav"}, output, 16000), RecordingFailure);
    EXPECT_EQ(platform::readFileContents(output), "the earlier mix");

    // The mix is written, but cannot take the output's place (a folder with files holds it).
    folder.write("Busy.wav/inside", "x");
    EXPECT_THROW(WavFile::mix({folder / "mono.wav"}, folder / "Busy.wav", 16000), platform::FileError);
    // The temporary file must go on this late path too, once the mixing itself has succeeded.
    EXPECT_FALSE(fs::exists(folder / ".Busy.wav.mixing"));

    // A temporary file left by a mix that was cut short does not block the next one.
    folder.write(".Call.wav.mixing", "half a mix");
    EXPECT_EQ(WavFile::mix({folder / "mono.wav"}, output, 16000), 100);
    EXPECT_EQ(testing::samplesOf(output), std::vector<std::int16_t>(100, 5));
}

} // namespace
} // namespace vellacord
