#pragma once
// The projection's two row loops over a chunk of P held in a slot: the
// products with y, then their running sums, each element in the literal
// order of its sum.

namespace kernels {

// rows[j * ld + r] = rows[j * ld + r] * y[j] for j < count, r < width (width even).
void ScaleRows(double* rows, long ld, const double* y, int count, int width);

// sums[r] = sums[r] + rows[j * ld + r] for j = 0 .. count-1 in this order,
// for each r < width (width even): running sums taking one term at a time.
void AddRows(double* sums, const double* rows, long ld, int count, int width);

}  // namespace kernels
