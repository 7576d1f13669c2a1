#pragma once
// The eliminations in blocks of steps, for large matrices: a block's steps
// are carried out on its columns first (the panel, itself in halves down
// to a few steps at a time), then the rest of each row gets the block's
// updates as one product, each element's subtractions still in step order,
// each multiplier formed exactly as the step-by-step elimination forms it.
// While the rest of the matrix takes one block's product, one thread
// already takes the next block's steps on its columns. The results are bit
// for bit those of the steps taken one at a time.

namespace kernels {

// Steps per block, and the smallest problem that is blocked: at least
// kBlockingMinSteps steps over at least kBlockingMinElements elements.
constexpr int kEliminationBlock = 128;
constexpr int kBlockingMinSteps = 2 * kEliminationBlock;
constexpr long long kBlockingMinElements = 1LL << 16;
// Steps the panel takes one at a time; wider panels are split in halves.
constexpr int kPanelLeaf = 16;
// Threads share a product of a block's updates when it has more than
// kParallelUpdateFrom multiply-subtracts, and the steps on the rows of a
// panel or the updates of a block's own rows from kParallelBlockRowsFrom
// on, the latter in chunks of at least kColumnsPerChunk columns.
constexpr long long kParallelUpdateFrom = 1LL << 20;
constexpr long kParallelBlockRowsFrom = 1L << 16;
constexpr int kColumnsPerChunk = 64;

// Whether a matrix of this shape is worth the blocks.
bool WorthBlocking(int m, int n, int steps);

// Whether the next block's panel, panelWork multiply-adds on one thread,
// is taken alongside the rest of the current block's product, trailingWork
// multiply-adds shared by the other threads: when the product takes
// clearly the longer, a multiply-add of the panel on one thread counting
// four of the product's (the panel's short rows and the thread's wait).
bool LookAheadPays(long long trailingWork, long long panelWork, int threads);

// Forward elimination without exchanges (Determinant, Triangularize) on the
// m x n array a, steps firstStep .. steps-1: multiplier (1 / pivot) * a[j][i],
// a[j][k] -= f * a[i][k] for k >= i. A step whose pivot is exactly zero, lies
// in a missing row, (with nanStops) is NaN, or forms a multiplier beyond the
// bound of PivotRule.h is not taken: the caller decides what follows. pivots[i], when pivots is not null, gets the pivot
// of each step taken. Returns the step it stopped at, or steps; every step
// before it is applied to the whole matrix.
int EliminateForwardBlocked(double* a, int m, int n, int firstStep, int steps, bool nanStops, double* pivots);

// Doolittle's steps 0 .. n-2 on the n x n array a: multipliers
// a[j][i] / a[i][i] kept in place, a[j][k] -= a[i][k] * a[j][i] for k > i.
// A step whose pivot is zero or NaN is not taken. Returns the steps taken.
int DecomposeDoolittleBlocked(double* a, int n);

}  // namespace kernels
