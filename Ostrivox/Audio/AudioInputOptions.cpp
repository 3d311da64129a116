/*
 * Turns a channel mode into a JSON object with one case key and back, and supplies the hashes that
 * let channel modes and devices serve as keys. The parser checks the shape from outside in and
 * throws before a mode is built. Both hashes agree with the defaulted equality of their types, so
 * equal values hash alike.
 */
#include "Ostrivox/Audio/AudioInputOptions.hpp"

#include "Ostrivox/Models/JsonCoding.hpp"

namespace ostrivox {
namespace {

// Stirs one value into the running seed. The result depends on the order of calls, so the lists
// [0, 2] and [2, 0] are told apart.
void combineChannelHash(std::size_t& seed, std::size_t value) { seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); }

} // namespace

nlohmann::json toJson(const AudioInputOptions::ChannelMode& mode) {
    using Kind = AudioInputOptions::ChannelMode::Kind;
    if (mode.kind == Kind::specificChannel) return {{"specificChannel", {{"_0", mode.channel}}}};
    nlohmann::json payload = nlohmann::json::object();
    // An absent list leaves "_0" out while an empty one is written as [], which keeps the two
    // distinct in the JSON.
    if (mode.channels) payload["_0"] = *mode.channels;
    return {{"sumChannels", std::move(payload)}};
}

AudioInputOptions::ChannelMode channelModeFromJson(const nlohmann::json& value) {
    if (!value.is_object()) throw platform::JsonError("Wrong type for a channel mode: expected an object");
    const bool specific = value.contains("specificChannel");
    const bool summed = value.contains("sumChannels");
    // Equal flags mean that both keys are there or neither is.
    if (specific == summed) throw platform::JsonError("Invalid number of keys found, expected one.");
    const auto& payload = value.at(specific ? "specificChannel" : "sumChannels");
    if (!payload.is_object()) throw platform::JsonError("Wrong type for a channel mode's payload: expected an object");
    if (specific) return AudioInputOptions::ChannelMode::specificChannel(json::requiredInteger(payload, "_0"));
    return AudioInputOptions::ChannelMode::sumChannels(json::optionalIntegers(payload, "_0"));
}

} // namespace ostrivox

std::size_t std::hash<ostrivox::AudioInputOptions::ChannelMode>::operator()(
    const ostrivox::AudioInputOptions::ChannelMode& mode) const noexcept {
    using Kind = ostrivox::AudioInputOptions::ChannelMode::Kind;
    std::size_t seed = mode.kind == Kind::specificChannel ? 0 : 1;
    if (mode.kind == Kind::specificChannel) {
        ostrivox::combineChannelHash(seed, std::hash<std::int64_t>{}(mode.channel));
        return seed;
    }
    // Presence goes in before the size: an absent list mixes in just 0, an empty one mixes in 1
    // and then 0.
    ostrivox::combineChannelHash(seed, mode.channels ? 1 : 0);
    if (mode.channels) {
        ostrivox::combineChannelHash(seed, mode.channels->size());
        for (auto channel : *mode.channels) ostrivox::combineChannelHash(seed, std::hash<std::int64_t>{}(channel));
    }
    return seed;
}

std::size_t std::hash<ostrivox::AudioDevice>::operator()(const ostrivox::AudioDevice& device) const noexcept {
    std::size_t seed = std::hash<std::uint32_t>{}(device.id);
    ostrivox::combineChannelHash(seed, std::hash<std::string>{}(device.name));
    return seed;
}
