#pragma once
// The identifier detector the rest of the system uses: format characters set aside, the rules,
// the rule hits masked with label sentinels, the model on the masked text, everything mapped back
// and merged, and finally kept labels and harmless links dropped.
//
// The rules never depend on the model: a detector made with `withModelIfAvailable` or
// `rulesOnly` runs them when no model is installed, and every detection reports which detectors
// examined the text, so nobody can claim names were removed when no model looked for them.

#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "PIICore/Span.hpp"

namespace pii {

class NerDetector;

/// The spans of one text and the detectors that examined it (the rules, then the model when it
/// is loaded), in that order.
struct Detection {
    std::vector<Span> spans;
    std::vector<SpanSource> detectorsRun;

    bool ran(SpanSource detector) const;
    bool operator==(const Detection&) const = default;
};

class OutboundShadrelDetector {
public:
    static constexpr const char* modelFileName = "model_q4.onnx";
    static constexpr const char* configFileName = "config.json";
    static constexpr const char* vocabularyFileName = "vocab.txt";

    /// Rules and model from `modelDirectory`. Throws NerError::missingResource("model_q4.onnx")
    /// before reading anything else when the model file is missing; then what loading the model,
    /// "config.json" and "vocab.txt" throws.
    OutboundShadrelDetector(const std::filesystem::path& modelDirectory, double minScore);
    /// The same over BundledModel::directory().
    static OutboundShadrelDetector bundled(double minScore);

    /// Rules alone.
    static OutboundShadrelDetector rulesOnly();
    /// Rules, and the model from `modelDirectory` (the installed folder when none is given) when
    /// it loads and a first run over the vocabulary's largest id fits the label list. Otherwise
    /// the detector runs the rules alone and keeps the reason (modelError()); nothing is thrown.
    static OutboundShadrelDetector withModelIfAvailable(const std::optional<std::filesystem::path>& modelDirectory,
                                                        double minScore);

    bool hasModel() const { return ner_ != nullptr; }
    /// Why the model is not loaded (none when it is, or when rulesOnly() was asked for).
    std::exception_ptr modelError() const { return modelError_; }
    /// The description of modelError(), empty when there is none.
    const std::string& modelErrorDescription() const { return modelErrorDescription_; }

    /// All identifier spans of `text`, sorted by start, UTF-16 offsets into it. Throws what the
    /// model run throws.
    std::vector<Span> detect(std::u16string_view text) const;
    std::vector<Span> detect(std::string_view utf8) const;

    /// detect() without spans whose label is in `keep` and without harmless links.
    std::vector<Span> findings(std::u16string_view text, const std::set<PiiLabel>& keep) const;
    std::vector<Span> findings(std::string_view utf8, const std::set<PiiLabel>& keep) const;

    /// detect() and findings() with the detectors that examined the text.
    Detection detectReport(std::u16string_view text) const;
    Detection findingsReport(std::u16string_view text, const std::set<PiiLabel>& keep) const;
    Detection findingsReport(std::string_view utf8, const std::set<PiiLabel>& keep) const;

private:
    OutboundShadrelDetector() = default;

    std::shared_ptr<const NerDetector> ner_;
    std::exception_ptr modelError_;
    std::string modelErrorDescription_;
};

} // namespace pii
