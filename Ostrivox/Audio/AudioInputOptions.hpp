#pragma once
// How the audio front end reads audio: which channels make the mono signal, whether a file is
// read whole or as a bounded stream of pieces, and one input device of the machine.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace ostrivox {

struct AudioInputOptions {
    /// How a multi-channel source becomes mono (the mono conversion interprets the payloads).
    struct ChannelMode {
        enum class Kind { specificChannel, sumChannels };

        /// A copy of one channel (0 = first); an index outside the source means channel 0.
        static ChannelMode specificChannel(std::int64_t channel) { return {Kind::specificChannel, channel, std::nullopt}; }
        /// The rescaled sum of the listed channels; absent or empty means every channel.
        static ChannelMode sumChannels(std::optional<std::vector<std::int64_t>> channels = std::nullopt) {
            return {Kind::sumChannels, 0, std::move(channels)};
        }

        Kind kind = Kind::sumChannels;
        /// The index of specificChannel.
        std::int64_t channel = 0;
        /// The list of sumChannels; an absent list differs from an empty one.
        std::optional<std::vector<std::int64_t>> channels;

        bool operator==(const ChannelMode&) const = default;
    };

    struct AudioLoadingMode {
        enum class Kind { incremental, fullFile };
        static constexpr double defaultChunkDurationSeconds = 120.0;
        static constexpr std::int64_t defaultMaxBufferedChunks = 2;

        static AudioLoadingMode fullFile() { return {Kind::fullFile, defaultChunkDurationSeconds, defaultMaxBufferedChunks}; }
        /// Pieces of `chunkDurationSeconds`, at most `maxBufferedChunks` handed out and unfinished.
        /// Not validated here: the incremental loader refuses non-positive values.
        static AudioLoadingMode incremental(double chunkDurationSeconds = defaultChunkDurationSeconds,
                                            std::int64_t maxBufferedChunks = defaultMaxBufferedChunks) {
            return {Kind::incremental, chunkDurationSeconds, maxBufferedChunks};
        }

        Kind kind = Kind::fullFile;
        double chunkDurationSeconds = defaultChunkDurationSeconds;
        std::int64_t maxBufferedChunks = defaultMaxBufferedChunks;
    };

    ChannelMode channelMode = ChannelMode::sumChannels();
    AudioLoadingMode audioLoadingMode = AudioLoadingMode::fullFile();
};

/// {"specificChannel": {"_0": 1}}, {"sumChannels": {"_0": [0, 2]}}, {"sumChannels": {}}.
nlohmann::json toJson(const AudioInputOptions::ChannelMode& mode);
/// Exactly one of the two case keys (others ignored), else platform::JsonError "Invalid number
/// of keys found, expected one."; a missing "_0" of specificChannel or an ill-typed payload also
/// throws platform::JsonError.
AudioInputOptions::ChannelMode channelModeFromJson(const nlohmann::json& json);

/// One input device: the identifier live capture takes, and its display name.
struct AudioDevice {
    std::uint32_t id = 0;
    std::string name{};

    bool operator==(const AudioDevice&) const = default;
};

} // namespace ostrivox

template <>
struct std::hash<ostrivox::AudioInputOptions::ChannelMode> {
    std::size_t operator()(const ostrivox::AudioInputOptions::ChannelMode& mode) const noexcept;
};

template <>
struct std::hash<ostrivox::AudioDevice> {
    std::size_t operator()(const ostrivox::AudioDevice& device) const noexcept;
};
