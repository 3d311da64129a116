/*
 * Puts the recognised lines of a page in reading order by cutting it again and again at wide empty
 * gaps. cut tries horizontal bands first, then columns, and recurses into each group that split
 * returns, from top to bottom or left to right. A block that has no such gap goes to orderRows,
 * which gathers lines into rows and reads each from the left. Gaps and row tolerance are multiples
 * of one unit, the page's typical line height.
 */
#include "VellacordCore/OCR/ReadingOrder.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

namespace vellacord {

namespace {

double lineTop(const OCRLine& line) { return line.y + line.height; }
double lineCentre(const OCRLine& line) { return line.y + line.height * 0.5; }

/// A line's extent along one axis: horizontal, or vertical measured from the top of the page.
std::pair<double, double> axisExtent(const OCRLine& line, bool alongX) {
    // The vertical extent is flipped so that smaller means higher on the page, and split can sort
    // both axes upwards: y 0.8 with height 0.05 becomes 0.15 to 0.2.
    if (alongX) return {line.x, line.x + line.width};
    return {1 - (line.y + line.height), 1 - line.y};
}

} // namespace

double ReadingOrder::lineUnit(const std::vector<OCRLine>& lines) {
    if (lines.empty()) return minimumLineUnit;
    std::vector<double> heights;
    heights.reserve(lines.size());
    for (const OCRLine& line : lines) heights.push_back(line.height);
    std::sort(heights.begin(), heights.end());
    // With an even count this is the upper of the two middle heights: 0.01, 0.02, 0.03 and 0.04
    // give 0.03. The median keeps one huge heading from widening every threshold.
    const double median = heights[heights.size() / 2];
    return median > minimumLineUnit ? median : minimumLineUnit;
}

std::vector<OCRLine> ReadingOrder::sort(const std::vector<OCRLine>& lines) {
    if (lines.size() < 2) return lines;
    return cut(lines, 0, lineUnit(lines));
}

std::vector<OCRLine> ReadingOrder::cut(const std::vector<OCRLine>& block, int depth, double unit) {
    // The depth limit bounds the recursion; deeper blocks are ordered by rows alone.
    if (block.size() < 2 || depth > depthLimit) return orderRows(block, unit);
    for (const auto& [alongX, gap] : {std::pair{false, bandGap}, std::pair{true, columnGap}}) {
        if (auto groups = split(block, alongX, gap * unit)) {
            std::vector<OCRLine> ordered;
            ordered.reserve(block.size());
            for (const auto& group : *groups) {
                // Passes on the unit of the whole page, so thresholds do not shift with the few
                // lines of a small group.
                auto part = cut(group, depth + 1, unit);
                ordered.insert(ordered.end(), std::make_move_iterator(part.begin()), std::make_move_iterator(part.end()));
            }
            return ordered;
        }
    }
    return orderRows(block, unit);
}

std::optional<std::vector<std::vector<OCRLine>>> ReadingOrder::split(const std::vector<OCRLine>& block, bool alongX, double gap) {
    if (block.empty()) return std::nullopt;
    std::vector<std::size_t> order(block.size());
    for (std::size_t index = 0; index < order.size(); ++index) order[index] = index;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return axisExtent(block[a], alongX).first < axisExtent(block[b], alongX).first;
    });
    std::vector<std::vector<OCRLine>> groups;
    groups.push_back({block[order.front()]});
    double reach = axisExtent(block[order.front()], alongX).second;
    for (std::size_t position = 1; position < order.size(); ++position) {
        const OCRLine& line = block[order[position]];
        const auto [start, end] = axisExtent(line, alongX);
        if (start - reach >= gap) {
            groups.push_back({line});
        } else {
            groups.back().push_back(line);
        }
        // Keeps the farthest end so far, not the last one. With extents 0 to 0.6, 0.1 to 0.2 and
        // 0.5 to 0.9, the third still overlaps the first, though it starts 0.3 after the second
        // ends.
        reach = std::max(reach, end);
    }
    // One group means no gap was wide enough, and the caller tries the other axis.
    if (groups.size() < 2) return std::nullopt;
    return groups;
}

std::vector<OCRLine> ReadingOrder::orderRows(const std::vector<OCRLine>& block, double unit) {
    std::vector<OCRLine> byTop = block;
    std::stable_sort(byTop.begin(), byTop.end(), [](const OCRLine& a, const OCRLine& b) { return lineTop(a) > lineTop(b); });
    const double tolerance = rowTolerance * unit;
    struct Row {
        std::vector<OCRLine> lines;
        double centreSum = 0;
    };
    std::vector<Row> rows;
    for (OCRLine& line : byTop) {
        const double centre = lineCentre(line);
        auto row = std::find_if(rows.begin(), rows.end(), [&](const Row& candidate) {
            // Compares with the mean centre of the row, which moves as lines join: with centres
            // 0.500 and 0.504 and a tolerance of 0.01, a line at 0.511 is 0.009 from the mean and
            // joins.
            return std::abs(candidate.centreSum / static_cast<double>(candidate.lines.size()) - centre) < tolerance;
        });
        // The new row gets its first line just below, so no row is empty when the search divides
        // by its size. Rows start in order of their highest line, because byTop is sorted.
        if (row == rows.end()) row = rows.insert(rows.end(), Row{});
        row->centreSum += centre;
        row->lines.push_back(std::move(line));
    }
    std::vector<OCRLine> ordered;
    ordered.reserve(block.size());
    for (Row& row : rows) {
        std::stable_sort(row.lines.begin(), row.lines.end(), [](const OCRLine& a, const OCRLine& b) { return a.x < b.x; });
        ordered.insert(ordered.end(), std::make_move_iterator(row.lines.begin()), std::make_move_iterator(row.lines.end()));
    }
    return ordered;
}

} // namespace vellacord
