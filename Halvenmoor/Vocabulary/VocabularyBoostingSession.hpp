#pragma once
// One custom vocabulary bound to one loaded set of CTC keyword-spotting models: every term gets
// CTC token ids, and each recognised text handed in with its token timings and audio is
// rewritten where a spotted term explains the audio better. The streaming recognizers hold one.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Halvenmoor/Shared/AppLogger.hpp"
#include "Halvenmoor/Vocabulary/VocabularyRescorer.hpp"

namespace halvenmoor {

class VocabularyBoostingSession {
public:
    /// Encodes terms that lack CTC token ids with the tokenizer in the CTC models' default folder
    /// (dropping, with a warning, those that encode to nothing) and builds the spotter and the
    /// rescorer (`config` absent: VocabularyRescorer::Config::defaultConfig()). Throws
    /// CtcTokenizer::Error when a tokenizer is needed and cannot be loaded.
    VocabularyBoostingSession(const CustomVocabularyContext& vocabulary, const CtcModels& ctcModels,
                              const std::optional<VocabularyRescorer::Config>& config = std::nullopt);
    virtual ~VocabularyBoostingSession() = default;

    /// The text rewritten towards the vocabulary, or the detected terms with the text unchanged;
    /// none when there is nothing to report or the spotter fails (logged). Never throws.
    virtual std::optional<VocabularyRescorer::RescoreOutput> rescore(const std::string& text,
                                                                     const std::vector<TokenTiming>& tokenTimings,
                                                                     const std::vector<float>& audioSamples) const;

    /// The vocabulary as held: only terms with CTC token ids.
    const CustomVocabularyContext& vocabulary() const { return vocabulary_; }
    const CtcKeywordSpotter& spotter() const { return spotter_; }
    const VocabularyRescorer& rescorer() const { return rescorer_; }
    const ContextBiasingConstants::VocabSizeConfig& vocabSizeConfig() const { return vocabSizeConfig_; }

    /// The configuration the unified recognizers use when none is given: fixed spotter-rescue
    /// floors of 0.3 and 0.5, the taper and the rescue switch from the environment; read once per
    /// process.
    static const VocabularyRescorer::Config& itnDefaultConfig();
    static VocabularyRescorer::Config itnConfigFromEnvironment(const EnvironmentReader& environment);

private:
    AppLogger logger_;
    std::filesystem::path ctcModelDirectory_;
    CustomVocabularyContext vocabulary_;
    CtcKeywordSpotter spotter_;
    ContextBiasingConstants::VocabSizeConfig vocabSizeConfig_;
    VocabularyRescorer rescorer_;
};

} // namespace halvenmoor
