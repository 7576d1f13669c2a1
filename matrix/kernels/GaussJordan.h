#pragma once
// The steps of Gauss-Jordan elimination with complete pivoting, in place,
// each element in the order of operations of the step-by-step algorithm:
// the pivot is the first entry of largest magnitude in row-major order of
// the remaining block (a NaN never chosen); its row and column are
// exchanged into place; a[k][k] = 1 / pivot = r; the pivot row's other
// entries are scaled by r; every other entry loses a[k][J] * a[I][k]; the
// pivot column's other entries become -(r * a[I][k]).
//
// Complete pivoting reads the whole remaining block at every step, so the
// rows and columns from the first step of the current group of steps on
// are kept current step by step, on threads that meet once per step
// without a job of their own. The rest of each step's update (the rows
// above the group, the columns left of it) is held back and applied once
// the group ends, most of it as one product.

namespace kernels {

// Steps per group, and the smallest matrix whose updates are held back.
constexpr int kInversionBlock = 64;
constexpr int kInversionDeferFrom = 2 * kInversionBlock;
// Columns left of a group on which its pivot rows take all its steps at a
// time, one task each: the group's rows and its kept pivot rows on them
// (2 x 64 x 200 doubles, whole cache lines) stay in the second-level cache,
// and each row operation is long enough to outweigh its call.
constexpr int kInversionHeldColumns = 200;

// Steps 0 .. n-1 on the n x n array a; pivotRow[k] and pivotCol[k] get
// each step's pivot, counted in the matrix at the start of step k. Returns
// the step that found no nonzero entry left (every earlier step is then
// applied in full), or n.
int GaussJordanSteps(double* a, int n, int* pivotRow, int* pivotCol);

}  // namespace kernels
