/*
 * Cuts a row range into blocks of one size, the last perhaps shorter, and runs body once per
 * block; an empty range makes no call.
 */
#include "matrix/kernels/RowOps.h"

#include "matrix/kernels/Index.h"
#include "matrix/parallel/ThreadPool.h"

#include <algorithm>

namespace kernels {

void ForRows(int begin, int end, long columns, const std::function<void(int, int)>& body)
{
    const int rows = end - begin;
    if (rows <= 0) return;
    if (static_cast<long>(rows) * columns < kParallelElements || parallel::ThreadCount() <= 1) {
        body(begin, end);
        return;
    }
    // Several chunks per thread, so uneven cores even out.
    const int chunks = std::min(rows, parallel::ThreadCount() * 4);
    // Rounding up can give fewer blocks than chunks: 10 rows on 2 threads make size 2, so 5
    // blocks, not 8.
    const int size = CeilDiv(rows, chunks);
    parallel::ParallelFor(static_cast<std::size_t>(CeilDiv(rows, size)), [&](std::size_t c) {
        const int first = begin + static_cast<int>(c) * size;
        body(first, BlockEnd(first, size, end));
    });
}

}  // namespace kernels
