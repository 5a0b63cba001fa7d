/*
 * Forwards the encoder's matrix products to OpenBLAS's row-major single-precision sgemm, and sets
 * how many threads OpenBLAS runs.
 */
#include "Blas.h"

#include <cblas.h>

namespace whisper::blas {

void useThreads(unsigned count)
{
    if (openblas_get_num_threads() != static_cast<int>(count))
        openblas_set_num_threads(static_cast<int>(count));
}

void product(std::size_t m, std::size_t n, std::size_t k, float alpha, const float* a, std::size_t lda, const float* b,
             std::size_t ldb, bool bTransposed, float* c, std::size_t ldc, bool accumulate)
{
    // The beta argument is 1 when accumulating, so C's old values are added to the product, and 0
    // otherwise, which overwrites C.
    cblas_sgemm(CblasRowMajor, CblasNoTrans, bTransposed ? CblasTrans : CblasNoTrans, static_cast<blasint>(m),
                static_cast<blasint>(n), static_cast<blasint>(k), alpha, a, static_cast<blasint>(lda), b,
                static_cast<blasint>(ldb), accumulate ? 1.0f : 0.0f, c, static_cast<blasint>(ldc));
}

} // namespace whisper::blas
