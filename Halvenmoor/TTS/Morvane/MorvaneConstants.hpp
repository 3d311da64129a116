#pragma once
// The Morvane engine's variants and fixed numbers.

#include <array>
#include <optional>
#include <span>
#include <string_view>

#include "Halvenmoor/ModelHub/RawValue.hpp"
#include "Halvenmoor/ModelHub/Repo.hpp"

namespace halvenmoor {

/// Both variants live in one hub repository, in the sub-folders named by their raw values.
enum class MorvaneVariant { micro, nano };

/// "micro", "nano"; also the variant's sub-folder.
std::string_view rawValue(MorvaneVariant variant);
std::optional<MorvaneVariant> caseForRawValue(std::type_identity<MorvaneVariant>, std::string_view text);
template <> std::span<const MorvaneVariant> allCases<MorvaneVariant>();
/// The repository case of the variant.
Repo repo(MorvaneVariant variant);

namespace MorvaneConstants {
inline constexpr int sampleRate = 24000;
/// Output samples per acoustic frame.
inline constexpr int hopLength = 256;
/// The encoder's fixed token window.
inline constexpr int encoderTokens = 512;
/// Channels of the sampled latent: 192 for micro, 128 for nano.
int interChannels(MorvaneVariant variant);
/// Frame lengths of the synthesizer models, ascending.
inline constexpr std::array<int, 8> frameBuckets{256, 384, 512, 640, 768, 896, 1024, 2048};
inline constexpr int maxFrames = 2048;
inline constexpr int maxPhonemeChunkChars = 240;
inline constexpr float defaultNoiseScale = 0.667f;
inline constexpr float defaultSpeed = 1.0f;
/// The linear fade at both ends of every chunk: 120 samples at 24 kHz.
inline constexpr double edgeFadeMs = 5.0;
} // namespace MorvaneConstants

} // namespace halvenmoor
