/*
 * Converts between float samples and the bytes of WAV files, and generates signals to fill them.
 * Encoding and decoding work on bytes in memory; thin wrappers add the file access, and the
 * per-channel forms interleave first and then use the same encoder. Integer samples are scaled by
 * the same power of two in both directions, so samples decoded from an integer file encode back to
 * the same integers. The decoder walks the chunks, needs the fmt chunk before the data chunk and
 * stops at the first data chunk.
 */
#include "TestSupport/WavFile.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <numbers>
#include <stdexcept>

namespace testsupport {

namespace {

constexpr std::uint16_t kFormatPcm = 1;
constexpr std::uint16_t kFormatFloat = 3;
// Says only that the real tag stands in the sub-format field; the decoder replaces it with that
// one, and the encoder does not write it.
constexpr std::uint16_t kFormatExtensible = 0xFFFE;

int bytesPerSample(WavSampleFormat format) {
    switch (format) {
    case WavSampleFormat::pcm16: return 2;
    case WavSampleFormat::pcm24: return 3;
    case WavSampleFormat::float32: return 4;
    }
    return 0;
}

// WAV fields are little-endian; shifting out the low byte first gives that order on any host.
void put16(std::string& out, std::uint16_t value) {
    out.push_back(static_cast<char>(value & 0xFF));
    out.push_back(static_cast<char>(value >> 8));
}

void put32(std::string& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

// Reads a little-endian number of up to four bytes, starting from the last: 80 3E gives 0x3E80,
// which is 16000. There is no bounds check here, so callers make sure that `at + count` lies
// within `bytes`.
std::uint32_t get(std::string_view bytes, std::size_t at, int count) {
    std::uint32_t value = 0;
    for (int i = count - 1; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    return value;
}

// Rounds to the nearest integer step. The range is lopsided: at scale 32768, -1.0 gives -32768,
// but 1.0 would give 32768, which does not fit 16 bits, and is held at 32767. NaN becomes 0
// because clamping and rounding give it no usable integer.
std::int32_t quantize(float sample, double scale) {
    const double clamped = std::isnan(sample) ? 0.0 : std::clamp(static_cast<double>(sample), -1.0, 1.0);
    return static_cast<std::int32_t>(std::clamp(std::lround(clamped * scale), -static_cast<long>(scale),
                                                static_cast<long>(scale) - 1));
}

void checkFormat(const WavFormat& format) {
    if (format.sampleRate <= 0) throw std::invalid_argument("WAV sample rate must be positive");
    // The channel count is stored in a 16-bit field, hence the upper limit.
    if (format.channels <= 0 || format.channels > 65535)
        throw std::invalid_argument("WAV channel count must be between 1 and 65535");
}

} // namespace

std::size_t WavAudio::frameCount() const {
    // Integer division leaves an incomplete last frame out of the count.
    return format.channels > 0 ? samples.size() / static_cast<std::size_t>(format.channels) : 0;
}

double WavAudio::duration() const {
    // Length in seconds; a rate of zero or less gives 0 instead of a division by zero.
    return format.sampleRate > 0 ? static_cast<double>(frameCount()) / format.sampleRate : 0.0;
}

std::vector<float> WavAudio::channel(int index) const {
    if (index < 0 || index >= format.channels) throw std::out_of_range("no channel " + std::to_string(index));
    std::vector<float> out;
    out.reserve(frameCount());
    // Starts at the channel's first sample and steps over one frame at a time: channel 1 of 2
    // takes samples 1, 3, 5 and so on.
    for (std::size_t i = static_cast<std::size_t>(index); i < samples.size(); i += static_cast<std::size_t>(format.channels))
        out.push_back(samples[i]);
    return out;
}

std::vector<float> interleave(const std::vector<std::vector<float>>& channels) {
    if (channels.empty()) return {};
    const std::size_t frames = channels.front().size();
    // Checked before copying, since the loop below indexes each channel up to the first one's
    // length.
    for (const auto& channel : channels)
        if (channel.size() != frames) throw std::invalid_argument("channels of different lengths cannot be interleaved");
    std::vector<float> out;
    out.reserve(frames * channels.size());
    for (std::size_t frame = 0; frame < frames; ++frame)
        for (const auto& channel : channels) out.push_back(channel[frame]);
    return out;
}

std::string encodeWav(const std::vector<float>& interleaved, const WavFormat& format) {
    checkFormat(format);
    if (interleaved.size() % static_cast<std::size_t>(format.channels) != 0)
        throw std::invalid_argument("sample count is not a multiple of the channel count");
    const int width = bytesPerSample(format.sampleFormat);
    // Computed in 64 bits so that the 4 GiB check below sees the true size and not a wrapped one.
    const std::uint64_t dataBytes = static_cast<std::uint64_t>(interleaved.size()) * static_cast<std::uint64_t>(width);
    const bool isFloat = format.sampleFormat == WavSampleFormat::float32;
    // Float files carry the extended fmt chunk and a fact chunk, as the format asks of non-PCM data.
    const std::uint32_t fmtBytes = isFloat ? 18 : 16;
    const std::uint32_t factBytes = isFloat ? 12 : 0;
    // Counts what follows the RIFF size field: "WAVE", the fmt chunk, the optional fact chunk, the
    // data header, the samples and a pad byte when their size is odd. Three mono 24-bit samples
    // give 4 + 24 + 0 + 8 + 9 + 1 = 46, in a file of 54 bytes.
    const std::uint64_t riffBytes = 4 + (8 + fmtBytes) + factBytes + 8 + dataBytes + (dataBytes & 1);
    if (riffBytes > std::numeric_limits<std::uint32_t>::max()) throw std::invalid_argument("WAV data larger than 4 GiB");

    std::string out;
    out.reserve(static_cast<std::size_t>(riffBytes + 8));
    out += "RIFF";
    put32(out, static_cast<std::uint32_t>(riffBytes));
    out += "WAVE";
    out += "fmt ";
    put32(out, fmtBytes);
    put16(out, isFloat ? kFormatFloat : kFormatPcm);
    put16(out, static_cast<std::uint16_t>(format.channels));
    put32(out, static_cast<std::uint32_t>(format.sampleRate));
    const std::uint32_t blockAlign = static_cast<std::uint32_t>(format.channels * width);
    put32(out, static_cast<std::uint32_t>(format.sampleRate) * blockAlign);
    put16(out, static_cast<std::uint16_t>(blockAlign));
    put16(out, static_cast<std::uint16_t>(width * 8));
    if (isFloat) {
        // The size of the fmt extension, which is empty; these two bytes make the chunk 18 long
        // instead of 16.
        put16(out, 0);
        out += "fact";
        put32(out, 4);
        // Counts samples per channel, which is the number of frames.
        put32(out, static_cast<std::uint32_t>(interleaved.size() / static_cast<std::size_t>(format.channels)));
    }
    out += "data";
    // Leaves out the pad byte, although the RIFF size includes it.
    put32(out, static_cast<std::uint32_t>(dataBytes));
    for (const float sample : interleaved) {
        switch (format.sampleFormat) {
        case WavSampleFormat::pcm16:
            put16(out, static_cast<std::uint16_t>(static_cast<std::int16_t>(quantize(sample, 32768.0))));
            break;
        case WavSampleFormat::pcm24: {
            // The unsigned copy keeps the two's complement bits, and its top byte only repeats the
            // sign, so three bytes are enough: -1 is written as FF FF FF.
            const auto value = static_cast<std::uint32_t>(quantize(sample, 8388608.0));
            out.push_back(static_cast<char>(value & 0xFF));
            out.push_back(static_cast<char>((value >> 8) & 0xFF));
            out.push_back(static_cast<char>((value >> 16) & 0xFF));
            break;
        }
        case WavSampleFormat::float32: {
            std::uint32_t bits;
            // Copies the bit pattern as it is, so float files keep values outside [-1, 1].
            std::memcpy(&bits, &sample, sizeof bits);
            put32(out, bits);
            break;
        }
        }
    }
    // Chunks are padded to an even length; only an odd number of 24-bit samples needs this.
    if (dataBytes & 1) out.push_back('\0');
    return out;
}

std::string encodeWav(const std::vector<std::vector<float>>& channels, int sampleRate, WavSampleFormat sampleFormat) {
    // The channel count comes from the number of vectors, so an empty list is refused here, before
    // a format is built from it.
    if (channels.empty()) throw std::invalid_argument("WAV needs at least one channel");
    return encodeWav(interleave(channels), WavFormat{sampleRate, static_cast<int>(channels.size()), sampleFormat});
}

namespace {

void writeBytes(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffer, so a write error such as a full disk may show only now; the
    // stream is tested afterwards for that reason.
    out.close();
    if (!out) throw std::runtime_error("could not write WAV file " + path.string());
}

} // namespace

void writeWav(const std::filesystem::path& path, const std::vector<float>& interleaved, const WavFormat& format) {
    // Encoding runs before the file is opened, so rejected samples or formats leave an existing
    // file as it was.
    writeBytes(path, encodeWav(interleaved, format));
}

void writeWav(const std::filesystem::path& path, const std::vector<std::vector<float>>& channels, int sampleRate,
              WavSampleFormat sampleFormat) {
    writeBytes(path, encodeWav(channels, sampleRate, sampleFormat));
}

WavAudio decodeWav(std::string_view bytes) {
    // The RIFF size in bytes 4 to 7 is not looked at; the length of `bytes` sets the limits
    // instead.
    if (bytes.size() < 12 || bytes.substr(0, 4) != "RIFF" || bytes.substr(8, 4) != "WAVE")
        throw std::runtime_error("not a RIFF/WAVE file");
    std::size_t at = 12;
    bool haveFormat = false;
    WavAudio audio;
    int width = 0;
    std::uint16_t tag = 0;
    // A chunk header takes 8 bytes; a shorter rest at the end of the file is ignored.
    while (at + 8 <= bytes.size()) {
        const std::string_view id = bytes.substr(at, 4);
        // Held in 64 bits so that adding it to `body` does not wrap for sizes near 4 GiB.
        std::uint64_t size = get(bytes, at + 4, 4);
        const std::size_t body = at + 8;
        if (id == "fmt ") {
            if (size < 16 || body + size > bytes.size()) throw std::runtime_error("WAV fmt chunk is truncated");
            tag = static_cast<std::uint16_t>(get(bytes, body, 2));
            const auto channels = get(bytes, body + 2, 2);
            const auto rate = get(bytes, body + 4, 4);
            const auto blockAlign = get(bytes, body + 12, 2);
            const auto bits = get(bytes, body + 14, 2);
            if (tag == kFormatExtensible) {
                // The sub-format GUID fills bytes 24 to 39 of the chunk, so 40 bytes must be there
                // before it is read.
                if (size < 40) throw std::runtime_error("WAV extensible fmt chunk is truncated");
                tag = static_cast<std::uint16_t>(get(bytes, body + 24, 2));  // first field of the sub-format GUID
            }
            if (channels == 0 || rate == 0 || rate > static_cast<std::uint32_t>(std::numeric_limits<int>::max()))
                throw std::runtime_error("WAV fmt chunk has no channels or no sample rate");
            if (tag == kFormatPcm && bits == 16)
                audio.format.sampleFormat = WavSampleFormat::pcm16;
            else if (tag == kFormatPcm && bits == 24)
                audio.format.sampleFormat = WavSampleFormat::pcm24;
            else if (tag == kFormatFloat && bits == 32)
                audio.format.sampleFormat = WavSampleFormat::float32;
            else
                throw std::runtime_error("unsupported WAV sample format (tag " + std::to_string(tag) + ", " +
                                         std::to_string(bits) + " bits)");
            width = bytesPerSample(audio.format.sampleFormat);
            // Samples are read back to back at `width` bytes each, so a layout with padding would
            // be misread; 24-bit stereo must state 6.
            if (blockAlign != channels * static_cast<std::uint32_t>(width))
                throw std::runtime_error("WAV block alignment does not match its channels and sample width");
            audio.format.channels = static_cast<int>(channels);
            audio.format.sampleRate = static_cast<int>(rate);
            haveFormat = true;
        } else if (id == "data") {
            if (!haveFormat) throw std::runtime_error("WAV data chunk comes before the fmt chunk");
            // Streaming writers leave the size unset (0 or 0xFFFFFFFF): take what the file holds.
            if (size == 0xFFFFFFFFu || body + size > bytes.size()) size = bytes.size() - body;
            const std::size_t block = static_cast<std::size_t>(audio.format.channels * width);
            // Drops an incomplete last frame: 10 bytes of 16-bit stereo, with 4 bytes per frame,
            // give 2 frames. The fmt checks ensure that `block` is not zero.
            const std::size_t frames = static_cast<std::size_t>(size) / block;
            audio.samples.resize(frames * static_cast<std::size_t>(audio.format.channels));
            for (std::size_t i = 0; i < audio.samples.size(); ++i) {
                const std::size_t offset = body + i * static_cast<std::size_t>(width);
                switch (audio.format.sampleFormat) {
                case WavSampleFormat::pcm16:
                    // The 16-bit cast restores the sign: FF FF becomes -1 and not 65535.
                    audio.samples[i] = static_cast<float>(static_cast<std::int16_t>(get(bytes, offset, 2)) / 32768.0);
                    break;
                case WavSampleFormat::pcm24: {
                    std::uint32_t raw = get(bytes, offset, 3);
                    // Bit 23 is the sign of a 24-bit sample and is copied into the top byte:
                    // 0x800000 becomes 0xFF800000, which is -8388608 and reads as -1.0.
                    if (raw & 0x800000u) raw |= 0xFF000000u;
                    audio.samples[i] = static_cast<float>(static_cast<std::int32_t>(raw) / 8388608.0);
                    break;
                }
                case WavSampleFormat::float32: {
                    const std::uint32_t raw = get(bytes, offset, 4);
                    std::memcpy(&audio.samples[i], &raw, sizeof raw);
                    break;
                }
                }
            }
            return audio;
        }
        // An odd-sized chunk is followed by a pad byte that its size leaves out: after a size of 5
        // the next header is 6 bytes further on. A size beyond the end of the file ends the loop.
        at = body + static_cast<std::size_t>(size) + (size & 1);
    }
    throw std::runtime_error(haveFormat ? "WAV file has no data chunk" : "WAV file has no fmt chunk");
}

WavAudio readWav(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("could not open WAV file " + path.string());
    // The extra parentheses around the first argument keep this from being parsed as a function
    // declaration.
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    try {
        return decodeWav(bytes);
    } catch (const std::runtime_error& error) {
        // Decoding knows only bytes, so the path is put in front of its message here.
        throw std::runtime_error(path.string() + ": " + error.what());
    }
}

std::vector<float> makeSine(double frequency, int sampleRate, std::size_t frames, float amplitude) {
    if (sampleRate <= 0) throw std::invalid_argument("sample rate must be positive");
    std::vector<float> out(frames);
    // Phase advance per frame in radians; 1000 Hz at 16000 gives pi/8, a period of 16 frames.
    // Multiplying it by the index, instead of adding it up, keeps rounding errors from
    // accumulating.
    const double step = 2.0 * std::numbers::pi * frequency / sampleRate;
    for (std::size_t i = 0; i < frames; ++i) out[i] = static_cast<float>(amplitude * std::sin(step * static_cast<double>(i)));
    return out;
}

std::vector<float> makeSilence(std::size_t frames) { return std::vector<float>(frames, 0.0f); }

std::vector<float> makeWhiteNoise(std::size_t frames, std::uint32_t seed, float amplitude) {
    // SplitMix64: small, fully specified, so fixtures are identical on every machine.
    std::uint64_t state = seed;
    std::vector<float> out(frames);
    for (auto& sample : out) {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        z ^= z >> 31;
        // The shift leaves 53 bits, as many as a double holds exactly, and dividing by 2^53 keeps
        // the result below 1.
        const double unit = static_cast<double>(z >> 11) / 9007199254740992.0;  // [0, 1)
        // Maps 0 to -amplitude and 0.5 to 0.
        sample = static_cast<float>(amplitude * (2.0 * unit - 1.0));
    }
    return out;
}

} // namespace testsupport
