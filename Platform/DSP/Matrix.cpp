#include "Platform/DSP/Matrix.hpp"

#include <Eigen/Core>

namespace platform::dsp {

void matrixVectorMultiply(const float* matrix, std::size_t rows, std::size_t columns, const float* vector,
                          float* out) {
    using RowMajor = Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
    const Eigen::Map<const RowMajor> m(matrix, static_cast<Eigen::Index>(rows), static_cast<Eigen::Index>(columns));
    const Eigen::Map<const Eigen::VectorXf> v(vector, static_cast<Eigen::Index>(columns));
    Eigen::Map<Eigen::VectorXf> result(out, static_cast<Eigen::Index>(rows));
    result.noalias() = m * v;
}

} // namespace platform::dsp
