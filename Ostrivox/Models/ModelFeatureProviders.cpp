/*
 * Connects named model features with the array fields of the input and output classes. Input
 * objects answer name queries from their own fields, and `fromShapedArrays` fills those fields by
 * converting tensors first. Output objects look names up in a wrapped provider; `fromArrays`
 * builds such a provider from arrays, so hand-made outputs are read through the same accessors as
 * predicted ones. The name strings tie both sides together, so a changed name must be changed
 * wherever it is listed, queried or stored.
 */
#include "Ostrivox/Models/ModelFeatureProviders.hpp"

#include <utility>

#include "QuorbelCore/Models/MLTensorExtensions.hpp"
#include <vector>

namespace ostrivox {

namespace {

std::optional<platform::MLFeatureValue> wrappedArray(const MultiArrayRef& array) {
    return platform::MLFeatureValue::featureValueWithMultiArray(array);
}

// The list is taken by value so that the loop can move each array out of it. The finished provider
// is handed on as a pointer to const, so its holders cannot add features through it.
std::shared_ptr<const platform::MLFeatureProvider> providerOf(std::vector<std::pair<std::string, MultiArrayRef>> arrays) {
    auto provider = std::make_shared<platform::MLDictionaryFeatureProvider>();
    for (auto& [name, array] : arrays) provider->set(name, platform::MLFeatureValue(std::move(array)));
    return provider;
}

} // namespace

MelSpectrogramInput MelSpectrogramInput::fromShapedArrays(const platform::MLTensor& audio) {
    return MelSpectrogramInput(quorbel::toMLMultiArray(audio));
}

AudioEncoderInput AudioEncoderInput::fromShapedArrays(const platform::MLTensor& melspectrogram_features) {
    return AudioEncoderInput(quorbel::toMLMultiArray(melspectrogram_features));
}

// The seven parameters share one type, so the compiler does not notice two arguments in swapped
// places. Keep the order the same here, in the constructor and in the header.
TextDecoderInput TextDecoderInput::fromShapedArrays(const platform::MLTensor& input_ids, const platform::MLTensor& cache_length,
                                                    const platform::MLTensor& key_cache, const platform::MLTensor& value_cache,
                                                    const platform::MLTensor& kv_cache_update_mask,
                                                    const platform::MLTensor& encoder_output_embeds,
                                                    const platform::MLTensor& decoder_key_padding_mask) {
    return TextDecoderInput(quorbel::toMLMultiArray(input_ids), quorbel::toMLMultiArray(cache_length),
                            quorbel::toMLMultiArray(key_cache), quorbel::toMLMultiArray(value_cache),
                            quorbel::toMLMultiArray(kv_cache_update_mask), quorbel::toMLMultiArray(encoder_output_embeds),
                            quorbel::toMLMultiArray(decoder_key_padding_mask));
}

std::set<std::string> MelSpectrogramInput::featureNames() const { return {"audio"}; }

// The name must match exactly, and any other name gives no value. The field is read at the time of
// the query, so an array assigned to the public field later is the one returned from then on.
std::optional<platform::MLFeatureValue> MelSpectrogramInput::featureValue(const std::string& name) const {
    if (name == "audio") return wrappedArray(audio);
    return std::nullopt;
}

std::set<std::string> AudioEncoderInput::featureNames() const { return {"melspectrogram_features"}; }

std::optional<platform::MLFeatureValue> AudioEncoderInput::featureValue(const std::string& name) const {
    if (name == "melspectrogram_features") return wrappedArray(melspectrogram_features);
    return std::nullopt;
}

// Parameters and members share their names: in the initialisers, the name before the parentheses
// is the member and the one inside is the parameter being moved from.
TextDecoderInput::TextDecoderInput(MultiArrayRef input_ids, MultiArrayRef cache_length, MultiArrayRef key_cache,
                                   MultiArrayRef value_cache, MultiArrayRef kv_cache_update_mask,
                                   MultiArrayRef encoder_output_embeds, MultiArrayRef decoder_key_padding_mask)
    : input_ids(std::move(input_ids)), cache_length(std::move(cache_length)), key_cache(std::move(key_cache)),
      value_cache(std::move(value_cache)), kv_cache_update_mask(std::move(kv_cache_update_mask)),
      encoder_output_embeds(std::move(encoder_output_embeds)), decoder_key_padding_mask(std::move(decoder_key_padding_mask)) {}

// Must list the same names that `featureValue` answers. A new input needs a member, a constructor
// parameter, a name here and a branch below.
std::set<std::string> TextDecoderInput::featureNames() const {
    return {"input_ids",   "cache_length",          "key_cache",
            "value_cache", "kv_cache_update_mask",  "encoder_output_embeds",
            "decoder_key_padding_mask"};
}

// Each branch pairs a feature name with the member of the same name; a wrong pairing would still
// compile, since the members share one type.
std::optional<platform::MLFeatureValue> TextDecoderInput::featureValue(const std::string& name) const {
    if (name == "input_ids") return wrappedArray(input_ids);
    if (name == "cache_length") return wrappedArray(cache_length);
    if (name == "key_cache") return wrappedArray(key_cache);
    if (name == "value_cache") return wrappedArray(value_cache);
    if (name == "kv_cache_update_mask") return wrappedArray(kv_cache_update_mask);
    if (name == "encoder_output_embeds") return wrappedArray(encoder_output_embeds);
    if (name == "decoder_key_padding_mask") return wrappedArray(decoder_key_padding_mask);
    return std::nullopt;
}

MultiArrayRef ModelOutputFeatures::multiArray(const std::string& name) const {
    const auto value = provider->featureValue(name);
    // A missing feature and a feature of another type both give null, so callers cannot tell the
    // two apart. The wrapped provider itself must not be null, as it is used without a check.
    if (!value || value->type() != platform::MLFeatureType::multiArray) return nullptr;
    return value->multiArrayValue();
}

std::optional<platform::MLTensor> ModelOutputFeatures::halfShapedArray(const std::string& name) const {
    const auto array = multiArray(name);
    // Other element types are not converted. A float32 array gives nothing here although
    // `multiArray` still returns it, so that call shows whether the array is missing or just of
    // another type.
    if (!array || array->dataType() != platform::MLMultiArrayDataType::float16) return std::nullopt;
    return platform::MLTensor(*array);
}

// The key must equal the one that `melspectrogramFeatures` asks for, or the accessor would not
// find the array.
MelSpectrogramOutput MelSpectrogramOutput::fromArrays(MultiArrayRef melspectrogram_features) {
    return MelSpectrogramOutput(providerOf({{"melspectrogram_features", std::move(melspectrogram_features)}}));
}

AudioEncoderOutput AudioEncoderOutput::fromArrays(MultiArrayRef encoder_output_embeds) {
    return AudioEncoderOutput(providerOf({{"encoder_output_embeds", std::move(encoder_output_embeds)}}));
}

// The last parameter is unnamed because its array is dropped. No "alignment_heads_weights" entry
// is stored either, so an output built here carries no alignment weights.
TextDecoderOutput TextDecoderOutput::fromArrays(MultiArrayRef logits, MultiArrayRef key_cache_updates,
                                                MultiArrayRef value_cache_updates, MultiArrayRef) {
    return TextDecoderOutput(providerOf({{"logits", std::move(logits)},
                                         {"key_cache_updates", std::move(key_cache_updates)},
                                         {"value_cache_updates", std::move(value_cache_updates)}}));
}

} // namespace ostrivox
