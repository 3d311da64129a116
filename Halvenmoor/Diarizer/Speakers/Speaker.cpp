/*
 * Scales voice prints to unit length, keeps a speaker's main voice print in step with its history,
 * and converts the records to and from JSON. A new segment goes through updateMainEmbedding to
 * addRawEmbedding and on to recalculateMainEmbedding, which averages the history with
 * normalizedMean; merging and removal end in the same recalculation. The public constructors of
 * RawEmbedding and Speaker normalise their input, while the Decoded ones store it untouched, so
 * reading a record back does not shift its values.
 */
#include "Halvenmoor/Diarizer/Speakers/Speaker.hpp"

#include "Platform/DSP/Vector.hpp"
#include "Halvenmoor/Diarizer/Core/JsonFields.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>


namespace halvenmoor {
namespace {

/// Sum of squares above 0.01; a NaN sum fails as well.
bool hasEnergy(std::span<const float> embedding) {
    // The sum of squares is the squared length, so the limit of 0.01 corresponds to a length of
    // 0.1.
    const float energy = platform::dsp::sumOfSquares(embedding.data(), embedding.size());
    return energy > 0.01f;
}

} // namespace

// Works on a copy, so the caller's data stays as it was. For example {3, 4} has norm 5 and becomes
// {0.6, 0.8}.
std::vector<float> normalizedEmbedding(std::span<const float> embedding) {
    std::vector<float> result(embedding.begin(), embedding.end());
    if (result.empty()) return result;
    float norm = std::sqrt(platform::dsp::dot(result.data(), result.data(), result.size()));
    // The floor avoids a division by zero: an all-zero vector stays all zero instead of turning
    // into NaN.
    if (norm <= 1e-12f) norm = 1e-12f;
    const float reciprocal = 1.0f / norm;
    platform::dsp::scale(result.data(), reciprocal, result.data(), result.size());
    return result;
}

// Adds up the vectors of matching length, divides by their number and normalises the result. The
// order of the input matters, because the first vector fixes the length that the others must have.
std::optional<std::vector<float>> normalizedMean(const std::vector<std::span<const float>>& vectors) {
    if (vectors.empty() || vectors.front().empty()) return std::nullopt;
    const std::size_t dimension = vectors.front().size();
    std::vector<float> sum(dimension, 0.0f);
    std::size_t counted = 0;
    for (const auto& vector : vectors) {
        if (vector.size() != dimension) continue;
        platform::dsp::add(sum.data(), vector.data(), sum.data(), dimension);
        ++counted;
    }
    // The count is at least 1 here, since the first vector always matches its own length.
    platform::dsp::scale(sum.data(), 1.0f / static_cast<float>(counted), sum.data(), dimension);
    return normalizedEmbedding(sum);
}

// Accepts the whole text or nothing: "+7" gives 7 and "007" gives 7, while "7a", "-" and the empty
// text give none.
std::optional<std::int64_t> decimalSpeakerNumber(const std::string& text) {
    std::size_t start = 0;
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        start = 1;
    }
    if (start == text.size()) return std::nullopt;
    // Checking each character first means that a second sign or a space is refused before parsing.
    for (std::size_t i = start; i < text.size(); ++i)
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
    // Parse the digits with the sign attached so that the most negative value fits.
    std::string digits = (negative ? "-" : "") + text.substr(start);
    std::int64_t value = 0;
    // from_chars does not accept a leading plus, which is why only a minus is put back in front of
    // the digits. A number beyond 64 bits, such as 9223372036854775808, comes back as an error and
    // yields none.
    const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (result.ec != std::errc() || result.ptr != digits.data() + digits.size()) return std::nullopt;
    return value;
}

// Inside the initialisers the inner names refer to the parameters, so the member receives the
// normalised copy of the argument.
RawEmbedding::RawEmbedding(platform::UUID segmentId, std::span<const float> embedding, platform::Date timestamp)
    : segmentId(segmentId), embedding(normalizedEmbedding(embedding)), timestamp(timestamp) {}

RawEmbedding::RawEmbedding(Decoded, platform::UUID segmentId, std::vector<float> embedding, platform::Date timestamp)
    : segmentId(segmentId), embedding(std::move(embedding)), timestamp(timestamp) {}

Speaker::Speaker(std::optional<std::string> id, std::optional<std::string> name,
                 std::span<const float> currentEmbedding, float duration, std::optional<platform::Date> createdAt,
                 std::optional<platform::Date> updatedAt, bool isPermanent)
    : currentEmbedding(normalizedEmbedding(currentEmbedding)), duration(duration), isPermanent(isPermanent) {
    // One reading of the clock serves both dates, so a record created without dates has createdAt
    // equal to updatedAt.
    const platform::Date now = platform::Date::now();
    id_ = id ? *id : platform::UUID().uuidString();
    // Must follow the assignment of id_, which is the fallback for the name.
    this->name = name ? *name : id_;
    this->createdAt = createdAt.value_or(now);
    this->updatedAt = updatedAt.value_or(now);
}

// Sets only the id; speakerFromJson fills in the remaining fields straight afterwards.
Speaker::Speaker(Decoded, std::string id) : id_(std::move(id)) {}

// Replaces the voice print with the history's mean, which discards any blend that
// updateMainEmbedding made earlier. With an empty history the old voice print and time stamp stay,
// so a speaker never loses its voice print by losing its last entry.
void Speaker::recalculateMainEmbedding() {
    // The spans point into rawEmbeddings, so the history must not change until the mean has been
    // computed.
    std::vector<std::span<const float>> history;
    history.reserve(rawEmbeddings.size());
    for (const auto& raw : rawEmbeddings) history.emplace_back(raw.embedding);
    auto mean = normalizedMean(history);
    if (!mean) return;
    currentEmbedding = std::move(*mean);
    updatedAt = platform::Date::now();
}

void Speaker::addRawEmbedding(const RawEmbedding& raw) {
    if (!hasEnergy(raw.embedding)) return;
    // Making room before the append keeps the history within its cap; the entry at the front is
    // the one that goes.
    if (rawEmbeddings.size() >= maxRawEmbeddings) rawEmbeddings.erase(rawEmbeddings.begin());
    rawEmbeddings.push_back(raw);
    recalculateMainEmbedding();
}

// Recomputes the mean with the new segment included, then pulls the result a little further
// towards that segment. With history {1, 0}, segment {0, 1} and alpha 0.9, the mean is about
// {0.707, 0.707}, the blend {0.636, 0.736} and the stored voice print {0.654, 0.757}.
void Speaker::updateMainEmbedding(float segmentDuration, std::span<const float> embedding,
                                  const platform::UUID& segmentId, float alpha) {
    // The test has to see the vector as it was passed in, because normalising would lift a faint
    // one to length 1 and let it through.
    if (!hasEnergy(embedding)) return;
    const std::vector<float> unit = normalizedEmbedding(embedding);
    addRawEmbedding(RawEmbedding(segmentId, unit, platform::Date::now()));
    // The lengths can differ when the first history entry has another length than this segment;
    // the voice print then stays the plain mean.
    if (currentEmbedding.size() == unit.size()) {
        std::vector<float> blended(unit.size());
        for (std::size_t i = 0; i < unit.size(); ++i)
            blended[i] = alpha * currentEmbedding[i] + (1.0f - alpha) * unit[i];
        currentEmbedding = normalizedEmbedding(blended);
    }
    duration += segmentDuration;
    updatedAt = platform::Date::now();
    updateCount += 1;
}

// Joins both histories, this speaker's entries first, and rebuilds the voice print from them. The
// id, createdAt and isPermanent of this speaker are kept, and the other speaker is not changed.
void Speaker::mergeWith(const Speaker& other, const std::optional<std::string>& keepName) {
    std::vector<RawEmbedding> all = rawEmbeddings;
    all.insert(all.end(), other.rawEmbeddings.begin(), other.rawEmbeddings.end());
    if (all.size() > maxRawEmbeddings) {
        // Sorting newest first lets the cut below remove the oldest entries: 30 and 40 entries
        // make 70, of which the oldest 20 go. Entries with equal time stamps keep their joined
        // order.
        std::stable_sort(all.begin(), all.end(),
                         [](const RawEmbedding& a, const RawEmbedding& b) { return a.timestamp > b.timestamp; });
        all.erase(all.begin() + static_cast<std::ptrdiff_t>(maxRawEmbeddings), all.end());
    }
    rawEmbeddings = std::move(all);
    duration = other.duration + duration;
    if (keepName) name = *keepName;
    recalculateMainEmbedding();
    // Set here as well, because the recalculation leaves the time stamp alone when there is no
    // history.
    updatedAt = platform::Date::now();
    updateCount = updateCount + other.updateCount;
}

std::optional<RawEmbedding> Speaker::removeRawEmbedding(const platform::UUID& segmentId) {
    const auto found = std::find_if(rawEmbeddings.begin(), rawEmbeddings.end(),
                                    [&](const RawEmbedding& raw) { return raw.segmentId == segmentId; });
    if (found == rawEmbeddings.end()) return std::nullopt;
    // The entry is copied out first, since erasing invalidates the iterator.
    RawEmbedding removed = *found;
    rawEmbeddings.erase(found);
    recalculateMainEmbedding();
    return removed;
}

SendableSpeaker Speaker::toSendable() const { return SendableSpeaker(*this); }

SendableSpeaker::SendableSpeaker(std::int64_t id, std::string name, float duration, std::vector<float> mainEmbedding,
                                 platform::Date createdAt, platform::Date updatedAt)
    : id(id), name(std::move(name)), duration(duration), mainEmbedding(std::move(mainEmbedding)),
      createdAt(createdAt), updatedAt(updatedAt) {}

SendableSpeaker::SendableSpeaker(const Speaker& speaker)
    : id(0), name(speaker.name), duration(speaker.duration), mainEmbedding(speaker.currentEmbedding),
      createdAt(speaker.createdAt), updatedAt(speaker.updatedAt) {
    // An id such as "12" becomes 12, so numbered speakers keep their number in the snapshot; other
    // ids get a number from their hash.
    if (const auto number = decimalSpeakerNumber(speaker.id())) {
        id = *number;
    } else {
        // The hash is stable within one run; its absolute value (the top bit dropped) keeps it
        // non-negative even for the most negative hash.
        const auto hash = static_cast<std::uint64_t>(std::hash<std::string>()(speaker.id()));
        id = static_cast<std::int64_t>(hash & static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()));
    }
}

std::string SendableSpeaker::label() const { return name.empty() ? "Speaker #" + std::to_string(id) : name; }

nlohmann::json toJson(const RawEmbedding& raw) {
    return nlohmann::json{{"segmentId", raw.segmentId.uuidString()},
                          {"embedding", raw.embedding},
                          {"timestamp", platform::dateToJson(raw.timestamp)}};
}

RawEmbedding rawEmbeddingFromJson(const nlohmann::json& json) {
    return RawEmbedding(RawEmbedding::Decoded{}, jsonfields::requiredUUID(json, "segmentId"),
                        jsonfields::required<std::vector<float>>(json, "embedding"), jsonfields::requiredDate(json, "timestamp"));
}

nlohmann::json toJson(const Speaker& speaker) {
    // Starting from an explicit array makes an empty history come out as an empty list rather than
    // null, which speakerFromJson would reject.
    nlohmann::json raws = nlohmann::json::array();
    for (const auto& raw : speaker.rawEmbeddings) raws.push_back(toJson(raw));
    return nlohmann::json{{"id", speaker.id()},
                          {"name", speaker.name},
                          {"currentEmbedding", speaker.currentEmbedding},
                          {"duration", speaker.duration},
                          {"createdAt", platform::dateToJson(speaker.createdAt)},
                          {"updatedAt", platform::dateToJson(speaker.updatedAt)},
                          {"updateCount", speaker.updateCount},
                          {"rawEmbeddings", std::move(raws)},
                          {"isPermanent", speaker.isPermanent}};
}

// Rebuilds the record field by field without recomputing anything, so a blended voice print comes
// back as it was written and not as the mean of the history.
Speaker speakerFromJson(const nlohmann::json& json) {
    Speaker speaker(Speaker::Decoded{}, jsonfields::required<std::string>(json, "id"));
    speaker.name = jsonfields::required<std::string>(json, "name");
    speaker.currentEmbedding = jsonfields::required<std::vector<float>>(json, "currentEmbedding");
    speaker.duration = jsonfields::required<float>(json, "duration");
    speaker.createdAt = jsonfields::requiredDate(json, "createdAt");
    speaker.updatedAt = jsonfields::requiredDate(json, "updatedAt");
    speaker.updateCount = jsonfields::required<std::int64_t>(json, "updateCount");
    const auto raws = jsonfields::required<nlohmann::json>(json, "rawEmbeddings");
    // Needed before the loop, because iterating over a JSON object would silently walk through its
    // values.
    if (!raws.is_array()) throw platform::JsonError("Key \"rawEmbeddings\" is not a list");
    for (const auto& raw : raws) speaker.rawEmbeddings.push_back(rawEmbeddingFromJson(raw));
    speaker.isPermanent = jsonfields::required<bool>(json, "isPermanent");
    return speaker;
}

} // namespace halvenmoor
