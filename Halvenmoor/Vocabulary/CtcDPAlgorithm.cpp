/*
 * Scores a token sequence against per-frame log-probabilities and turns the score peaks into frame
 * spans. The keyword is expanded into alternating blank and symbol states, a Viterbi-style pass
 * keeps the best path into each state along with its start and end, and the states are then folded
 * back into one column per keyword token. The detection search reads the last column, divides by
 * the number of non-wildcard tokens and looks for local maxima. No state is shared between calls;
 * each one builds its own tables.
 */
#include "Halvenmoor/Vocabulary/CtcDPAlgorithm.hpp"

#include <algorithm>

#include "Halvenmoor/Vocabulary/ContextBiasingConstants.hpp"

namespace halvenmoor::CtcDPAlgorithm {
namespace {

enum class SymbolKind { token, blank, wildcard };

struct ExpandedSymbol {
    SymbolKind kind;
    std::int64_t id = 0;
};

// N tokens become 2N + 1 states: token n (counted from 1) sits at index 2n - 1 and the blank after
// it at 2n. The tokens {7, -1} give blank, 7, blank, wildcard, blank.
std::vector<ExpandedSymbol> expandSymbols(const std::vector<std::int64_t>& tokens) {
    std::vector<ExpandedSymbol> states{{SymbolKind::blank}};
    for (const auto token : tokens) {
        if (token == ContextBiasingConstants::wildcardTokenId)
            states.push_back({SymbolKind::wildcard});
        else
            states.push_back({SymbolKind::token, token});
        states.push_back({SymbolKind::blank});
    }
    return states;
}

float emissionOf(const ExpandedSymbol& symbol, const std::vector<float>& frame, std::int64_t blankId) {
    const auto width = static_cast<std::int64_t>(frame.size());
    switch (symbol.kind) {
    case SymbolKind::token:
        // A token id outside the row makes the state unreachable, so a keyword holding one cannot
        // score; a blank id outside the row merely costs nothing.
        return symbol.id >= 0 && symbol.id < width ? frame[static_cast<std::size_t>(symbol.id)] : unreachableScore;
    case SymbolKind::blank: return blankId >= 0 && blankId < width ? frame[static_cast<std::size_t>(blankId)] : 0.0f;
    case SymbolKind::wildcard: return 0.0f;
    }
    return unreachableScore;
}

bool skipAllowed(const std::vector<ExpandedSymbol>& states, std::size_t state) {
    if (state < 2) return false;
    const auto& current = states[state];
    const auto& twoBack = states[state - 2];
    switch (current.kind) {
    // Going straight from one token to the next leaves out the optional blank between them. Equal
    // neighbours must pass through that blank, because CTC collapses an unbroken run of one token
    // into a single occurrence.
    case SymbolKind::token: return !(twoBack.kind == SymbolKind::token && twoBack.id == current.id);
    case SymbolKind::wildcard: return twoBack.kind != SymbolKind::wildcard;
    case SymbolKind::blank: return false;
    }
    return false;
}

} // namespace

Tables fillTables(const CtcLogProbRows& logProbs, const std::vector<std::int64_t>& keywordTokens, std::int64_t blankId) {
    const std::size_t frames = logProbs.size();
    const std::size_t tokens = keywordTokens.size();
    Tables tables{std::vector<std::vector<float>>(frames + 1, std::vector<float>(tokens + 1, unreachableScore)),
                  std::vector<std::vector<std::int64_t>>(frames + 1, std::vector<std::int64_t>(tokens + 1, 0)),
                  std::vector<std::vector<std::int64_t>>(frames + 1, std::vector<std::int64_t>(tokens + 1, 0))};
    for (auto& row : tables.scores) row[0] = 0;
    if (tokens == 0) return tables;

    const auto states = expandSymbols(keywordTokens);
    const std::size_t stateCount = states.size();
    std::vector<std::vector<float>> alpha(frames + 1, std::vector<float>(stateCount, unreachableScore));
    std::vector<std::vector<std::int64_t>> start(frames + 1, std::vector<std::int64_t>(stateCount, 0));
    std::vector<std::vector<std::int64_t>> end(frames + 1, std::vector<std::int64_t>(stateCount, 0));
    // The leading state costs nothing at any row, which lets the keyword begin at any frame
    // without paying for the audio before it.
    for (std::size_t row = 0; row <= frames; ++row) {
        alpha[row][0] = 0;
        start[row][0] = static_cast<std::int64_t>(row);
    }

    // Half the sentinel is the cut-off for "unreachable", so that a sentinel that has had a real
    // score added is still recognised and is not accumulated further.
    constexpr float halfUnreachable = -1.7014117e38f;
    for (std::size_t frame = 0; frame < frames; ++frame) {
        const std::size_t row = frame + 1;
        const auto& previousRow = alpha[row - 1];
        for (std::size_t state = 1; state < stateCount; ++state) {
            const float emission = emissionOf(states[state], logProbs[frame], blankId);
            const float stay = previousRow[state];
            const float previous = previousRow[state - 1];
            const float skip = skipAllowed(states, state) ? previousRow[state - 2] : unreachableScore;
            enum { fromStay, fromPrevious, fromSkip } chosen;
            float best;
            // Ties favour staying over advancing, and a skip must be strictly better than both.
            // This decides which start frame survives among equally good paths.
            if (stay >= previous) {
                chosen = skip > stay ? fromSkip : fromStay;
            } else {
                chosen = skip > previous ? fromSkip : fromPrevious;
            }
            best = chosen == fromStay ? stay : chosen == fromPrevious ? previous : skip;
            if (best <= halfUnreachable) {
                alpha[row][state] = unreachableScore;
                continue;
            }
            alpha[row][state] = emission + best;
            const std::size_t source = chosen == fromStay ? state : chosen == fromPrevious ? state - 1 : state - 2;
            start[row][state] = chosen == fromPrevious && state == 1 ? static_cast<std::int64_t>(frame)
                                                                     : start[row - 1][source];
            // Trailing blanks carry the old end along, so silence after the keyword does not
            // stretch its span. A token emitted at frame 4 sets the end to 5.
            end[row][state] = states[state].kind == SymbolKind::blank ? end[row - 1][source]
                                                                      : static_cast<std::int64_t>(row);
        }
    }

    for (std::size_t row = 0; row <= frames; ++row) {
        for (std::size_t position = 1; position <= tokens; ++position) {
            const std::size_t tokenState = 2 * position - 1;
            // A keyword prefix may finish on its token or on the blank after it; the better one
            // fills the column, and the token wins a tie.
            const std::size_t pick = alpha[row][tokenState] >= alpha[row][tokenState + 1] ? tokenState : tokenState + 1;
            tables.scores[row][position] = alpha[row][pick];
            tables.startFrames[row][position] = start[row][pick];
            tables.endFrames[row][position] = end[row][pick];
        }
    }
    return tables;
}

std::int64_t scoringTokenCount(const std::vector<std::int64_t>& keywordTokens) {
    return static_cast<std::int64_t>(std::count_if(keywordTokens.begin(), keywordTokens.end(), [](std::int64_t id) {
        return id != ContextBiasingConstants::wildcardTokenId;
    }));
}

std::vector<Detection> findDetections(const CtcLogProbRows& logProbs, const std::vector<std::int64_t>& keywordTokens,
                                      bool mergeOverlaps, std::int64_t blankId, float threshold) {
    const std::size_t tokens = keywordTokens.size();
    const std::size_t frames = logProbs.size();
    if (tokens == 0 || frames == 0) return {};
    const auto tables = fillTables(logProbs, keywordTokens, blankId);
    const auto counted = scoringTokenCount(keywordTokens);
    // Wildcards add no score and so do not count in the average; a keyword made only of wildcards
    // is divided by 1.
    const float divisor = counted > 0 ? static_cast<float>(counted) : 1.0f;
    // Each token needs a frame of its own. This return also keeps the row indexes below, which
    // start at `tokens`, inside the tables.
    if (frames < tokens) return {};

    const auto scoreAt = [&](std::size_t row) { return tables.scores[row][tokens] / divisor; };
    std::vector<Detection> detections;
    for (std::size_t row = tokens; row <= frames; ++row) {
        const float score = scoreAt(row);
        const float before = row > tokens ? scoreAt(row - 1) : unreachableScore;
        const float after = row < frames ? scoreAt(row + 1) : unreachableScore;
        // The uneven comparisons report a plateau once, at its last row: for -3, -2, -2, -4 only
        // the second -2 passes.
        if (before <= score && after < score && score >= threshold)
            detections.push_back({score, tables.startFrames[row][tokens], tables.endFrames[row][tokens]});
    }
    if (detections.empty()) {
        std::size_t bestRow = tokens;
        for (std::size_t row = tokens + 1; row <= frames; ++row)
            if (scoreAt(row) > scoreAt(bestRow)) bestRow = row;
        if (scoreAt(bestRow) >= threshold)
            detections.push_back({scoreAt(bestRow), tables.startFrames[bestRow][tokens], tables.endFrames[bestRow][tokens]});
    }
    return mergeOverlaps ? mergeDetections(std::move(detections)) : detections;
}

std::vector<Detection> mergeDetections(std::vector<Detection> detections) {
    std::stable_sort(detections.begin(), detections.end(),
                     [](const Detection& a, const Detection& b) { return a.startFrame < b.startFrame; });
    std::vector<Detection> merged;
    for (const auto& detection : detections) {
        // Ends are exclusive, yet spans that merely touch are joined too. Frames 3 to 8 at -2 and
        // 5 to 7 at -1 become 5 to 8 at -1.
        if (!merged.empty() && merged.back().endFrame >= detection.startFrame) {
            auto& last = merged.back();
            if (detection.score > last.score) {
                last.score = detection.score;
                last.startFrame = detection.startFrame;
            }
            last.endFrame = std::max(last.endFrame, detection.endFrame);
        } else {
            merged.push_back(detection);
        }
    }
    return merged;
}

} // namespace halvenmoor::CtcDPAlgorithm
