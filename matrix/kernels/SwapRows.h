#pragma once
// The exchange of two rows of a row-major array, shared by the eliminations.

#include <algorithm>

namespace kernels {

// Rows r1 and r2 of the array a of n columns change places.
inline void SwapRows(double* a, int n, int r1, int r2)
{
    std::swap_ranges(a + static_cast<long long>(r1) * n, a + static_cast<long long>(r1 + 1) * n,
                     a + static_cast<long long>(r2) * n);
}

}  // namespace kernels
