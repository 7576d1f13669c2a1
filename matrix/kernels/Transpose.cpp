/*
 * Copies a matrix into its transpose tile by tile. Transpose chooses by element count: a small
 * matrix is walked in bands of tiles on the calling thread, a large one is cut into square blocks
 * shared out over the pool, and TransposeBlock does the copying either way. Blocks write disjoint
 * elements of the result, so they need no lock and may finish in any order.
 */
#include "matrix/kernels/Transpose.h"

#include "matrix/Cancellation.h"
#include "matrix/kernels/Index.h"
#include "matrix/parallel/ThreadPool.h"

#include <cstddef>

namespace kernels {

namespace {

// Rows first .. last-1 and columns colFirst .. colLast-1 of from, tile by tile.
void TransposeBlock(const double* from, int rows, int cols, double* to, int first, int last, int colFirst, int colLast)
{
    for (int i0 = first; i0 < last; i0 = BlockEnd(i0, kTransposeTile, last))
        for (int j0 = colFirst; j0 < colLast; j0 = BlockEnd(j0, kTransposeTile, colLast)) {
            const int iEnd = BlockEnd(i0, kTransposeTile, last);
            const int jEnd = BlockEnd(j0, kTransposeTile, colLast);
            for (int i = i0; i < iEnd; ++i)
                for (int j = j0; j < jEnd; ++j) to[Times(j, rows) + i] = from[Times(i, cols) + j];
        }
}

}  // namespace

void Transpose(const double* from, int rows, int cols, double* to)
{
    if (Times(rows, cols) < kThreadedTransposeFrom) {
        for (int i0 = 0; i0 < rows; i0 = BlockEnd(i0, kTransposeTile, rows)) {
            ThrowIfCancelled();
            TransposeBlock(from, rows, cols, to, i0, BlockEnd(i0, kTransposeTile, rows), 0, cols);
        }
        return;
    }
    // The threads also take the first touch of the result's pages.
    const std::size_t blockRows = static_cast<std::size_t>(CeilDiv(rows, kTransposeBlock));
    const std::size_t blockCols = static_cast<std::size_t>(CeilDiv(cols, kTransposeBlock));
    parallel::ParallelFor(blockRows * blockCols, [&](std::size_t block) {
        // Blocks are numbered row by row: 1024 x 1024 elements make 4 x 4 blocks, and block 6
        // starts at row 256, column 512.
        const int i0 = static_cast<int>(block / blockCols) * kTransposeBlock;
        const int j0 = static_cast<int>(block % blockCols) * kTransposeBlock;
        TransposeBlock(from, rows, cols, to, i0, BlockEnd(i0, kTransposeBlock, rows), j0,
                       BlockEnd(j0, kTransposeBlock, cols));
    });
}

}  // namespace kernels
