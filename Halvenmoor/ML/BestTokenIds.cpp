/*
 * Picks the index of the largest logit in each frame of the first batch entry, stepping through
 * rows by the array's strides. Each row is either searched where it lies or first unpacked into
 * one scratch row of floats that is reused from frame to frame.
 */
#include "Halvenmoor/ML/BestTokenIds.hpp"

#include <algorithm>
#include <cstdint>

#include "Platform/DSP/Vector.hpp"

namespace halvenmoor {

std::vector<int> bestTokenIdsPerFrame(const platform::MLMultiArray& logits, int rows) {
    std::vector<int> ids;
    const auto& shape = logits.shape();
    if (shape.size() < 3 || shape[0] < 1) return ids;
    // A negative rows counts as 0, and asking for 10 rows of an array with 7 gives 7 ids.
    const auto count = std::min<std::int64_t>(std::max(rows, 0), shape[1]);
    const auto width = static_cast<std::size_t>(shape[2]);
    const auto rowStride = logits.strides()[1];
    const auto columnStride = logits.strides()[2];
    std::vector<float> row(width);
    ids.reserve(static_cast<std::size_t>(count));
    for (std::int64_t index = 0; index < count; ++index) {
        const auto offset = static_cast<std::size_t>(index * rowStride);
        const float* values = nullptr;
        std::ptrdiff_t stride = 1;
        switch (logits.dataType()) {
        case platform::MLMultiArrayDataType::float32:
            values = logits.data<float>() + offset;
            // Columns may lie apart in storage, so the search gets their stride; unpacked rows
            // keep the stride of 1.
            stride = static_cast<std::ptrdiff_t>(columnStride);
            break;
        case platform::MLMultiArrayDataType::float16:
            for (std::size_t column = 0; column < width; ++column)
                row[column] = platform::dsp::halfToFloat(logits.data<std::uint16_t>()[offset + column * static_cast<std::size_t>(columnStride)]);
            values = row.data();
            break;
        default:
            // Here the position is counted by shape, not by strides: with a width of 10, row 2 and
            // column 3 give 23.
            for (std::size_t column = 0; column < width; ++column)
                row[column] = logits.value<float>(static_cast<std::size_t>(index) * width + column);
            values = row.data();
            break;
        }
        ids.push_back(static_cast<int>(platform::dsp::maximumWithIndex(values, width, stride).index));
    }
    return ids;
}

} // namespace halvenmoor
