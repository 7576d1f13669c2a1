#include "matrix/kernels/RowOps.h"

#include "matrix/kernels/Index.h"
#include "matrix/kernels/ThreadPool.h"

#include <algorithm>

namespace kernels {

void ForRows(int begin, int end, long columns, const std::function<void(int, int)>& body)
{
    const int rows = end - begin;
    if (rows <= 0) return;
    if (static_cast<long>(rows) * columns < kParallelElements || ThreadCount() <= 1) {
        body(begin, end);
        return;
    }
    // Several chunks per thread, so uneven cores even out.
    const int chunks = std::min(rows, ThreadCount() * 4);
    const int size = CeilDiv(rows, chunks);
    ParallelFor(static_cast<std::size_t>(CeilDiv(rows, size)), [&](std::size_t c) {
        const int first = begin + static_cast<int>(c) * size;
        body(first, BlockEnd(first, size, end));
    });
}

void ForRowsFixed(int begin, int end, long columns, const std::function<void(int, int)>& body)
{
    const int rows = end - begin;
    if (rows <= 0) return;
    const int threads = ThreadCount();
    if (static_cast<long>(rows) * columns < kParallelElements || threads <= 1) {
        body(begin, end);
        return;
    }
    const int shares = std::min(rows, threads);
    ParallelForStatic(static_cast<std::size_t>(shares), [&](std::size_t s) {
        const int first = begin + static_cast<int>(static_cast<long>(rows) * static_cast<long>(s) / shares);
        const int last = begin + static_cast<int>(static_cast<long>(rows) * static_cast<long>(s + 1) / shares);
        body(first, last);
    });
}

}  // namespace kernels
