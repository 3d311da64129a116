#pragma once
// Dense single-precision matrix × vector and matrix × matrix products (Eigen underneath).

#include <cstddef>

namespace platform::dsp {

/// out = M · v for a row-major `rows` × `columns` matrix M; `out` holds `rows` values and must
/// not alias `matrix` or `vector`.
void matrixVectorMultiply(const float* matrix, std::size_t rows, std::size_t columns, const float* vector,
                          float* out);

/// out = A · B for a row-major `rows` × `inner` matrix A and a row-major `inner` × `columns`
/// matrix B; `out` is row-major `rows` × `columns`, overwritten (nothing accumulated), and must
/// not alias `a` or `b`.
void matrixMultiply(const float* a, const float* b, float* out, std::size_t rows, std::size_t inner,
                    std::size_t columns);

} // namespace platform::dsp
