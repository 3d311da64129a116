// One chunk of the multilingual Nemotron recognizer: the energy gate, the encoder (or the result
// computed ahead during the previous chunk), the look-ahead encoder pass of the next chunk beside
// the decode, and the greedy decode over the chunk's frames by one of the decode paths or by the
// speculative blank skip through the batched joint.

#include "Halvenmoor/ASR/Recognizer/ASRError.hpp"
#include "Halvenmoor/ASR/Streaming/NemotronMultilingual/NemotronModelLoading.hpp"
#include "Halvenmoor/ASR/Streaming/NemotronMultilingual/NemotronMultilingualArrays.hpp"
#include "Halvenmoor/ASR/Streaming/NemotronMultilingual/StreamingNemotronMultilingualAsrManager.hpp"
#include "Platform/DSP/Vector.hpp"
#include "Platform/Dispatch/TaskGroup.hpp"
#include "Platform/Text/UnicodeText.hpp"

#include <algorithm>

namespace halvenmoor {

// Takes one chunk of audio through the encoder and a greedy transducer decode, carrying the
// recognizer's state from chunk to chunk. The decode works on a ChunkLocals copy of the last token
// and decoder state, which emitToken advances and processChunkLocked writes back once the decode
// has succeeded. The encoder caches and the mel tail move separately: with the chunk's own encoder
// run, or when a finished look-ahead result is adopted at the end of the previous chunk.
// Frame-by-frame and windowed decoding share decodeFrame and emitToken. Chunks must come in stream
// order, because each one starts from what the last left behind.
struct StreamingNemotronMultilingualAsrManager::ChunkLocals {
    std::int32_t lastToken = 0;
    NemotronArray h;
    NemotronArray c;
    // Used just to tell whether this chunk emitted anything; the transcript itself grows in
    // accumulatedTokenIds_.
    std::vector<std::int64_t> newTokens;
};

namespace {

/// The encoder result of the next chunk, computed during this one.
struct NemotronPrefetchResult {
    NemotronArray encoded;
    // May be null, since the pass does not insist on this output; the next chunk then decodes from
    // `encoded` alone.
    NemotronArray encoderProj;
    NemotronArray cacheChannel;
    NemotronArray cacheTime;
    NemotronArray cacheLen;
    // The mel tail of the look-ahead chunk itself, so it becomes the left context of the chunk
    // that follows it.
    NemotronArray melCache;
};

/// The largest number of tokens one encoder frame may emit.
constexpr int maxSymbolsPerFrame = 10;

// The paths differ in what they read and return. b3 takes a frame of the encoder projection and
// returns logits, b2 takes an encoder frame and returns a token already picked, b1 takes an
// encoder frame and returns logits, and bare gets its logits from two predictions, decoder then
// joint. A vocabulary bias can act only where logits come back.
enum class NemotronDecodePath { b3, b2, b1, bare };

/// What one symbol step returns: the token and, for a non-blank one, the state after it.
struct NemotronStepResult {
    std::int64_t token = 0;
    NemotronArray h;
    NemotronArray c;
};

/// Everything the look-ahead pass needs, copied when it starts; it never touches the stream.
struct NemotronLookaheadInputs {
    std::vector<float> samples;
    NemotronArray cacheChannel;
    NemotronArray cacheTime;
    NemotronArray cacheLen;
    NemotronMelExtractor extractor;
    NemotronArray melCache;
    std::int32_t promptId = 0;
    std::int64_t totalMelFrames = 0;
    std::int64_t melFeatures = 0;
    std::int64_t preEncodeCache = 0;
    std::shared_ptr<platform::MLModel> encoder;
    // Zero or less turns the energy test of the pass off, so that even quiet samples are encoded.
    float threshold = 0;
};

/// `array` as float32 (a converted copy when it holds another type).
NemotronArray asFloat32(const NemotronArray& array) {
    // Null passes through, so optional outputs can be handed in unchecked. A float32 input comes
    // back as the same array, not a copy, so the result must be treated as read-only.
    if (!array || array->dataType() == platform::MLMultiArrayDataType::float32) return array;
    auto copy = nemotronml::float32Zeros(array->shape());
    copy->copyValues(*array);
    return copy;
}

/// "0", "false" or "no" in any case switch the speculative path off; anything else leaves it on.
bool speculativeSwitchOn(const EnvironmentReader& environment) {
    const auto value = environment.string("HALVENMOOR_ENABLE_SMART_SPECULATIVE");
    if (!value) return true;
    const auto lower = platform::lowercased(*value);
    return lower != "0" && lower != "false" && lower != "no";
}

/// Element 0 of a "token_id" output; none for an empty array.
std::optional<std::int64_t> firstTokenId(const NemotronArray& tokenIds) {
    if (!tokenIds || tokenIds->count() == 0) return std::nullopt;
    return static_cast<std::int32_t>(tokenIds->value<std::int64_t>(0));
}

// Runs the mel and encoder steps for the next chunk on the copied inputs alone, which is what lets
// it overlap with the decode. An empty result is a normal outcome and means that the next chunk
// encodes itself.
std::optional<NemotronPrefetchResult> nemotronLookaheadPass(
    const NemotronLookaheadInputs& in, const platform::CancellationToken& cancellation) {
    // Tests the same threshold that is handed to the chunk gate, so no encoder run is spent on
    // samples too quiet to pass it. Empty samples are tested first, before a level is computed
    // from them.
    if (in.threshold > 0 && (in.samples.empty() || nemotronRms(in.samples) < in.threshold)) return std::nullopt;
    cancellation.checkCancellation();
    const auto mel = in.extractor.melFeatureArray(in.samples);
    const auto window =
        nemotronAssembleWindow(in.melCache.get(), *mel, in.totalMelFrames, in.melFeatures, in.preEncodeCache);
    const auto input = nemotronml::features({{"mel", window},
                                             {"mel_length", nemotronml::int32Array({1}, static_cast<std::int32_t>(in.totalMelFrames))},
                                             {"cache_channel", in.cacheChannel},
                                             {"cache_time", in.cacheTime},
                                             {"cache_len", in.cacheLen},
                                             {"prompt_id", nemotronml::int32Array({1}, in.promptId)}});
    // The pass builds its own options instead of using the stream's encoderPredictionOptions_, and
    // ties them to the group's stop token so that a prediction already under way can be told to
    // stop.
    platform::MLPredictionOptions options;
    options.cancellation = cancellation.stopToken();
    const auto output = in.encoder->prediction(input, options);
    NemotronPrefetchResult result;
    result.encoded = output.multiArray("encoded");
    result.cacheChannel = output.multiArray("cache_channel_out");
    result.cacheTime = output.multiArray("cache_time_out");
    result.cacheLen = output.multiArray("cache_len_out");
    // The encoded frames and the three caches are adopted together or not at all. Frames without
    // matching caches would leave the following chunk to continue from the wrong point in the
    // stream.
    if (!result.encoded || !result.cacheChannel || !result.cacheTime || !result.cacheLen) return std::nullopt;
    result.encoderProj = output.multiArray("encoder_proj");
    result.melCache = nemotronTailFrames(*mel, in.melFeatures, in.preEncodeCache);
    return result;
}

} // namespace

void StreamingNemotronMultilingualAsrManager::processChunk(std::span<const float> chunk,
                                                           std::optional<std::span<const float>> lookahead) {
    const ProcessingTurn turn(*this);
    processChunkLocked(chunk, lookahead);
}

// When a prefetched result is waiting, it is used without comparing `chunk` to the samples it was
// made from. The caller must therefore pass as `chunk` the same audio it passed as `lookahead` in
// the call before.
void StreamingNemotronMultilingualAsrManager::processChunkLocked(std::span<const float> chunk,
                                                                 std::optional<std::span<const float>> lookahead) {
    // The decoder and joint models are not part of this check. A missing decode path shows up only
    // in decodeFrame, which throws when it finds no usable combination.
    if (!melExtractor_ || !encoder_ || !cacheChannel_ || !cacheTime_ || !cacheLen_ || !hState_ || !cState_ ||
        !tokenizer_)
        throw ASRError::notInitialized();
    // If the encoder or the decode throws, lastToken_, hState_ and cState_ keep their values from
    // before this chunk, because just the copies here are advanced.
    ChunkLocals locals{lastToken_, hState_, cState_, {}};
    // Counted before the gate, so chunkCount_ includes dropped chunks, while processedChunks_
    // counts those that reach the end of this method.
    chunkCount_ += 1;

    // A dropped chunk leaves before any encoder or decoder work: the last token, decoder state and
    // caches stay as they are, and no partial text is sent.
    if (nemotronGateDropsChunk(chunk, NemotronGateSettings::processThreshold(), NemotronGateSettings::processHangover,
                               vadConsecutiveLowChunks_, vadSkipCount_, absoluteFrameBase_))
        return;

    const auto t0 = monotonicNanos();
    NemotronArray encoded;
    NemotronArray encoderProj;
    const bool stateful = encoderState_ != nullptr;
    // The caches and mel tail were already moved past this chunk when the prefetched result was
    // adopted. This branch must leave them alone, or the chunk would be counted into the encoder's
    // context twice.
    if (prefetchedEncoded_) {
        encoded = std::move(prefetchedEncoded_);
        encoderProj = std::move(prefetchedEncoderProj_);
        prefetchedEncoded_.reset();
        prefetchedEncoderProj_.reset();
        prefetchedMel_.reset();
        prepNanos_ += monotonicNanos() - t0;
    } else {
        const auto mel = melExtractor_->melFeatureArray(chunk);
        prepNanos_ += monotonicNanos() - t0;
        const auto tEnc = monotonicNanos();
        const auto window = nemotronAssembleWindow(melCache_.get(), *mel, config_.totalMelFrames, config_.melFeatures,
                                                   config_.preEncodeCache);
        auto input = nemotronml::features(
            {{"mel", window},
             {"mel_length", nemotronml::int32Array({1}, static_cast<std::int32_t>(config_.totalMelFrames))},
             {"cache_len", cacheLen_},
             {"prompt_id", nemotronml::int32Array({1}, currentPromptId_)}});
        const auto& options = nemotronml::optionsOrDefault(encoderPredictionOptions_);
        platform::MLDictionaryFeatureProvider output;
        // A stateful encoder holds its channel and time caches in encoderState_, so they are not
        // passed as inputs. The length is still tracked in cacheLen_ and is the one cache value
        // exchanged with the state here.
        if (stateful) {
            // The length cache may be one of the state's tensors; the stream's value goes in.
            if (const auto length = encoderState_->multiArray("cache_len")) length->copyValues(*cacheLen_);
            output = predictOutsideLock(encoder_, input, *encoderState_, options);
            if (const auto length = output.multiArray("cache_len_out")) cacheLen_ = length;
            else if (const auto kept = encoderState_->multiArray("cache_len")) cacheLen_ = nemotronml::int32Array({1}, kept->value<std::int32_t>(0));
        } else {
            input.set("cache_channel", platform::MLFeatureValue(cacheChannel_));
            input.set("cache_time", platform::MLFeatureValue(cacheTime_));
            output = predictOutsideLock(encoder_, input, options);
            if (auto value = output.multiArray("cache_channel_out")) cacheChannel_ = std::move(value);
            if (auto value = output.multiArray("cache_time_out")) cacheTime_ = std::move(value);
            if (auto value = output.multiArray("cache_len_out")) cacheLen_ = std::move(value);
        }
        encoded = output.multiArray("encoded");
        if (!encoded) throw ASRError::processingFailed("Encoder failed to produce output");
        encoderProj = output.multiArray("encoder_proj");
        encNanos_ += monotonicNanos() - tEnc;
        // Must come after the window is built, since the window needs the tail of the previous
        // chunk and this line replaces it with the tail of the current one.
        melCache_ = nemotronTailFrames(*mel, config_.melFeatures, config_.preEncodeCache);
    }
    encoded = asFloat32(encoded);

    // The look-ahead pass runs beside the decode; the group cancels and awaits it on every
    // error path before the error leaves.
    platform::TaskGroup<std::optional<NemotronPrefetchResult>> lookaheadGroup;
    const EnvironmentReader environment;
    // A stateful encoder is excluded because its context lives in encoderState_, which the
    // look-ahead inputs do not carry. The environment switch works by presence: any value, even
    // "0", turns the look-ahead off.
    if (lookahead && !stateful && !environment.isSet("HALVENMOOR_DISABLE_TRIPLE_STAGE") && prefetchMelExtractor_ &&
        cacheChannel_ && cacheTime_ && cacheLen_) {
        // Filled in after the caches and melCache_ have moved past this chunk, by either branch
        // above, so the pass starts exactly where the next chunk would. The samples are copied out
        // of the span, and the extractor is a copy of a separate one.
        NemotronLookaheadInputs inputs{std::vector<float>(lookahead->begin(), lookahead->end()),
                                       cacheChannel_,
                                       cacheTime_,
                                       cacheLen_,
                                       *prefetchMelExtractor_,
                                       melCache_,
                                       currentPromptId_,
                                       config_.totalMelFrames,
                                       config_.melFeatures,
                                       config_.preEncodeCache,
                                       encoder_,
                                       NemotronGateSettings::processThreshold()};
        lookaheadGroup.add([inputs = std::move(inputs)](const platform::CancellationToken& token) {
            return nemotronLookaheadPass(inputs, token);
        });
    }

    const auto tDec = monotonicNanos();
    const std::int64_t frames = nemotronAxis(*encoded, 2);
    // The windowed decode needs the batched joint, the bare decoder and a projection from the
    // encoder; lacking one of them, the chunk falls back to the frame loop. The projection goes in
    // unconverted here, because decodeSpeculative reads half floats itself.
    if (speculativeSwitchOn(environment) && jointNoEncProjBatched_ && decoder_ && encoderProj) {
        decodeSpeculative(locals, encoded, encoderProj, frames);
    } else if (frames > 0) {
        decodeFrames(locals, encoded, asFloat32(encoderProj), frames);
    }

    decNanos_ += monotonicNanos() - tDec;
    // Written back before the callback and the wait below, both of which release the state lock,
    // so other code entering then sees the state after this chunk.
    lastToken_ = locals.lastToken;
    hState_ = locals.h;
    cState_ = locals.c;
    if (!locals.newTokens.empty() && partialCallback_) {
        // A copy: the callback may set another one.
        const auto callback = partialCallback_;
        // Decodes all tokens accumulated so far, so the callback receives the whole running text
        // and not just this chunk's addition.
        const auto text = tokenizer_->decode(accumulatedTokenIds_).text;
        outsideStateLock([&] { callback(text); });
    }

    // Waited for after the callback, so the text of this chunk is not held back by the encoding of
    // the next.
    try {
        auto results = outsideStateLock([&] { return lookaheadGroup.wait(); });
        // Adopting the result moves the caches and the mel tail past the next chunk, which is why
        // they change together with prefetchedEncoded_. With an empty result nothing changes, and
        // the next chunk runs the encoder from the caches as they stand.
        if (!results.empty() && results.front()) {
            auto& prefetched = *results.front();
            prefetchedEncoded_ = std::move(prefetched.encoded);
            prefetchedEncoderProj_ = std::move(prefetched.encoderProj);
            cacheChannel_ = std::move(prefetched.cacheChannel);
            cacheTime_ = std::move(prefetched.cacheTime);
            cacheLen_ = std::move(prefetched.cacheLen);
            melCache_ = std::move(prefetched.melCache);
        }
    } catch (const std::exception& failure) {
        // The chunk's tokens are delivered: a failed look-ahead only means the next chunk runs
        // its own encoder, so no chunk is ever decoded twice.
        logger_.error(std::string("Look-ahead encoder pass failed; the next chunk runs its own encoder: ") +
                      failure.what());
    }
    // Advanced last, because token timings during the decode add their frame index to the base at
    // the start of this chunk.
    absoluteFrameBase_ += frames;
    processedChunks_ += 1;
}

// Gives a language token as its name in angle brackets, other tokens as their text, and nothing
// for a token that decodes to neither. It uses tokenizer_ unchecked, so callers test that first.
std::optional<std::string> StreamingNemotronMultilingualAsrManager::displayPiece(std::int64_t tokenId) const {
    const auto decoded = tokenizer_->decode({static_cast<int>(tokenId)});
    if (decoded.detectedLanguage) return "<" + *decoded.detectedLanguage + ">";
    if (!decoded.text.empty()) return decoded.text;
    return std::nullopt;
}

// Language tags reach the vocabulary bias but get no timing entry. accumulatedTokenTimings_ can
// therefore be shorter than accumulatedTokenIds_, and the two must not be matched by index.
void StreamingNemotronMultilingualAsrManager::recordTokenTiming(std::int64_t tokenId, std::int64_t frame) {
    if (vocabularyBias_) vocabularyBias_->observe(tokenId);
    if (config_.langTagTokenIds.contains(tokenId)) return;
    TokenTiming timing;
    timing.token = tokenizer_ ? tokenizer_->rawToken(static_cast<int>(tokenId)).value_or("") : "";
    timing.tokenId = tokenId;
    // The time counts frames from the start of the stream. With a base of 14 and frame 3 in this
    // chunk, the token starts at 17 frame lengths and ends at 18. Tokens emitted from the same
    // frame share the same times.
    timing.startTime = static_cast<double>(absoluteFrameBase_ + frame) * nemotronSecondsPerEncoderFrame;
    timing.endTime = timing.startTime + nemotronSecondsPerEncoderFrame;
    timing.confidence = 1.0F;
    accumulatedTokenTimings_.push_back(std::move(timing));
}

// Advances the last token together with the decoder state that goes with it; the two must stay in
// step, as the next decoder call is fed both. Callers filter out blanks first, so a blank neither
// enters the transcript nor moves the state.
void StreamingNemotronMultilingualAsrManager::emitToken(ChunkLocals& locals, std::int64_t tokenId, std::int64_t frame,
                                                        NemotronArray h, NemotronArray c) {
    locals.newTokens.push_back(tokenId);
    accumulatedTokenIds_.push_back(static_cast<int>(tokenId));
    recordTokenTiming(tokenId, frame);
    locals.lastToken = static_cast<std::int32_t>(tokenId);
    locals.h = std::move(h);
    locals.c = std::move(c);
    if (!config_.langTagTokenIds.contains(tokenId) || !tokenizer_) return;
    if (const auto piece = displayPiece(tokenId)) {
        // The first language found is kept; later tags in the stream do not replace it. The
        // brackets added by displayPiece are taken off again here.
        if (!firstDetectedLanguage_) firstDetectedLanguage_ = stripAngleBrackets(*piece);
    }
}

namespace {

/// The per-step path: the projected fused model when the frame has a projection; the arg-max
/// model unless a vocabulary bias needs logits that another model can give; then the fused
/// model with logits; then the bare pair.
std::optional<NemotronDecodePath> chooseNemotronPath(bool noEncProj, bool hasProjection, bool argmax, bool decoderJoint,
                                                     bool decoder, bool joint, bool biased) {
    if (noEncProj && hasProjection) return NemotronDecodePath::b3;
    if (argmax) {
        if (!biased) return NemotronDecodePath::b2;
        if (decoderJoint) return NemotronDecodePath::b1;
        if (decoder && joint) return NemotronDecodePath::bare;
        // With a bias set but no model that returns logits, the arg-max model is still used. Its
        // token arrives already chosen, so the bias has no influence on this path.
        return NemotronDecodePath::b2;
    }
    if (decoderJoint) return NemotronDecodePath::b1;
    if (decoder && joint) return NemotronDecodePath::bare;
    return std::nullopt;
}

} // namespace

// Frames must run in order, because each starts from the last token and state that the frame
// before left in `locals`.
void StreamingNemotronMultilingualAsrManager::decodeFrames(ChunkLocals& locals, const NemotronArray& encoded,
                                                           const NemotronArray& encoderProj, std::int64_t frames) {
    for (std::int64_t t = 0; t < frames; ++t) {
        decodeFrame(locals, encoded, encoderProj, t, false);
    }
}

// Repeats decoder steps on one frame until a blank comes or the budget is spent. Each non-blank
// token is fed back through `locals` as the input of the next step on the same frame. If tokens A
// and B are followed by a blank, three steps run and two tokens are emitted. Callers hand in both
// arrays as float32.
void StreamingNemotronMultilingualAsrManager::decodeFrame(ChunkLocals& locals, const NemotronArray& encoded,
                                                          const NemotronArray& encoderProj, std::int64_t frame,
                                                          bool inSpeculativeDrain) {
    // Every frame of the frame loop, and the frame the speculative pass drains after a window
    // hit (whose first token the window gave, so nine more at most; the drain has its own
    // messages and always fresh options for the bare pair).
    const int budget = inSpeculativeDrain ? maxSymbolsPerFrame - 1 : maxSymbolsPerFrame;

    // Frame inputs; a chunk whose width differs from the reusable buffers gets fresh arrays.
    const auto width = nemotronAxis(*encoded, 1);
    NemotronArray frameSlice;
    if (encoderStepBuf_ && encoderStepBuf_->count() == static_cast<std::size_t>(width)) {
        copyChannelMajorFrame(*encoded, frame, encoderStepBuf_->data<float>());
        frameSlice = encoderStepBuf_;
    } else {
        frameSlice = channelMajorFrame(*encoded, frame);
    }
    NemotronArray projectionSlice;
    // Without the projected fused model the slice stays null, and chooseNemotronPath then picks
    // among the paths that read the encoder frame.
    if (decoderJointNoEncProj_ && encoderProj) {
        const auto projWidth = nemotronAxis(*encoderProj, 2);
        if (encoderProjStepBuf_ && encoderProjStepBuf_->count() == static_cast<std::size_t>(projWidth)) {
            copyTimeMajorFrame(*encoderProj, frame, encoderProjStepBuf_->data<float>());
            projectionSlice = encoderProjStepBuf_;
        } else {
            projectionSlice = timeMajorFrame(*encoderProj, frame);
        }
    }
    // The token buffers are reused unless the switch is present (any value); the speculative
    // drain always reuses them.
    const bool reuse = inSpeculativeDrain || !EnvironmentReader().isSet("HALVENMOOR_DISABLE_TOKEN_PREALLOC");

    for (int n = 0; n < budget; ++n) {
        NemotronArray token;
        if (reuse && tokenInputBuf_) {
            // The buffer is shared between steps and chunks, so the last token must be written
            // into it before every prediction.
            tokenInputBuf_->data<std::int32_t>()[0] = locals.lastToken;
            token = tokenInputBuf_;
        } else {
            token = nemotronml::int32Array({1, 1}, locals.lastToken);
        }
        const NemotronArray tokenLength = reuse && tokenLenBuf_ ? tokenLenBuf_ : nemotronml::int32Array({1}, 1);

        const auto path = chooseNemotronPath(decoderJointNoEncProj_ != nullptr, projectionSlice != nullptr,
                                             decoderJointArgmax_ != nullptr, decoderJoint_ != nullptr,
                                             decoder_ != nullptr, joint_ != nullptr, vocabularyBias_ != nullptr);
        if (!path) {
            if (inSpeculativeDrain)
                throw ASRError::processingFailed(
                    "Drain step needs a fused decoder_joint or the bare joint, but neither is loaded");
            throw ASRError::processingFailed(
                "No decode path: need a fused decoder_joint (B1/B3/B2) or bare decoder+joint");
        }
        auto fail = [&](const char* frameMessage, const char* drainMessage) {
            return ASRError::processingFailed(inSpeculativeDrain ? drainMessage : frameMessage);
        };
        NemotronStepResult step;
        switch (*path) {
        case NemotronDecodePath::b3: {
            const auto out = predictOutsideLock(decoderJointNoEncProj_, 
                nemotronml::features({{"token", token}, {"token_length", tokenLength}, {"h_in", locals.h},
                                      {"c_in", locals.c}, {"encoder_proj", projectionSlice}}),
                nemotronml::optionsOrDefault(decoderJointNoEncProjPredictionOptions_));
            const auto logits = out.multiArray("logits");
            step.h = out.multiArray("h_out");
            step.c = out.multiArray("c_out");
            if (!logits || !step.h || !step.c)
                throw fail("B3+B1 fused decoder_joint_noencproj failed", "Drain B3+B1 failed");
            step.token = biasedBestToken(*logits);
            break;
        }
        case NemotronDecodePath::b2: {
            const auto out = predictOutsideLock(decoderJointArgmax_, 
                nemotronml::features({{"token", token}, {"token_length", tokenLength}, {"h_in", locals.h},
                                      {"c_in", locals.c}, {"encoder", frameSlice}}),
                nemotronml::optionsOrDefault(decoderJointArgmaxPredictionOptions_));
            const auto tokenId = firstTokenId(out.multiArray("token_id"));
            step.h = out.multiArray("h_out");
            step.c = out.multiArray("c_out");
            if (!tokenId || !step.h || !step.c)
                throw fail("Triple-fused decoder_joint_argmax failed", "Drain B2 failed");
            step.token = *tokenId;
            break;
        }
        case NemotronDecodePath::b1: {
            const auto out = predictOutsideLock(decoderJoint_, 
                nemotronml::features({{"token", token}, {"token_length", tokenLength}, {"h_in", locals.h},
                                      {"c_in", locals.c}, {"encoder", frameSlice}}),
                nemotronml::optionsOrDefault(decoderJointPredictionOptions_));
            const auto logits = out.multiArray("logits");
            step.h = out.multiArray("h_out");
            step.c = out.multiArray("c_out");
            if (!logits || !step.h || !step.c) throw fail("Fused decoder_joint failed", "Drain B1 failed");
            step.token = biasedBestToken(*logits);
            break;
        }
        case NemotronDecodePath::bare: {
            static const platform::MLPredictionOptions freshOptions;
            const auto out = predictOutsideLock(decoder_, 
                nemotronml::features({{"token", token}, {"token_length", tokenLength}, {"h_in", locals.h},
                                      {"c_in", locals.c}}),
                inSpeculativeDrain ? freshOptions : nemotronml::optionsOrDefault(decoderPredictionOptions_));
            const auto decoderOut = out.multiArray("decoder_out");
            step.h = out.multiArray("h_out");
            step.c = out.multiArray("c_out");
            if (!decoderOut || !step.h || !step.c) throw fail("Decoder failed", "Drain decoder failed");
            // Copied before the decoder's next prediction can overwrite its backed output.
            const auto decoderVector = columnCopy(*asFloat32(decoderOut));
            const auto jointOut = predictOutsideLock(joint_, 
                nemotronml::features({{"encoder", frameSlice}, {"decoder", decoderVector}}),
                inSpeculativeDrain ? freshOptions : nemotronml::optionsOrDefault(jointPredictionOptions_));
            const auto logits = jointOut.multiArray("logits");
            if (!logits) throw fail("Joint failed", "Drain joint failed");
            step.token = biasedBestToken(*logits);
            break;
        }
        }
        // Leaves before emitToken, so the state returned along with a blank is dropped and the
        // next frame starts from the state of the last real token.
        if (step.token == config_.blankIdx) return;
        emitToken(locals, step.token, frame, std::move(step.h), std::move(step.c));
    }
}

// Scores up to k frames at once against a single decoder output. This works because a blank
// changes neither token nor state, so that output stays valid up to the first non-blank frame.
// With 10 frames and k = 4, a hit in row 2 of the first window emits at frame 2 and restarts at 3;
// if frames 3 to 6 are blank, the last window covers 7 to 9.
void StreamingNemotronMultilingualAsrManager::decodeSpeculative(ChunkLocals& locals, const NemotronArray& encoded,
                                                                const NemotronArray& encoderProj, std::int64_t frames) {
    // At least one, so that each window covers a frame and the loop moves forward.
    const std::int64_t k = std::max<std::int64_t>(jointNoEncProjBatchedK_, 1);
    const std::int64_t width = nemotronAxis(*encoderProj, 2);
    // The batch array is kept across chunks and replaced only when the row count or the projection
    // width changes.
    if (!encProjBatchReusable_ || nemotronAxis(*encProjBatchReusable_, 1) != k ||
        nemotronAxis(*encProjBatchReusable_, 2) != width)
        encProjBatchReusable_ = nemotronml::float32Zeros({1, k, width});
    if (frames < 1) return;

    // The drain's projected frames are read as float32.
    const NemotronArray drainProjection = decoderJointNoEncProj_ ? asFloat32(encoderProj) : nullptr;
    const auto& projStrides = encoderProj->strides();
    const bool projHalf = encoderProj->dataType() == platform::MLMultiArrayDataType::float16;
    std::vector<float> row;
    std::int64_t t0 = 0;
    while (t0 < frames) {
        const std::int64_t n = std::min(frames - t0, k);
        NemotronArray token;
        if (tokenInputBuf_) {
            tokenInputBuf_->data<std::int32_t>()[0] = locals.lastToken;
            token = tokenInputBuf_;
        } else {
            token = nemotronml::int32Array({1, 1}, locals.lastToken);
        }
        const NemotronArray tokenLength = tokenLenBuf_ ? tokenLenBuf_ : nemotronml::int32Array({1}, 1);
        const auto decoded = predictOutsideLock(decoder_, 
            nemotronml::features({{"token", token}, {"token_length", tokenLength}, {"h_in", locals.h}, {"c_in", locals.c}}),
            nemotronml::optionsOrDefault(decoderPredictionOptions_));
        const auto decoderOut = decoded.multiArray("decoder_out");
        // The state after feeding in the last token. It is held back until a row turns out
        // non-blank, and goes unused if the whole window is blank.
        auto windowH = decoded.multiArray("h_out");
        auto windowC = decoded.multiArray("c_out");
        if (!decoderOut || !windowH || !windowC) throw ASRError::processingFailed("Speculative decoder failed");
        const auto decoderVector = columnCopy(*asFloat32(decoderOut));

        float* batch = encProjBatchReusable_->data<float>();
        for (std::int64_t r = 0; r < k; ++r) {
            float* out = batch + r * width;
            // The batched joint takes k rows even when fewer frames are left. Zeroing the spare
            // rows clears out frames of an earlier window; with k = 4 and three frames left, row 3
            // is zeroed. Their logits are not read, since the scan below stops at n.
            if (r >= n) {
                std::fill(out, out + width, 0.0F);
                continue;
            }
            // Rows are found through the array's strides, as its memory may be padded. With a
            // stride of 640 along axis 1, t0 = 3 and r = 2 select frame 5, which begins at element
            // 3200.
            const std::int64_t base = (t0 + r) * projStrides[1];
            if (projHalf) {
                const auto* half = encoderProj->data<const std::uint16_t>();
                for (std::int64_t j = 0; j < width; ++j) out[j] = platform::dsp::halfToFloat(half[base + j * projStrides[2]]);
            } else {
                platform::dsp::stridedCopy(encoderProj->data<const float>() + base, projStrides[2], out, 1,
                                           static_cast<std::size_t>(width));
            }
        }
        const auto jointOut = predictOutsideLock(jointNoEncProjBatched_, 
            nemotronml::features({{"encoder_proj", encProjBatchReusable_}, {"decoder", decoderVector}}),
            nemotronml::optionsOrDefault(jointNoEncProjBatchedPredictionOptions_));
        const auto logits = jointOut.multiArray("logits");
        if (!logits) throw ASRError::processingFailed("Speculative joint_noencproj_batched failed");

        // Rows along axis 1, the vocabulary along the last axis.
        const auto rank = logits->shape().size();
        // A result with fewer than two axes has no rows to scan, so its window is counted as
        // blank.
        const std::int64_t vocabulary = rank >= 2 ? logits->shape().back() : 0;
        const std::int64_t rowStride = rank >= 2 ? logits->strides()[1] : 0;
        const std::int64_t vocabularyStride = rank >= 2 ? logits->strides().back() : 1;
        const bool logitsHalf = logits->dataType() == platform::MLMultiArrayDataType::float16;
        std::optional<std::int64_t> hitRow;
        std::int64_t hitToken = config_.blankIdx;
        for (std::int64_t i = 0; i < n && rank >= 2; ++i) {
            // Each row is gathered into contiguous floats first, because the token choice takes a
            // plain pointer and length while the logits may be strided or half precision.
            row.resize(static_cast<std::size_t>(vocabulary));
            const std::int64_t base = i * rowStride;
            if (logitsHalf) {
                const auto* half = logits->data<const std::uint16_t>();
                for (std::int64_t v = 0; v < vocabulary; ++v)
                    row[static_cast<std::size_t>(v)] = platform::dsp::halfToFloat(half[base + v * vocabularyStride]);
            } else {
                platform::dsp::stridedCopy(logits->data<const float>() + base, vocabularyStride, row.data(), 1,
                                           static_cast<std::size_t>(vocabulary));
            }
            const auto best = biasedBestTokenLocked(row.data(), row.size());
            if (best != config_.blankIdx) {
                hitRow = i;
                hitToken = best;
                // Rows after the first hit were scored with the decoder output from before that
                // token, so they no longer apply and are scored again in a later window.
                break;
            }
        }
        // Each window that gets this far adds to this total and to exactly one of the two counters
        // below, so the total is their sum.
        specWindowsTotal_ += 1;
        if (!hitRow) {
            specWindowsAllBlank_ += 1;
            t0 += n;
            continue;
        }
        specWindowsHitNonBlank_ += 1;
        const std::int64_t j = t0 + *hitRow;
        // The state goes in with the token before the drain starts, since decodeFrame reads both
        // from `locals` to look for further tokens on the same frame.
        emitToken(locals, hitToken, j, std::move(windowH), std::move(windowC));
        decodeFrame(locals, encoded, drainProjection, j, true);
        // Frame j is finished after the drain, whether by a blank or by the budget, so the next
        // window starts right behind it. A hit in the last frame ends the loop.
        t0 = j + 1;
    }
}

} // namespace halvenmoor
