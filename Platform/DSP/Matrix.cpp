/*
 * Wraps the caller's plain float arrays in Eigen views, without copying them, and lets Eigen
 * compute the products.
 */
#include "Platform/DSP/Matrix.hpp"

#include <Eigen/Core>

namespace platform::dsp {

void matrixVectorMultiply(const float* matrix, std::size_t rows, std::size_t columns, const float* vector,
                          float* out) {
    using RowMajor = Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
    // Eigen stores matrices by column unless told otherwise, so without RowMajor the elements
    // would be taken in the wrong order.
    const Eigen::Map<const RowMajor> m(matrix, static_cast<Eigen::Index>(rows), static_cast<Eigen::Index>(columns));
    const Eigen::Map<const Eigen::VectorXf> v(vector, static_cast<Eigen::Index>(columns));
    Eigen::Map<Eigen::VectorXf> result(out, static_cast<Eigen::Index>(rows));
    result.noalias() = m * v;
}

void matrixMultiply(const float* a, const float* b, float* out, std::size_t rows, std::size_t inner,
                    std::size_t columns) {
    using RowMajor = Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
    const auto r = static_cast<Eigen::Index>(rows), k = static_cast<Eigen::Index>(inner),
               c = static_cast<Eigen::Index>(columns);
    const Eigen::Map<const RowMajor> left(a, r, k);
    const Eigen::Map<const RowMajor> right(b, k, c);
    Eigen::Map<RowMajor> result(out, r, c);
    // noalias lets Eigen write straight into `out` without a temporary, so an overlap with an
    // input would change values still to be read.
    result.noalias() = left * right;
}

} // namespace platform::dsp
