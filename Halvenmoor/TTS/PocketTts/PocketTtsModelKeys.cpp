/*
 * Works out which model tensor plays which role by comparing shapes, since the output names of a
 * converted model need not say so. Names that share a shape are put in order by the number inside
 * them, and that order ties them to a layer or to a state input. The layer keys are checked
 * against the expected layer count, while the Mimi keys pair each recognised state input with the
 * output holding its next value. Only neuralEngineKeys looks at no model and builds its names from
 * a fixed pattern.
 */
#include "Halvenmoor/TTS/PocketTts/PocketTtsModelKeys.hpp"

#include <algorithm>
#include <charconv>
#include <limits>
#include <system_error>
#include <tuple>

#include "Platform/ML/MLModel.hpp"

namespace halvenmoor {

namespace {

using KeyShape = std::vector<std::int64_t>;

// Gives nothing for a feature that is not a multi-array; callers skip those, and an empty result
// never equals a wanted shape.
std::optional<KeyShape> featureShape(const platform::MLFeatureDescription& feature) {
    if (!feature.multiArrayConstraint) return std::nullopt;
    return feature.multiArrayConstraint->shape;
}

// Formats a shape for error texts: {1, 1, 1920} becomes "[1, 1, 1920]", and an empty shape "[]".
std::string shapeText(const KeyShape& shape) {
    std::string text = "[";
    for (std::size_t i = 0; i < shape.size(); ++i) {
        if (i > 0) text += ", ";
        text += std::to_string(shape[i]);
    }
    return text + "]";
}

// The largest integer makes names without a usable number sort behind the numbered ones.
constexpr int noIndex = std::numeric_limits<int>::max();

// Accepts the text only if all of it is one number that fits an int: "12" gives 12, while "12a",
// "" and an overflowing number give nothing. The plus sign is skipped by hand because from_chars
// does not take one.
std::optional<int> readDecimal(std::string_view text) {
    int value = 0;
    const auto* first = text.data();
    const auto* last = text.data() + text.size();
    if (!text.empty() && text.front() == '+') ++first;
    const auto [end, error] = std::from_chars(first, last, value);
    if (first == last || error != std::errc() || end != last) return std::nullopt;
    return value;
}

/// (n − 1) / 2 of "new_cache_<n>_…", truncated toward zero; the largest integer otherwise.
int cacheLayerIndex(const std::string& name) {
    constexpr std::string_view prefix = "new_cache_";
    if (!name.starts_with(prefix)) return noIndex;
    const std::string_view rest = std::string_view(name).substr(prefix.size());
    const auto underscore = rest.find('_');
    // Without a closing underscore, or with nothing before it as in "new_cache__x", there is no
    // number to read.
    if (underscore == std::string_view::npos || underscore == 0) return noIndex;
    const auto number = readDecimal(rest.substr(0, underscore));
    if (!number) return noIndex;
    // Numbers 1, 3 and 5 give layers 0, 1 and 2. The subtraction is done in long long so that the
    // smallest int cannot overflow.
    return static_cast<int>((static_cast<long long>(*number) - 1) / 2);
}

/// The decimal run at the end of the name; the largest integer when there is none.
int trailingNumber(const std::string& name) {
    // Walks back from the end over the digits: "var_12" gives 12. A run too long for an int counts
    // as no number.
    std::size_t start = name.size();
    while (start > 0 && name[start - 1] >= '0' && name[start - 1] <= '9') --start;
    if (start == name.size()) return noIndex;
    return readDecimal(std::string_view(name).substr(start)).value_or(noIndex);
}

// Sorts by number first, so "out_2" comes before "out_10", which plain text order would reverse.
// Equal numbers fall back to the name, which makes the result independent of the order in which
// the model lists its outputs.
template <class KeyFunction>
void sortByKeyThenName(std::vector<std::string>& names, KeyFunction key) {
    std::stable_sort(names.begin(), names.end(), [&](const std::string& a, const std::string& b) {
        return std::make_tuple(key(a), std::string_view(a)) < std::make_tuple(key(b), std::string_view(b));
    });
}

} // namespace

PocketTtsLayerKeys::DiscoveryError::DiscoveryError(Kind kind, std::string modelName, const std::string& description)
    : std::runtime_error(description), kind_(kind), modelName_(std::move(modelName)) {}

PocketTtsLayerKeys::DiscoveryError PocketTtsLayerKeys::DiscoveryError::shapeMismatch(std::string modelName,
                                                                                   int expectedLayers, int actualCaches) {
    // The text is built first because the return statement moves modelName away; the other
    // factories that take a name keep the same order.
    const auto text = "PocketTTS layer-key discovery on " + modelName + ": expected " + std::to_string(expectedLayers) +
                      " cache outputs, found " + std::to_string(actualCaches);
    return DiscoveryError(Kind::shapeMismatch, std::move(modelName), text);
}

PocketTtsLayerKeys::DiscoveryError PocketTtsLayerKeys::DiscoveryError::positionMismatch(std::string modelName,
                                                                                      int cacheCount, int positionCount) {
    const auto text = "PocketTTS layer-key discovery on " + modelName + ": " + std::to_string(cacheCount) +
                      " cache outputs but " + std::to_string(positionCount) + " position outputs";
    return DiscoveryError(Kind::positionMismatch, std::move(modelName), text);
}

PocketTtsLayerKeys::DiscoveryError PocketTtsLayerKeys::DiscoveryError::missingFlowLMOutputs(std::string modelName,
                                                                                          bool hasTransformer, bool hasEos) {
    const auto text = "PocketTTS " + modelName + " missing flowlm outputs (transformer=" +
                      (hasTransformer ? "true" : "false") + ", eos=" + (hasEos ? "true" : "false") + ")";
    return DiscoveryError(Kind::missingFlowLMOutputs, std::move(modelName), text);
}

PocketTtsLayerKeys PocketTtsLayerKeys::discover(const platform::MLModel& model, int layerCount,
                                                const std::string& modelName, bool requireFlowOutputs) {
    return discover(model.modelDescription(), layerCount, modelName, requireFlowOutputs);
}

// Sorts the outputs into roles in one pass, orders the names, then checks the counts. Caches are
// checked before positions, so a positionMismatch means that the cache count was right.
PocketTtsLayerKeys PocketTtsLayerKeys::discover(const platform::MLModelDescription& description, int layerCount,
                                                const std::string& modelName, bool requireFlowOutputs) {
    // Shapes are compared whole, rank included, so a position of shape {1} is not confused with
    // the {1, 1, 1} logit although both hold one value.
    static const KeyShape cacheShape{2, 1, 512, 16, 64};
    static const KeyShape positionShape{1};
    static const KeyShape transformerShape{1, 1, 1024};
    static const KeyShape eosShape{1, 1, 1};
    std::vector<std::string> caches;
    std::vector<std::string> positions;
    std::optional<std::string> transformer;
    std::optional<std::string> eos;
    for (const auto& output : description.outputs) {
        const auto shape = featureShape(output);
        if (!shape) continue;
        if (*shape == cacheShape) caches.push_back(output.name);
        if (*shape == positionShape) positions.push_back(output.name);
        // If several outputs have this shape, the last one listed is kept; the same goes for the
        // logit below.
        if (*shape == transformerShape) transformer = output.name;
        if (*shape == eosShape) eos = output.name;
    }
    // After both sorts, entry i of either list is meant for layer i. Cache names carry their
    // number in the middle and position names at the end, hence the two key functions.
    sortByKeyThenName(caches, cacheLayerIndex);
    sortByKeyThenName(positions, trailingNumber);
    if (static_cast<int>(caches.size()) != layerCount)
        throw DiscoveryError::shapeMismatch(modelName, layerCount, static_cast<int>(caches.size()));
    if (static_cast<int>(positions.size()) != layerCount)
        throw DiscoveryError::positionMismatch(modelName, static_cast<int>(caches.size()),
                                               static_cast<int>(positions.size()));
    if (requireFlowOutputs && (!transformer || !eos))
        throw DiscoveryError::missingFlowLMOutputs(modelName, transformer.has_value(), eos.has_value());
    // vCacheKeys stays unset, which marks the combined layout.
    PocketTtsLayerKeys keys;
    keys.cacheKeys = std::move(caches);
    keys.positionKeys = std::move(positions);
    // Without the request both names stay empty, even if outputs of these shapes were found.
    if (requireFlowOutputs) {
        keys.transformerOut = std::move(transformer);
        keys.eosLogit = std::move(eos);
    }
    return keys;
}

// Nothing is checked against a model, so a layerCount that differs from the model's shows only
// when the names are used. For 2 layers the key caches are new_k_cache0 and new_k_cache1; for 0
// the lists are empty.
PocketTtsLayerKeys PocketTtsLayerKeys::neuralEngineKeys(int layerCount, bool includeFlowOutputs) {
    PocketTtsLayerKeys keys;
    std::vector<std::string> values;
    for (int i = 0; i < layerCount; ++i) {
        keys.cacheKeys.push_back("new_k_cache" + std::to_string(i));
        values.push_back("new_v_cache" + std::to_string(i));
        keys.positionKeys.push_back("new_position" + std::to_string(i));
    }
    // Set even when the list is empty, so its presence alone tells the split layout from the
    // combined one.
    keys.vCacheKeys = std::move(values);
    if (includeFlowOutputs) {
        keys.transformerOut = "transformer_out";
        keys.eosLogit = "is_eos";
    }
    return keys;
}

PocketTtsMimiKeys::DiscoveryError::DiscoveryError(Kind kind, std::string name, const std::string& description)
    : std::runtime_error(description), kind_(kind), name_(std::move(name)) {}

PocketTtsMimiKeys::DiscoveryError PocketTtsMimiKeys::DiscoveryError::unmatchedStateInput(std::string name,
                                                                                       std::vector<std::int64_t> shape) {
    const auto text = "PocketTTS Mimi decoder: no output of shape " + shapeText(shape) + " for state input '" + name + "'";
    return DiscoveryError(Kind::unmatchedStateInput, std::move(name), text);
}

PocketTtsMimiKeys::DiscoveryError PocketTtsMimiKeys::DiscoveryError::missingAudioOutput() {
    // The name is left empty because no particular tensor is at fault.
    return DiscoveryError(Kind::missingAudioOutput, "", "PocketTTS Mimi decoder is missing a [1, 1, 1920] audio output");
}

// The order is part of the matching: inputs that share a shape take their outputs in this
// sequence, so moving an entry can pair a state with the wrong output without any error.
const std::vector<std::string>& PocketTtsMimiKeys::mimiStateInputOrder() {
    static const std::vector<std::string> order{
        "upsample_partial", "attn0_cache",      "attn0_offset",     "attn1_cache",      "attn1_offset",
        "conv0_prev",       "conv0_first",      "convtr0_partial",  "res0_conv0_prev",  "res0_conv0_first",
        "res0_conv1_prev",  "res0_conv1_first", "convtr1_partial",  "res1_conv0_prev",  "res1_conv0_first",
        "res1_conv1_prev",  "res1_conv1_first", "convtr2_partial",  "res2_conv0_prev",  "res2_conv0_first",
        "res2_conv1_prev",  "res2_conv1_first", "conv_final_prev",  "conv_final_first"};
    return order;
}

PocketTtsMimiKeys PocketTtsMimiKeys::discover(const platform::MLModel& model) {
    return discover(model.modelDescription());
}

// Finds the audio output, collects the state inputs, groups the remaining outputs by shape, and
// then hands them out to the inputs.
PocketTtsMimiKeys PocketTtsMimiKeys::discover(const platform::MLModelDescription& description) {
    static const KeyShape audioShape{1, 1, 1920};
    PocketTtsMimiKeys keys;
    // The first output of this shape wins. It is left out of the state candidates below.
    const auto audio = std::find_if(description.outputs.begin(), description.outputs.end(),
                                    [](const auto& output) { return featureShape(output) == audioShape; });
    if (audio == description.outputs.end()) throw DiscoveryError::missingAudioOutput();
    keys.audioOutput = audio->name;

    for (const auto& input : description.inputs) {
        // The latent is new data for each frame, not state carried over, so it gets no shape entry
        // and no pair.
        if (input.name == "latent") continue;
        if (const auto shape = featureShape(input)) keys.stateShapes[input.name] = *shape;
    }

    std::map<std::string, bool> sameNameOutputs;
    std::map<KeyShape, std::vector<std::string>> candidates;
    for (const auto& output : description.outputs) {
        if (output.name == keys.audioOutput) continue;
        // An output named like a state input is reserved for that input and kept out of the
        // candidates, so no other input of the same shape can take it.
        if (keys.stateShapes.contains(output.name)) {
            sameNameOutputs[output.name] = true;
        } else if (const auto shape = featureShape(output)) {
            candidates[*shape].push_back(output.name);
        }
    }
    // Candidates of one shape are put in numeric order to line up with the fixed input order.
    for (auto& entry : candidates) sortByKeyThenName(entry.second, trailingNumber);

    for (const auto& name : mimiStateInputOrder()) {
        const auto shape = keys.stateShapes.find(name);
        // A listed input that the model lacks is skipped without an error.
        if (shape == keys.stateShapes.end()) continue;
        // A shared name settles the pair; the shapes are not compared in this case.
        if (sameNameOutputs.contains(name)) {
            keys.stateMapping.push_back({name, name});
            continue;
        }
        auto list = candidates.find(shape->second);
        if (list == candidates.end() || list->second.empty())
            throw DiscoveryError::unmatchedStateInput(name, shape->second);
        // Taking the front and erasing it uses each output once. If attn0_cache and attn1_cache
        // share a shape and the candidates are "var_7" and "var_12", the first gets "var_7" and
        // the second "var_12". Candidates left at the end are ignored.
        keys.stateMapping.push_back({name, list->second.front()});
        list->second.erase(list->second.begin());
    }
    return keys;
}

} // namespace halvenmoor
