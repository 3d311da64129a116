#include "Platform/Speech/SpeechRecognizer.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <sstream>
#include <unistd.h>

#include <pocketsphinx.h>
#include <sphinxbase/ckd_alloc.h>
#include <sphinxbase/cmn.h>
#include <sphinxbase/err.h>
#include <sphinxbase/fe.h>
#include <sphinxbase/feat.h>

#include "Platform/Log/Logger.hpp"

namespace platform {
namespace {

constexpr double secondsPerFrame = 0.01; // the models' 100 frames per second
constexpr std::size_t blockSamples = 8000; // half a second between cancellation checks

std::string lowercase(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

/// "en-us" → "en-US": the language in lower case, a two-letter region in upper case.
std::string localeFromFolderName(const std::string& name) {
    std::string result;
    std::string part;
    bool first = true;
    auto flush = [&] {
        if (!first) result += '-';
        if (!first && part.size() == 2) {
            for (char& c : part) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        } else if (first) {
            part = lowercase(part);
        }
        result += part;
        part.clear();
        first = false;
    };
    for (char c : name) {
        if (c == '-' || c == '_') flush();
        else part += c;
    }
    flush();
    return result;
}

std::string normalisedIdentifier(const std::string& identifier) {
    std::string result = lowercase(identifier);
    std::replace(result.begin(), result.end(), '_', '-');
    return result;
}

std::string languageOf(const std::string& identifier) {
    const std::string normal = normalisedIdentifier(identifier);
    return normal.substr(0, normal.find('-'));
}

/// Filler and silence marks ("<s>", "<sil>", "[NOISE]") are not words.
bool isFiller(const std::string& word) {
    return word.empty() || word.front() == '<' || word.front() == '[' || word == "++garbage++";
}

/// "read(2)" → "read": alternate pronunciations carry their number.
std::string withoutVariant(std::string word) {
    const auto open = word.rfind('(');
    if (open != std::string::npos && open > 0 && word.back() == ')') word.erase(open);
    return word;
}

/// `count` samples from `from` as the recognizer's 16-bit samples, into `into`.
void toPcm(const float* from, std::size_t count, std::vector<std::int16_t>& into) {
    into.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        float value = from[i];
        if (!std::isfinite(value)) value = 0;
        into[i] = static_cast<std::int16_t>(std::lround(std::clamp(value, -1.0f, 1.0f) * 32767.0f));
    }
}

const Logger& speechLog() {
    static const Logger logger("llc.kestravine.vellacord", "SpeechRecognizer");
    return logger;
}

} // namespace

struct SpeechRecognizer::Decoder {
    ps_decoder_t* ps = nullptr;
    cmd_ln_t* config = nullptr;
    /// The language model the decoder was loaded with, kept to mix contextual words into.
    ngram_model_t* baseModel = nullptr;
    std::string searchName;
    ~Decoder() {
        if (ps) ps_free(ps);
        if (baseModel) ngram_model_free(baseModel);
        if (config) cmd_ln_free_r(config);
    }
};

std::filesystem::path SpeechRecognizer::defaultModelFolder() {
    if (const char* folder = std::getenv("VELLACORD_SPEECH_MODELS"); folder && *folder) return folder;
    return "/usr/share/pocketsphinx/model";
}

std::vector<SpeechModel> SpeechRecognizer::installedModels(const std::filesystem::path& folder) {
    std::vector<SpeechModel> models;
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (!it->is_directory(error)) continue;
        const std::string name = it->path().filename().string();
        SpeechModel model;
        model.locale = localeFromFolderName(name);
        model.acousticModel = it->path() / name;
        model.languageModel = it->path() / (name + ".lm.bin");
        if (!std::filesystem::is_regular_file(model.acousticModel / "mdef", error)) continue;
        if (!std::filesystem::is_regular_file(model.languageModel, error)) continue;
        std::error_code inner;
        for (std::filesystem::directory_iterator file(it->path(), inner), last; !inner && file != last;
             file.increment(inner)) {
            if (file->path().extension() == ".dict" && file->is_regular_file(inner)) {
                if (model.dictionary.empty() || file->path() < model.dictionary) model.dictionary = file->path();
            }
        }
        if (model.dictionary.empty()) continue;
        models.push_back(std::move(model));
    }
    std::sort(models.begin(), models.end(),
              [](const SpeechModel& a, const SpeechModel& b) { return a.locale < b.locale; });
    return models;
}

std::optional<std::string> SpeechRecognizer::supportedLocale(const std::string& identifier,
                                                             const std::filesystem::path& folder) {
    const auto models = installedModels(folder);
    const std::string wanted = normalisedIdentifier(identifier);
    for (const auto& model : models) {
        if (normalisedIdentifier(model.locale) == wanted) return model.locale;
    }
    const std::string language = languageOf(identifier);
    for (const auto& model : models) {
        if (languageOf(model.locale) == language) return model.locale;
    }
    return std::nullopt;
}

SpeechRecognizer::SpeechRecognizer(const SpeechModel& model) : decoder_(std::make_unique<Decoder>()) {
    // PocketSphinx's own logging goes nowhere; failures are reported by exceptions.
    err_set_logfp(nullptr);
    // The recognizer's own silence removal drops frames before decoding, and word times would
    // then count only the frames it kept: every word after a pause would come too early.
    decoder_->config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", model.acousticModel.c_str(), "-lm",
                                   model.languageModel.c_str(), "-dict", model.dictionary.c_str(),
                                   "-remove_silence", "no", nullptr);
    if (!decoder_->config) {
        throw SpeechRecognizerError("The speech model for " + model.locale + " has unusable settings.");
    }
    decoder_->ps = ps_init(decoder_->config);
    if (!decoder_->ps) {
        throw SpeechRecognizerError("The speech model for " + model.locale + " could not be loaded from " +
                                    model.acousticModel.parent_path().string() + ".");
    }
}

SpeechRecognizer::~SpeechRecognizer() = default;

std::vector<std::string> SpeechRecognizer::setContextualStrings(const std::vector<std::string>& strings) {
    // The contextual words become a small unigram model of their own, mixed into the model the
    // decoder started with, so that they are more likely wherever they may occur. Only words the
    // pronunciation dictionary knows can be recognised at all.
    std::vector<std::string> known;
    for (const auto& phrase : strings) {
        std::istringstream words(phrase);
        std::string word;
        while (words >> word) {
            word = lowercase(word);
            if (std::find(known.begin(), known.end(), word) != known.end()) continue;
            char* phones = ps_lookup_word(decoder_->ps, word.c_str());
            if (!phones) continue;
            ckd_free(phones);
            known.push_back(word);
        }
    }
    if (!decoder_->baseModel) {
        // The decoder starts with a language model, so its one search is the one using it. (Asking
        // the library for the current search's name would leak its table iterator each time.)
        ngram_model_t* lm = nullptr;
        for (ps_search_iter_t* search = ps_search_iter(decoder_->ps); search; search = ps_search_iter_next(search)) {
            const char* name = ps_search_iter_val(search);
            lm = ps_get_lm(decoder_->ps, name);
            if (lm) {
                decoder_->searchName = name;
                ps_search_iter_free(search);
                break;
            }
        }
        if (!lm) return {};
        decoder_->baseModel = ngram_model_retain(lm);
    }
    ngram_model_t* model = ngram_model_retain(decoder_->baseModel);
    if (!known.empty()) {
        // The temporary file is made with a name nobody can foresee and opened exclusively, so a
        // link planted in the shared folder cannot turn the write onto another file.
        std::string file = (std::filesystem::temp_directory_path() / "vellacord-context-XXXXXX").string();
        const int descriptor = ::mkstemp(file.data());
        ngram_model_t* context = nullptr;
        if (descriptor >= 0) {
            std::ostringstream arpa;
            const double logProbability = -std::log10(static_cast<double>(known.size()));
            arpa << "\\data\\\nngram 1=" << known.size() + 2 << "\n\n\\1-grams:\n-99 <s>\n"
                 << logProbability << " </s>\n";
            for (const auto& word : known) arpa << logProbability << " " << word << "\n";
            arpa << "\n\\end\\\n";
            const std::string text = arpa.str();
            bool written = true;
            for (std::size_t done = 0; written && done < text.size();) {
                const ssize_t count = ::write(descriptor, text.data() + done, text.size() - done);
                if (count > 0) done += static_cast<std::size_t>(count);
                else written = count < 0 && errno == EINTR;
            }
            ::close(descriptor);
            if (written) {
                context = ngram_model_read(ps_get_config(decoder_->ps), file.c_str(), NGRAM_ARPA,
                                           ps_get_logmath(decoder_->ps));
            }
            ::unlink(file.c_str());
        }
        if (context) {
            ngram_model_t* models[] = {model, context};
            char baseName[] = "base";
            char contextName[] = "context";
            char* names[] = {baseName, contextName};
            const float32 weights[] = {0.9f, 0.1f};
            // The set holds references of its own to both models: ours are let go once it exists.
            ngram_model_t* set = ngram_model_set_init(ps_get_config(decoder_->ps), models, names, weights, 2);
            ngram_model_free(context);
            if (set) {
                ngram_model_free(model);
                model = set;
            } else {
                known.clear();
            }
        } else {
            known.clear();
        }
    }
    ps_set_lm(decoder_->ps, decoder_->searchName.c_str(), model);
    ps_set_search(decoder_->ps, decoder_->searchName.c_str());
    ngram_model_free(model);
    return known;
}

std::vector<std::pair<std::size_t, std::size_t>> utteranceRanges(const std::vector<float>& samples, int sampleRate,
                                                                 const UtteranceLimits& limits) {
    std::vector<std::pair<std::size_t, std::size_t>> ranges;
    if (samples.empty()) return ranges;
    const auto frameSamples = static_cast<std::size_t>(std::max(1L, std::lround(sampleRate * secondsPerFrame)));
    const auto framesOf = [](double seconds) {
        return static_cast<std::size_t>(std::max(1L, std::lround(seconds / secondsPerFrame)));
    };
    const std::size_t pause = framesOf(limits.pause);
    const std::size_t shortest = framesOf(limits.shortest);
    const std::size_t longest = std::max(framesOf(limits.longest), shortest + pause);
    const std::size_t frames = samples.size() / frameSamples;
    if (frames <= longest) return {{0, samples.size()}};
    // Energy of each 10 ms frame, and the running sums that give any stretch's energy at once.
    std::vector<double> sums(frames + 1, 0.0);
    for (std::size_t frame = 0; frame < frames; ++frame) {
        double energy = 0;
        for (std::size_t i = frame * frameSamples; i < (frame + 1) * frameSamples; ++i) {
            const double value = std::isfinite(samples[i]) ? samples[i] : 0.0;
            energy += value * value;
        }
        sums[frame + 1] = sums[frame] + energy;
    }
    std::size_t begin = 0; // in frames
    while (frames - begin > longest) {
        // The quietest stretch of `pause` frames that starts between `shortest` and `longest`;
        // the earliest of equally quiet ones. The cut goes into its middle.
        std::size_t quietest = begin + shortest;
        double least = sums[quietest + pause] - sums[quietest];
        for (std::size_t start = quietest + 1; start + pause <= begin + longest; ++start) {
            const double energy = sums[start + pause] - sums[start];
            if (energy < least) {
                least = energy;
                quietest = start;
            }
        }
        const std::size_t cut = quietest + pause / 2;
        ranges.push_back({begin * frameSamples, cut * frameSamples});
        begin = cut;
    }
    ranges.push_back({begin * frameSamples, samples.size()});
    return ranges;
}

void SpeechRecognizer::warmCepstralMean(const std::vector<float>& samples, const CancellationToken& token) {
    // The live cepstral mean starts from this recording's own level instead of the model's
    // default: the recording's cepstra pass through the decoder's mean once, without a search
    // (a pass through the decoder itself would recognise the whole recording at its end).
    fe_t* frontEnd = ps_get_fe(decoder_->ps);
    feat_t* features = ps_get_feat(decoder_->ps);
    if (!frontEnd || !features || !features->cmn_struct) return;
    constexpr int blockFrames = 256;
    mfcc_t** cepstra =
        static_cast<mfcc_t**>(ckd_calloc_2d(blockFrames, static_cast<std::size_t>(fe_get_output_size(frontEnd)), sizeof(mfcc_t)));
    std::vector<std::int16_t> pcm;
    fe_start_stream(frontEnd);
    fe_start_utt(frontEnd);
    for (std::size_t offset = 0; offset < samples.size(); offset += blockSamples) {
        if (token.isCancelled()) break;
        toPcm(samples.data() + offset, std::min(blockSamples, samples.size() - offset), pcm);
        const std::int16_t* next = pcm.data();
        std::size_t left = pcm.size();
        while (left > 0) {
            int32 frames = blockFrames;
            if (fe_process_frames(frontEnd, &next, &left, cepstra, &frames, nullptr) < 0 || frames <= 0) break;
            cmn_live(features->cmn_struct, cepstra, features->varnorm, frames);
        }
    }
    int32 last = 0;
    fe_end_utt(frontEnd, cepstra[0], &last);
    if (last > 0) cmn_live(features->cmn_struct, cepstra, features->varnorm, last);
    cmn_live_update(features->cmn_struct);
    ckd_free_2d(cepstra);
    token.checkCancellation();
}

SpeechAnalysis SpeechRecognizer::analyze(const std::vector<float>& samples, const CancellationToken& token,
                                         const ProgressHandler& progress) {
    token.checkCancellation();
    SpeechAnalysis analysis;
    if (samples.empty()) return analysis;
    warmCepstralMean(samples, token);
    const double lastSampleTime = static_cast<double>(samples.size()) / sampleRate;
    std::vector<std::int16_t> pcm;
    for (const auto& [begin, end] : utteranceRanges(samples, sampleRate, limits_)) {
        // Each utterance is a stream of its own, so its frames count from its first sample.
        ps_start_stream(decoder_->ps);
        if (ps_start_utt(decoder_->ps) < 0) throw SpeechRecognizerError("The speech recognizer could not start.");
        for (std::size_t offset = begin; offset < end; offset += blockSamples) {
            if (token.isCancelled()) {
                ps_end_utt(decoder_->ps);
                token.checkCancellation();
            }
            toPcm(samples.data() + offset, std::min(blockSamples, end - offset), pcm);
            if (ps_process_raw(decoder_->ps, pcm.data(), pcm.size(), FALSE, FALSE) < 0) {
                ps_end_utt(decoder_->ps);
                throw SpeechRecognizerError("The speech recognizer failed on the audio.");
            }
            if (progress) progress(static_cast<double>(offset + pcm.size()) / static_cast<double>(samples.size()));
        }
        if (ps_end_utt(decoder_->ps) < 0) throw SpeechRecognizerError("The speech recognizer could not finish.");
        const double utteranceStart = static_cast<double>(begin) / sampleRate;
        const double utteranceEnd = static_cast<double>(end) / sampleRate;
        for (ps_seg_t* seg = ps_seg_iter(decoder_->ps); seg; seg = ps_seg_next(seg)) {
            const char* text = ps_seg_word(seg);
            if (!text) continue;
            const std::string word = withoutVariant(text);
            if (isFiller(word)) continue;
            int startFrame = 0;
            int endFrame = 0;
            ps_seg_frames(seg, &startFrame, &endFrame);
            analysis.words.push_back({word, utteranceStart + startFrame * secondsPerFrame,
                                      std::min(utteranceStart + (endFrame + 1) * secondsPerFrame, utteranceEnd)});
        }
    }
    analysis.lastSampleTime = lastSampleTime;
    speechLog().debug("Recognised %zu word(s) in %.1f s of audio", analysis.words.size(), lastSampleTime);
    return analysis;
}

} // namespace platform
