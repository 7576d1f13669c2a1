#pragma once
// The transpose: tiles that keep the rows read and the rows written in the
// cache, and for a large matrix square blocks of tiles on every thread.

#include "base/Index.h"

namespace kernels {

constexpr int kTransposeTile = 32;
constexpr int kTransposeBlock = 256;
// Elements from which the threads pay.
constexpr Index kThreadedTransposeFrom = Index{1} << 20;

// to (cols x rows) = the transpose of from (rows x cols). Throws
// COperationCancelled when the operation's cancel flag goes up (checked
// between rows of tiles, or between blocks).
void Transpose(const double* from, int rows, int cols, double* to);

}  // namespace kernels
