/*
 * Converts single values between float and half-precision bits, leaving the arithmetic to
 * platform::dsp.
 */
#include "QuorbelCore/Utilities/Float16.hpp"

#include "Platform/DSP/Vector.hpp"

namespace quorbel {

Float16 Float16::fromFloat(float value) { return Float16{platform::dsp::floatToHalf(value)}; }
float Float16::toFloat() const { return platform::dsp::halfToFloat(bits); }

} // namespace quorbel
