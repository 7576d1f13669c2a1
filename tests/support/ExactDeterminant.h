#pragma once
// The exact determinant of a small integer matrix, by Bareiss's
// fraction-free elimination in 128-bit integers (every intermediate is a
// minor of the matrix, so entries of a few digits and sizes up to about 12
// cannot overflow), and Hadamard's bound on its magnitude.

#include <cmath>
#include <cstddef>
#include <utility>
#include <vector>

namespace exact {

__extension__ typedef __int128 Wide;

// rows x rows, row-major; every entry an integer.
inline Wide Determinant(const std::vector<double>& entries, int n)
{
    std::vector<Wide> a(entries.size());
    for (std::size_t k = 0; k < a.size(); ++k) a[k] = static_cast<Wide>(entries[k]);
    auto at = [&](int r, int c) -> Wide& { return a[static_cast<std::size_t>(r) * n + c]; };
    if (n == 0) return 1;
    Wide previous = 1;
    int sign = 1;
    for (int i = 0; i < n - 1; ++i) {
        if (at(i, i) == 0) {
            int j = i + 1;
            while (j < n && at(j, i) == 0) ++j;
            if (j == n) return 0;
            for (int k = 0; k < n; ++k) std::swap(at(i, k), at(j, k));
            sign = -sign;
        }
        for (int j = i + 1; j < n; ++j)
            for (int k = i + 1; k < n; ++k) at(j, k) = (at(j, k) * at(i, i) - at(j, i) * at(i, k)) / previous;
        previous = at(i, i);
    }
    return sign * at(n - 1, n - 1);
}

// The product of the rows' Euclidean norms: no determinant is larger.
inline double HadamardBound(const std::vector<double>& entries, int n)
{
    double h = 1.0;
    for (int i = 0; i < n; ++i) {
        double s = 0.0;
        for (int k = 0; k < n; ++k)
            s += entries[static_cast<std::size_t>(i) * n + k] * entries[static_cast<std::size_t>(i) * n + k];
        h *= std::sqrt(s);
    }
    return h;
}

}  // namespace exact
