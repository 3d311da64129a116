#pragma once
// The inputs and outputs of the three Whisper models as feature providers. Input classes hold one
// array per input feature, named as the feature; output classes wrap the provider a prediction
// returned and read its named arrays. Feature names are the model files' own.

#include <memory>
#include <optional>
#include <set>
#include <string>

#include "Ostrivox/Models/DecodingInputs.hpp"
#include "Platform/ML/MLFeatureProvider.hpp"
#include "Platform/ML/MLTensor.hpp"

namespace ostrivox {

class MelSpectrogramInput final : public platform::MLFeatureProvider {
public:
    explicit MelSpectrogramInput(MultiArrayRef audio) : audio(std::move(audio)) {}
    /// New arrays with the tensors' shapes, scalar types and values (throws
    /// quorbel::MLTensorConversionError for a type other than float32, float16 or int32).
    static MelSpectrogramInput fromShapedArrays(const platform::MLTensor& audio);
    std::set<std::string> featureNames() const override;
    std::optional<platform::MLFeatureValue> featureValue(const std::string& name) const override;

    MultiArrayRef audio;
};

class AudioEncoderInput final : public platform::MLFeatureProvider {
public:
    explicit AudioEncoderInput(MultiArrayRef melspectrogram_features)
        : melspectrogram_features(std::move(melspectrogram_features)) {}
    static AudioEncoderInput fromShapedArrays(const platform::MLTensor& melspectrogram_features);
    std::set<std::string> featureNames() const override;
    std::optional<platform::MLFeatureValue> featureValue(const std::string& name) const override;

    MultiArrayRef melspectrogram_features;
};

class TextDecoderInput final : public platform::MLFeatureProvider {
public:
    TextDecoderInput(MultiArrayRef input_ids, MultiArrayRef cache_length, MultiArrayRef key_cache, MultiArrayRef value_cache,
                     MultiArrayRef kv_cache_update_mask, MultiArrayRef encoder_output_embeds,
                     MultiArrayRef decoder_key_padding_mask);
    static TextDecoderInput fromShapedArrays(const platform::MLTensor& input_ids, const platform::MLTensor& cache_length,
                                             const platform::MLTensor& key_cache, const platform::MLTensor& value_cache,
                                             const platform::MLTensor& kv_cache_update_mask,
                                             const platform::MLTensor& encoder_output_embeds,
                                             const platform::MLTensor& decoder_key_padding_mask);
    std::set<std::string> featureNames() const override;
    std::optional<platform::MLFeatureValue> featureValue(const std::string& name) const override;

    MultiArrayRef input_ids;
    MultiArrayRef cache_length;
    MultiArrayRef key_cache;
    MultiArrayRef value_cache;
    MultiArrayRef kv_cache_update_mask;
    MultiArrayRef encoder_output_embeds;
    MultiArrayRef decoder_key_padding_mask;
};

/// Reads named arrays from a wrapped provider. The accessors return null when the provider lacks
/// the array; callers turn that into their own error.
class ModelOutputFeatures : public platform::MLFeatureProvider {
public:
    explicit ModelOutputFeatures(std::shared_ptr<const platform::MLFeatureProvider> provider)
        : provider(std::move(provider)) {}
    std::set<std::string> featureNames() const override { return provider->featureNames(); }
    std::optional<platform::MLFeatureValue> featureValue(const std::string& name) const override {
        return provider->featureValue(name);
    }
    /// The multi-array under `name`, or null.
    MultiArrayRef multiArray(const std::string& name) const;
    /// That array's values as a float16 tensor; nothing when it is missing or not float16.
    std::optional<platform::MLTensor> halfShapedArray(const std::string& name) const;

    std::shared_ptr<const platform::MLFeatureProvider> provider;
};

class MelSpectrogramOutput final : public ModelOutputFeatures {
public:
    using ModelOutputFeatures::ModelOutputFeatures;
    /// A provider holding "melspectrogram_features" only.
    static MelSpectrogramOutput fromArrays(MultiArrayRef melspectrogram_features);
    MultiArrayRef melspectrogramFeatures() const { return multiArray("melspectrogram_features"); }
    std::optional<platform::MLTensor> melspectrogram_featuresShapedArray() const {
        return halfShapedArray("melspectrogram_features");
    }
};

class AudioEncoderOutput final : public ModelOutputFeatures {
public:
    using ModelOutputFeatures::ModelOutputFeatures;
    static AudioEncoderOutput fromArrays(MultiArrayRef encoder_output_embeds);
    MultiArrayRef encoder_output_embeds() const { return multiArray("encoder_output_embeds"); }
    std::optional<platform::MLTensor> encoder_output_embedsShapedArray() const { return halfShapedArray("encoder_output_embeds"); }
};

class TextDecoderOutput final : public ModelOutputFeatures {
public:
    using ModelOutputFeatures::ModelOutputFeatures;
    /// A provider holding "logits", "key_cache_updates" and "value_cache_updates"; the arg-max
    /// array is accepted and not kept.
    static TextDecoderOutput fromArrays(MultiArrayRef logits, MultiArrayRef key_cache_updates,
                                        MultiArrayRef value_cache_updates, MultiArrayRef logits_argmax);
    MultiArrayRef logits() const { return multiArray("logits"); }
    MultiArrayRef key_cache_updates() const { return multiArray("key_cache_updates"); }
    MultiArrayRef value_cache_updates() const { return multiArray("value_cache_updates"); }
    /// Null when the model gives no alignment weights.
    MultiArrayRef alignment_heads_weights() const { return multiArray("alignment_heads_weights"); }
    std::optional<platform::MLTensor> logitsShapedArray() const { return halfShapedArray("logits"); }
    std::optional<platform::MLTensor> key_cache_updatesShapedArray() const { return halfShapedArray("key_cache_updates"); }
    std::optional<platform::MLTensor> value_cache_updatesShapedArray() const { return halfShapedArray("value_cache_updates"); }
    std::optional<platform::MLTensor> alignment_heads_weightsShapedArray() const {
        return halfShapedArray("alignment_heads_weights");
    }
};

} // namespace ostrivox
