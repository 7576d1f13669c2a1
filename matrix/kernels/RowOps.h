#pragma once
// Row operations of the eliminations, vectorised across the columns with
// each element in the literal order, and split over rows for large matrices.

#include <functional>

namespace kernels {

// Below this many elements (rows times columns), ForRows stays on the
// calling thread: threads would cost more than they give.
constexpr long kParallelElements = 1L << 15;

// The row kernels themselves (subtractScaled, subtractScaledMax) are in
// the kernel set (KernelSet.h), taken once per elimination.

// body(first, last) over the rows [begin, end) in chunks: on the calling
// thread for little work, else on the pool. Rows must be independent.
void ForRows(int begin, int end, long columns, const std::function<void(int first, int last)>& body);

}  // namespace kernels
