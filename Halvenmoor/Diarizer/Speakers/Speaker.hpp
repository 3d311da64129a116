#pragma once
// The records of the online diarizer's speaker database: one `Speaker` per known voice with its
// main voice print, the speech time attributed to it and a capped history of the segment voice
// prints it was built from; the compact copy handed to other tasks; the ways a caller seeds the
// database with known speakers.

#include "Platform/Foundation/Date.hpp"
#include "Platform/Foundation/UUID.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace halvenmoor {

/// The vector scaled to unit length (by 1 / max(norm, 1e-12)); an empty vector stays empty.
std::vector<float> normalizedEmbedding(std::span<const float> embedding);

/// The normalised mean of the vectors as long as the first (the others are skipped); none when
/// there are no vectors or the first is empty.
std::optional<std::vector<float>> normalizedMean(const std::vector<std::span<const float>>& vectors);

/// One segment's voice print in a speaker's history.
struct RawEmbedding {
    RawEmbedding(platform::UUID segmentId, std::span<const float> embedding, platform::Date timestamp);

    platform::UUID segmentId;
    /// Unit length when made here; a decoded record keeps what it read.
    std::vector<float> embedding;
    platform::Date timestamp;

    bool operator==(const RawEmbedding&) const = default;

private:
    friend RawEmbedding rawEmbeddingFromJson(const nlohmann::json& json);
    struct Decoded {};
    RawEmbedding(Decoded, platform::UUID segmentId, std::vector<float> embedding, platform::Date timestamp);
};

struct SendableSpeaker;

class Speaker {
public:
    /// The most history entries a speaker keeps.
    static constexpr std::size_t maxRawEmbeddings = 50;

    /// `id` defaults to a new UUID's text, `name` to the id, both dates to one reading of the
    /// clock; the voice print is stored normalised, the history starts empty, the count at 1.
    Speaker(std::optional<std::string> id, std::optional<std::string> name, std::span<const float> currentEmbedding,
            float duration, std::optional<platform::Date> createdAt = std::nullopt,
            std::optional<platform::Date> updatedAt = std::nullopt, bool isPermanent = false);

    const std::string& id() const { return id_; }

    std::string name;
    std::vector<float> currentEmbedding;
    float duration = 0;
    platform::Date createdAt;
    platform::Date updatedAt;
    std::int64_t updateCount = 1;
    std::vector<RawEmbedding> rawEmbeddings;
    bool isPermanent = false;

    /// Appends one history entry (dropping the first when 50 are held) and recomputes the voice
    /// print; an entry whose sum of squares is not above 0.01 is ignored.
    void addRawEmbedding(const RawEmbedding& raw);
    /// Voice print = normalised mean of the history entries as long as the first one.
    void recalculateMainEmbedding();
    /// Absorbs one segment: history entry, voice print = normalised(alpha × mean + (1 − alpha) ×
    /// segment), duration, time stamp and count. A near-silent voice print changes nothing.
    void updateMainEmbedding(float duration, std::span<const float> embedding, const platform::UUID& segmentId,
                             float alpha);
    /// Absorbs another speaker's history, duration and count; `keepName` becomes the name.
    void mergeWith(const Speaker& other, const std::optional<std::string>& keepName = std::nullopt);
    /// Removes the first history entry of the segment and recomputes the voice print.
    std::optional<RawEmbedding> removeRawEmbedding(const platform::UUID& segmentId);

    SendableSpeaker toSendable() const;

    /// Records are the same speaker when their ids are equal.
    bool operator==(const Speaker& other) const { return id_ == other.id_; }

private:
    friend Speaker speakerFromJson(const nlohmann::json& json);
    struct Decoded {};
    Speaker(Decoded, std::string id);

    std::string id_;
};

/// A snapshot of a speaker for other tasks and for display.
struct SendableSpeaker {
    SendableSpeaker(std::int64_t id, std::string name, float duration, std::vector<float> mainEmbedding,
                    platform::Date createdAt, platform::Date updatedAt);
    /// The id read as a decimal integer, else the absolute value of the id text's hash.
    explicit SendableSpeaker(const Speaker& speaker);

    std::int64_t id;
    std::string name;
    float duration;
    std::vector<float> mainEmbedding;
    platform::Date createdAt;
    platform::Date updatedAt;

    /// The name, or "Speaker #" + id when the name is empty.
    std::string label() const;

    bool operator==(const SendableSpeaker& other) const { return id == other.id && name == other.name; }
};

enum class SpeakerInitializationMode { reset, merge, overwrite, skip };

/// The value of a text that is an optional sign followed by ASCII digits and fits 64 bits.
std::optional<std::int64_t> decimalSpeakerNumber(const std::string& text);

/// Keyed records with the field names as keys; decoding needs every key and keeps the values
/// as they are (no normalisation). Decoding failures throw platform::JsonError.
nlohmann::json toJson(const RawEmbedding& raw);
RawEmbedding rawEmbeddingFromJson(const nlohmann::json& json);
nlohmann::json toJson(const Speaker& speaker);
Speaker speakerFromJson(const nlohmann::json& json);

} // namespace halvenmoor

template <>
struct std::hash<halvenmoor::Speaker> {
    std::size_t operator()(const halvenmoor::Speaker& speaker) const noexcept {
        return std::hash<std::string>()(speaker.id());
    }
};

template <>
struct std::hash<halvenmoor::SendableSpeaker> {
    std::size_t operator()(const halvenmoor::SendableSpeaker& speaker) const noexcept {
        return std::hash<std::int64_t>()(speaker.id);
    }
};
