#pragma once
// When the forward elimination (Determinant, Triangularize) exchanges rows.
// A pivot that is zero in exact arithmetic often comes out as a rounding
// residual (1e-15 beside entries of 1 to 10); dividing by it multiplies the
// residual's error into every row below and the result loses every digit it
// shows. So a step exchanges not only on an exactly zero pivot but also
// when one of its multipliers, formed as the step forms them, exceeds
// kLargestMultiplier in magnitude; the row exchanged in is the one below
// with the largest entry in the pivot column. A step whose multipliers all
// stay within the bound is taken as it stands, bit for bit.

#include <cmath>

namespace kernels {

// 2^20: a multiplier this large magnifies the pivot row's rounding error a
// million times, which still leaves a determinant of small integers within
// 1e-9 of Hadamard's bound; a residual pivot's multipliers lie far above.
// bench/pivot_bound measures the choice.
constexpr double kLargestMultiplier = 1048576.0;

// Whether the multiplier f = (1 / pivot) * a[j][i] calls for an exchange.
// A NaN multiplier does not (nothing below beats it).
inline bool MultiplierTooLarge(double f)
{
    return std::fabs(f) > kLargestMultiplier;
}

// Whether step i of the elimination of the rows x ? array a (rows lda
// apart), its pivot a[i][i] nonzero, forms a multiplier beyond the bound:
// the multipliers as the step forms them, (1 / pivot) * a[j][i].
inline bool LargeMultiplierBelow(const double* a, long lda, int rows, int i)
{
    const double reciprocal = 1.0 / a[i * lda + i];
    for (int j = i + 1; j < rows; ++j)
        if (MultiplierTooLarge(reciprocal * a[j * lda + i])) return true;
    return false;
}

}  // namespace kernels
