#pragma once
// A half-open range of word indices into a transcript's `words`.

#include <cstddef>

namespace vellacord {

struct WordRange {
    std::size_t lowerBound = 0;
    std::size_t upperBound = 0;

    bool isEmpty() const { return upperBound <= lowerBound; }
    std::size_t count() const { return isEmpty() ? 0 : upperBound - lowerBound; }
    bool contains(std::size_t index) const { return index >= lowerBound && index < upperBound; }

    bool operator==(const WordRange&) const = default;
};

} // namespace vellacord
