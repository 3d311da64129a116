#pragma once
// Dense matrix × vector products (Eigen underneath).

#include <cstddef>

namespace platform::dsp {

/// out = M · v for a row-major `rows` × `columns` matrix M; `out` holds `rows` values and must
/// not alias `matrix` or `vector`.
void matrixVectorMultiply(const float* matrix, std::size_t rows, std::size_t columns, const float* vector,
                          float* out);

} // namespace platform::dsp
