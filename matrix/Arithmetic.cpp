// Add, Subtract, Multiply and Transpose. Rows ascend, columns ascend within
// a row; every product and sum is rounded to double before it is used.
#include "matrix/RealMatrix.h"

#include "matrix/Cancellation.h"
#include "matrix/kernels/Gemm.h"
#include "matrix/kernels/Index.h"
#include "matrix/kernels/RowOps.h"
#include "matrix/kernels/Transpose.h"

#include <algorithm>
#include <cassert>
#include <new>

namespace {

// Products below this many multiply-adds run as plain loops; above the
// second threshold they are worth the threads.
constexpr long long kBlockedProductFrom = 4096;
constexpr long long kThreadedProductFrom = 1 << 21;

}  // namespace

namespace {

// Elements between two looks at the cancel flag: a fraction of a millisecond.
constexpr long long kCancelCheckElements = 1LL << 16;

// out = a + b or a - b element by element, large arrays over threads; a
// raised cancel flag of the calling thread stops every chunk at its next
// block of rows, and the call then throws.
template <bool Subtract>
void Elementwise(double* __restrict out, const double* __restrict a, const double* __restrict b, int rows, int cols)
{
    const CCancelFlag* const cancel = CurrentCancelFlag();
    const int blockRows = static_cast<int>(std::max(1LL, kCancelCheckElements / std::max(1, cols)));
    kernels::ForRows(0, rows, cols, [=](int first, int last) {
        for (int block = first; block < last; block = kernels::BlockEnd(block, blockRows, last)) {
            if (cancel != nullptr && cancel->IsRaised()) return;
            const long long begin = Times(block, cols);
            const long long end = Times(kernels::BlockEnd(block, blockRows, last), cols);
            for (long long e = begin; e < end; ++e) out[e] = Subtract ? a[e] - b[e] : a[e] + b[e];
        }
    });
    ThrowIfCancelled();
}

}  // namespace

CRealMatrix CRealMatrix::Add(const CRealMatrix& other) const
{
    assert(other.m_nRowCount == m_nRowCount && other.m_nColCount == m_nColCount);
    CRealMatrix result(m_nRowCount, m_nColCount);
    if (result.m_pElements && ElementCount() > 0)
        Elementwise<false>(result.m_pElements, m_pElements, other.m_pElements, m_nRowCount, m_nColCount);
    return result;
}

CRealMatrix CRealMatrix::Subtract(const CRealMatrix& other) const
{
    assert(other.m_nRowCount == m_nRowCount && other.m_nColCount == m_nColCount);
    CRealMatrix result(m_nRowCount, m_nColCount);
    if (result.m_pElements && ElementCount() > 0)
        Elementwise<true>(result.m_pElements, m_pElements, other.m_pElements, m_nRowCount, m_nColCount);
    return result;
}

CRealMatrix CRealMatrix::Multiply(const CRealMatrix& other) const
{
    const int m = m_nRowCount;
    const int n = m_nColCount;
    const int p = other.m_nColCount;
    // Counted in floating point: three counts of up to 2^31 - 1 would
    // overflow a long long.
    const double work = static_cast<double>(m) * p * n;
    // A result whose shape is valid but too large to be held is refused as
    // running out of memory is, never handed back as counts without elements.
    // (Negative counts come only from an operand that was never sized.)
    const auto refuseTooLarge = [&](const CRealMatrix& result) {
        if (result.m_pElements == nullptr && m >= 0 && p >= 0) throw std::bad_alloc();
    };
    if (work > kBlockedProductFrom) {
        // The blocked product writes every element, each sum from +0.0: the
        // array needs no zeros first.
        CRealMatrix result(0, 0);
        if (!result.ResizeUnfilled(m, p)) {
            refuseTooLarge(result);
            return result;
        }
        kernels::MultiplyRowMajor(m_pElements, other.m_pElements, result.m_pElements, m, p, n,
                                  work > kThreadedProductFrom);
        return result;
    }
    CRealMatrix result(m, p);
    refuseTooLarge(result);
    if (m <= 0 || p <= 0 || result.m_pElements == nullptr) return result;  // nothing to compute
    // Each element is its own chain: +0.0, then the products of k = 0, 1, ...
    // added in that order. Walking a whole result row per k keeps that chain
    // per element while reading both operands row by row.
    for (int i = 0; i < m; ++i) {
        double* sum = result.m_pElements + Times(i, p);
        const double* rowA = m_pElements + Times(i, n);
        for (int k = 0; k < n; ++k) {
            const double aik = rowA[k];
            const double* rowB = other.m_pElements + Times(k, p);
            for (int j = 0; j < p; ++j) sum[j] = sum[j] + aik * rowB[j];
        }
    }
    return result;
}

CRealMatrix CRealMatrix::Transpose() const
{
    CRealMatrix result(m_nColCount, m_nRowCount);
    if (result.m_pElements == nullptr) return result;  // a shape that cannot be represented
    kernels::Transpose(m_pElements, m_nRowCount, m_nColCount, result.m_pElements);
    return result;
}
