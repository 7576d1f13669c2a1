// Add, Subtract, Multiply and Transpose. Rows ascend, columns ascend within
// a row; every product and sum is rounded to double before it is used.
#include "matrix/RealMatrix.h"

#include "matrix/kernels/Gemm.h"

#include <algorithm>
#include <cassert>

namespace {

// Products below this many multiply-adds run as plain loops; above the
// second threshold they are worth the threads.
constexpr long long kBlockedProductFrom = 4096;
constexpr long long kThreadedProductFrom = 1 << 21;

}  // namespace

CRealMatrix CRealMatrix::Add(const CRealMatrix& other) const
{
    assert(other.m_nRowCount == m_nRowCount && other.m_nColCount == m_nColCount);
    CRealMatrix result(*this);
    const long long count = ElementCount();
    double* out = result.m_pElements;
    for (long long e = 0; e < count; ++e) out[e] = m_pElements[e] + other.m_pElements[e];
    return result;
}

CRealMatrix CRealMatrix::Subtract(const CRealMatrix& other) const
{
    assert(other.m_nRowCount == m_nRowCount && other.m_nColCount == m_nColCount);
    CRealMatrix result(*this);
    const long long count = ElementCount();
    double* out = result.m_pElements;
    for (long long e = 0; e < count; ++e) out[e] = m_pElements[e] - other.m_pElements[e];
    return result;
}

CRealMatrix CRealMatrix::Multiply(const CRealMatrix& other) const
{
    const int m = m_nRowCount;
    const int n = m_nColCount;
    const int p = other.m_nColCount;
    CRealMatrix result(m, p);
    if (m <= 0 || p <= 0) return result;
    const long long work = static_cast<long long>(m) * p * n;
    if (work > kBlockedProductFrom) {
        kernels::MultiplyRowMajor(m_pElements, other.m_pElements, result.m_pElements, m, p, n, work > kThreadedProductFrom);
        return result;
    }
    // Each element is its own chain: +0.0, then the products of k = 0, 1, ...
    // added in that order. Walking a whole result row per k keeps that chain
    // per element while reading both operands row by row.
    for (int i = 0; i < m; ++i) {
        double* sum = result.m_pElements + static_cast<long long>(i) * p;
        const double* rowA = m_pElements + static_cast<long long>(i) * n;
        for (int k = 0; k < n; ++k) {
            const double aik = rowA[k];
            const double* rowB = other.m_pElements + static_cast<long long>(k) * p;
            for (int j = 0; j < p; ++j) sum[j] = sum[j] + aik * rowB[j];
        }
    }
    return result;
}

CRealMatrix CRealMatrix::Transpose() const
{
    const int m = m_nRowCount;
    const int n = m_nColCount;
    CRealMatrix result(n, m);
    // Tile by tile, so both the rows read and the rows written stay in the cache.
    constexpr int kTile = 32;
    for (int i0 = 0; i0 < m; i0 += kTile)
        for (int j0 = 0; j0 < n; j0 += kTile) {
            const int iEnd = std::min(m, i0 + kTile);
            const int jEnd = std::min(n, j0 + kTile);
            for (int i = i0; i < iEnd; ++i)
                for (int j = j0; j < jEnd; ++j)
                    result.m_pElements[static_cast<long long>(j) * m + i] = m_pElements[static_cast<long long>(i) * n + j];
        }
    return result;
}
