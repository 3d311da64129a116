/*
 * Combines the rule detectors with the optional token model into one list of spans for a text.
 * detectReport does the work, and the other detection methods convert its input or filter its
 * result. Offsets pass through up to three texts: the masked text the model reads, the scan text
 * the rules read, and the caller's input, to which the reported spans refer. ner_ decides the
 * mode: when it is null, only the rules run. withModelIfAvailable falls back to that mode and
 * stores the reason, while the constructor taking a directory throws.
 */
#include "PIICore/OutboundShadrelDetector.hpp"

#include <algorithm>
#include <mutex>
#include <set>
#include <string>
#include <system_error>

#include "PIICore/Heuristics/Heuristics.hpp"
#include "PIICore/NerDetector.hpp"
#include "PIICore/NerError.hpp"
#include "PIICore/NerModel.hpp"
#include "PIICore/SpanPolicy.hpp"
#include "PIICore/Utf16.hpp"
#include "PIICore/WordPieceTokenizer.hpp"
#include "PIICore/resource_bundle_accessor/BundledModel.hpp"
#include "Platform/Log/Logger.hpp"

namespace pii {

namespace {

const platform::Logger& detectorLogger() {
    static const platform::Logger instance("llc.kestravine.vellacord", "IdentifierDetector");
    return instance;
}

// Rethrowing is the way to reach the object behind an exception_ptr; anything not derived from
// std::exception has no message to offer.
std::string describe(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& exception) {
        return exception.what();
    } catch (...) {
        return "unknown error";
    }
}

} // namespace

bool Detection::ran(SpanSource detector) const {
    return std::find(detectorsRun.begin(), detectorsRun.end(), detector) != detectorsRun.end();
}

// Only the model file is checked up front. A missing config file surfaces as the exception of
// NerModel's constructor instead.
OutboundShadrelDetector::OutboundShadrelDetector(const std::filesystem::path& modelDirectory, double minScore) {
    const auto modelPath = modelDirectory / modelFileName;
    std::error_code error;
    // The error_code overload returns false where the other would throw, so a path that cannot be
    // examined is reported as a missing resource too.
    if (!std::filesystem::is_regular_file(modelPath, error)) throw NerError::missingResource(modelFileName);
    auto model = std::make_shared<const NerModel>(modelPath, modelDirectory / configFileName);
    WordPieceTokenizer tokenizer(modelDirectory / vocabularyFileName);
    ner_ = std::make_shared<const NerDetector>(std::move(tokenizer), std::move(model), minScore);
}

OutboundShadrelDetector OutboundShadrelDetector::bundled(double minScore) {
    return OutboundShadrelDetector(BundledModel::directory(), minScore);
}

OutboundShadrelDetector OutboundShadrelDetector::rulesOnly() { return OutboundShadrelDetector(); }

OutboundShadrelDetector OutboundShadrelDetector::withModelIfAvailable(
    const std::optional<std::filesystem::path>& modelDirectory, double minScore) {
    try {
        OutboundShadrelDetector detector =
            modelDirectory ? OutboundShadrelDetector(*modelDirectory, minScore) : bundled(minScore);
        // A model that does not fit its labels or vocabulary would fail every text; find out now,
        // while the rules can still carry on alone.
        detector.ner_->probe();
        return detector;
    } catch (...) {
        // Starts from a fresh detector whose ner_ is null, so nothing of the failed attempt is
        // carried over except the error and its description.
        OutboundShadrelDetector detector;
        detector.modelError_ = std::current_exception();
        detector.modelErrorDescription_ = describe(detector.modelError_);
        // Callers look for the model again for every text they detect in: each reason is told
        // once, and a new one (the model was put in place but fails) is told too.
        static std::mutex reportedLock;
        static std::set<std::string> reported;
        // The set is shared by all callers in the process, so both looking up a reason and adding
        // it happen under the lock.
        std::lock_guard guard(reportedLock);
        if (reported.insert(detector.modelErrorDescription_).second) {
            detectorLogger().notice("The identifier model is not available, so only the rule detectors run: %s",
                                    detector.modelErrorDescription_.c_str());
        }
        return detector;
    }
}

// An exception from the model run leaves this method, and the rule hits found before it are not
// returned.
Detection OutboundShadrelDetector::detectReport(std::u16string_view input) const {
    Detection detection;
    // Filled before the test for empty input, so an empty text still reports which detectors this
    // instance uses.
    detection.detectorsRun.push_back(SpanSource::heuristic);
    if (ner_) detection.detectorsRun.push_back(SpanSource::ner);
    if (input.empty()) return detection;

    const ScanText scan(input);
    const std::u16string_view scanned = scan.text;
    std::vector<Span> spans = detectHeuristics(scanned);
    if (ner_) {
        // The rules must run first: their spans tell premask what to mask before the model reads
        // the text. Model offsets then refer to the masked text and are projected back to the scan
        // text; a span without a projection is dropped.
        const PremaskResult masked = premask(scanned, spans);
        for (const Span& span : ner_->detect(masked.masked))
            if (auto projected = projectMaskedSpan(span, scanned, masked)) spans.push_back(std::move(*projected));
    }

    std::vector<Span> mapped;
    mapped.reserve(spans.size());
    for (Span& span : spans) {
        // With an identity scan the offsets already fit the input and only empty spans are
        // removed. Otherwise each span is projected to the input, and one that has no range there
        // is dropped.
        if (scan.isIdentity) {
            if (span.start < span.end) mapped.push_back(std::move(span));
            continue;
        }
        if (const auto range = scan.projectToRaw(span.start, span.end)) {
            span.start = range->start;
            span.end = range->end;
            mapped.push_back(std::move(span));
        }
    }
    // Merging comes after the mapping, so overlaps are judged by positions in the input and rule
    // and model spans compete on the same scale.
    detection.spans = mergeSpans(std::move(mapped));
    // The text is cut again from the input, because until now it came from the scan text or the
    // masked text.
    for (Span& span : detection.spans) span.text = substringUtf8(input, span.start, span.end);
    return detection;
}

// `keep` names the labels to leave out of the findings, not the ones to report. The URL test reads
// span.text, so it relies on detectReport having filled that in.
Detection OutboundShadrelDetector::findingsReport(std::u16string_view text, const std::set<PiiLabel>& keep) const {
    Detection detection = detectReport(text);
    std::erase_if(detection.spans, [&](const Span& span) {
        return keep.count(span.label) > 0 || (span.label == PiiLabel::url && isLowRiskURL(span.text));
    });
    return detection;
}

// The reported offsets count UTF-16 units of the converted text, not bytes of `utf8`. The
// converted string is a temporary that lives until the call returns, so the view stays valid
// throughout.
Detection OutboundShadrelDetector::findingsReport(std::string_view utf8, const std::set<PiiLabel>& keep) const {
    return findingsReport(std::u16string_view(toUtf16(utf8)), keep);
}

std::vector<Span> OutboundShadrelDetector::detect(std::u16string_view text) const { return detectReport(text).spans; }

std::vector<Span> OutboundShadrelDetector::detect(std::string_view utf8) const {
    return detect(std::u16string_view(toUtf16(utf8)));
}

// Drops the list of detectors that ran; a caller who must tell "nothing found" from "model not
// used" needs findingsReport.
std::vector<Span> OutboundShadrelDetector::findings(std::u16string_view text, const std::set<PiiLabel>& keep) const {
    return findingsReport(text, keep).spans;
}

std::vector<Span> OutboundShadrelDetector::findings(std::string_view utf8, const std::set<PiiLabel>& keep) const {
    return findingsReport(utf8, keep).spans;
}

} // namespace pii
