#pragma once
// Puts the recognised lines of one page into the order a person reads them: the page is cut
// recursively along empty gaps, first into bands across the page (top to bottom), then into
// columns (left to right); what cannot be cut is read in rows, top to bottom and left to right.
// Gaps are measured in multiples of the page's median line height.

#include <optional>
#include <vector>

#include "VellacordCore/OCR/OCRTypes.hpp"

namespace vellacord {

struct ReadingOrder {
    static constexpr double minimumLineUnit = 0.005;
    static constexpr double bandGap = 1.4;
    static constexpr double columnGap = 1.8;
    static constexpr double rowTolerance = 0.6;
    static constexpr int depthLimit = 12;

    /// The same lines, unchanged, in reading order.
    static std::vector<OCRLine> sort(const std::vector<OCRLine>& lines);

    /// The median line height (the upper middle value for an even count), at least the minimum.
    static double lineUnit(const std::vector<OCRLine>& lines);
    /// One level of the recursive cut.
    static std::vector<OCRLine> cut(const std::vector<OCRLine>& block, int depth, double unit);
    /// Groups separated by an empty strip at least `gap` wide along one axis (x when `alongX`,
    /// else measured from the top of the page); none when the block does not split.
    static std::optional<std::vector<std::vector<OCRLine>>> split(const std::vector<OCRLine>& block, bool alongX, double gap);
    /// Rows from the top, each left to right.
    static std::vector<OCRLine> orderRows(const std::vector<OCRLine>& block, double unit);
};

} // namespace vellacord
