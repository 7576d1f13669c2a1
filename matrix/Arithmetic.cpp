// Add, Subtract, Multiply and Transpose. Rows ascend, columns ascend within
// a row; every product and sum is rounded to double before it is used.
#include "matrix/RealMatrix.h"

#include <cassert>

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
    for (int i = 0; i < m; ++i)
        for (int j = 0; j < n; ++j)
            result.m_pElements[static_cast<long long>(j) * m + i] = m_pElements[static_cast<long long>(i) * n + j];
    return result;
}
