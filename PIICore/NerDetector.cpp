/*
 * Finds identifiers by running the token model over a text and turning its label scores into
 * spans. NerDetector::detect drives the steps: the text is encoded, planWindows cuts the tokens
 * into windows, the model runs once per window, and the best label per token goes through
 * groupEntities and entitySpans. Token offsets point into the caller's text throughout, so the
 * span text can be cut from there. Score rows and label names are matched by index alone, which
 * relies on NerModel::logits having checked the output size.
 */
#include "PIICore/NerDetector.hpp"

#include <algorithm>
#include <cmath>

#include "PIICore/NerModel.hpp"
#include "PIICore/SpanPolicy.hpp"
#include "PIICore/SpanRepair/SpanRepair.hpp"
#include "PIICore/Utf16.hpp"

namespace pii {

// Fills a window with whole words while they fit, then steps back word by word until at least
// `overlap` tokens are shared. With budget 5, overlap 2 and six one-token words, the first window
// is {0, 5}; two steps back from word 5 lead to word 3, so the second is {3, 6}.
std::vector<TokenWindow> planWindows(const std::vector<Token>& tokens, std::size_t budget, std::size_t overlap) {
    const size_t n = tokens.size();
    if (n == 0) return {};
    if (budget >= n) return {{0, n}};

    // Words as [first token, end token) runs of equal word index.
    std::vector<TokenWindow> words;
    for (size_t i = 0; i < n; ++i) {
        if (words.empty() || tokens[i].word != tokens[words.back().start].word)
            words.push_back({i, i + 1});
        else
            words.back().end = i + 1;
    }
    auto wordSize = [&](size_t w) { return words[w].end - words[w].start; };

    std::vector<TokenWindow> windows;
    size_t e = 0;
    for (;;) {
        // The first word goes in without a check against the budget; this is how a word longer
        // than the budget still gets its window.
        size_t total = wordSize(e);
        size_t j = e + 1;
        while (j < words.size() && total + wordSize(j) <= budget) total += wordSize(j++);
        windows.push_back({words[e].start, words[j - 1].end});
        if (j >= words.size()) break;
        // Stepping back stops at word e + 1, so the next window starts at least one word later and
        // the loop ends even with an overlap as large as the budget. After a window of one word
        // nothing is shared.
        size_t shared = 0;
        while (j > e + 1 && shared < overlap) shared += wordSize(--j);
        e = j;
    }
    return windows;
}

// Keeps at most one entity open and a running sum for its mean score: B-X at 0.9 followed by I-X
// at 0.7 gives one entity X with score 0.8.
std::vector<Entity> groupEntities(const std::vector<TokenPrediction>& predictions) {
    std::vector<Entity> entities;
    bool open = false;
    Entity current;
    double sum = 0;
    int count = 0;
    auto close = [&] {
        if (!open) return;
        current.score = sum / count;
        entities.push_back(current);
        open = false;
    };
    for (const TokenPrediction& prediction : predictions) {
        const std::string& label = prediction.label;
        char prefix = 0;
        std::string name = label;
        if (label.size() >= 3 && (label[0] == 'B' || label[0] == 'I') && label[1] == '-') {
            prefix = label[0];
            name = label.substr(2);
        }
        // A B- tag starts a new entity unless it sits on a "##" piece, the inside of a word: there
        // it continues the open one, so a word is not split between two entities of the same
        // group. A label without a prefix continues like I-.
        const bool continues = open && name == current.group &&
                               (prefix == 0 || prefix == 'I' || (prefix == 'B' && prediction.piece.starts_with("##")));
        if (continues) {
            current.end = prediction.end;
            sum += prediction.score;
            ++count;
            continue;
        }
        close();
        current = Entity{name, 0, prediction.start, prediction.end};
        sum = prediction.score;
        count = 1;
        open = true;
    }
    close();
    return entities;
}

// Upper-cases ASCII letters only, independent of the locale, then tries the labels' raw values
// before the three extra spellings. An unknown name gives nullopt, on which entitySpans drops the
// entity.
std::optional<PiiLabel> labelForEntity(std::string_view group) {
    std::string upper(group);
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (const auto label = fromRawValue<PiiLabel>(upper)) return label;
    if (upper == "GIVENNAME") return PiiLabel::givenName;
    if (upper == "LASTNAME") return PiiLabel::surname;
    if (upper == "SECADDRESS") return PiiLabel::secondaryAddress;
    return std::nullopt;
}

std::vector<Span> entitySpans(const std::vector<Entity>& entities, std::u16string_view text, double minScore) {
    std::vector<Span> spans;
    for (const Entity& entity : entities) {
        const auto label = labelForEntity(entity.group);
        // The floor is applied here and minScore is handed to repairSpans, so an entity below
        // minScore but not below the floor still takes part in the repair.
        if (!label || entity.score < spanScoreFloor || entity.start >= entity.end) continue;
        spans.push_back(Span{entity.start, entity.end, *label, entity.score, SpanSource::ner,
                             substringUtf8(text, entity.start, entity.end)});
    }
    return repairSpans(text, spans, minScore);
}

NerDetector::NerDetector(WordPieceTokenizer tokenizer, std::shared_ptr<const NerModel> model, double minScore)
    : tokenizer_(std::move(tokenizer)), model_(std::move(model)), minScore_(minScore) {}

// The largest id is the one a model with a smaller vocabulary would refuse, and logits compares
// the output size with the label list. The scores are discarded; only a throw matters.
void NerDetector::probe() const {
    model_->logits({WordPieceTokenizer::clsId, tokenizer_.largestId(), WordPieceTokenizer::sepId});
}

std::vector<Span> NerDetector::detect(std::u16string_view text) const {
    // Hyphens are read as blanks so that "Mary-Jane" is two words; the offsets do not change.
    std::u16string unhyphenated(text);
    std::replace(unhyphenated.begin(), unhyphenated.end(), u'-', u' ');
    const std::vector<Token> tokens = tokenizer_.encode(std::u16string_view(unhyphenated));
    const std::vector<TokenWindow> windows = planWindows(tokens, nerTokenBudget, nerTokenOverlap);
    const std::vector<std::string>& labels = model_->labels();

    std::vector<Span> result;
    std::vector<std::int64_t> ids;
    std::vector<TokenPrediction> predictions;
    for (const TokenWindow& window : windows) {
        ids.clear();
        ids.push_back(WordPieceTokenizer::clsId);
        for (size_t t = window.start; t < window.end; ++t) ids.push_back(tokens[t].id);
        ids.push_back(WordPieceTokenizer::sepId);
        const LogitRows rows = model_->logits(ids);

        predictions.clear();
        for (size_t k = 0; k < window.end - window.start; ++k) {
            // Row 0 belongs to the opening marker, so token k of the window has row k + 1.
            const std::span<const float> row = rows[k + 1];
            size_t best = 0;
            for (size_t m = 1; m < row.size(); ++m)
                if (row[m] > row[best]) best = m;
            if (row.empty() || labels[best] == "O") continue;
            double sum = 0;
            // Softmax probability of the best label, as 1 / sum. Subtracting the best score keeps
            // the exponents at or below zero, so exp cannot overflow: scores 2, 0, 0 give 1 / (1 +
            // 0.135 + 0.135), about 0.79.
            for (float value : row) sum += std::exp(static_cast<double>(value) - static_cast<double>(row[best]));
            const Token& token = tokens[window.start + k];
            predictions.push_back({labels[best], 1.0 / sum, token.piece, token.start, token.end});
        }
        const std::vector<Span> spans = entitySpans(groupEntities(predictions), text, minScore_);
        result.insert(result.end(), spans.begin(), spans.end());
    }
    // Tokens shared by two windows can yield the same identifier twice; a single window has no
    // such duplicates.
    if (windows.size() >= 2) return mergeSpans(std::move(result));
    return result;
}

} // namespace pii
