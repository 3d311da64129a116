#pragma once
// 16-bit floats, held as their IEEE bits and converted by the platform's vector routines, and the
// element-type facts that let them fill multi-arrays and neural-network buffers.

#include <cstdint>

#include "Platform/ML/MLMultiArray.hpp"

namespace quorbel {

struct Float16 {
    std::uint16_t bits = 0;

    static Float16 fromFloat(float value);
    float toFloat() const;
    bool operator==(const Float16&) const = default;
};

/// Element types of neural-network buffers.
enum class BNNSDataType { float16, float32, int32, int64 };

/// What an element type is called by multi-arrays and neural-network buffers.
template <class Scalar>
struct ScalarFacts;

template <>
struct ScalarFacts<Float16> {
    static constexpr BNNSDataType bnnsDataType = BNNSDataType::float16;
    static constexpr platform::MLMultiArrayDataType multiArrayDataType = platform::MLMultiArrayDataType::float16;
};

template <>
struct ScalarFacts<float> {
    static constexpr BNNSDataType bnnsDataType = BNNSDataType::float32;
    static constexpr platform::MLMultiArrayDataType multiArrayDataType = platform::MLMultiArrayDataType::float32;
};

} // namespace quorbel
