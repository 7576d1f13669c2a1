#pragma once
// Row operations of the eliminations, vectorised across the columns with
// each element in the literal order, and split over rows for large matrices.

#include <functional>

namespace kernels {

// Below this many elements (rows times columns), ForRows stays on the
// calling thread: threads would cost more than they give.
constexpr long kParallelElements = 1L << 15;

// dst[k] = dst[k] - f * src[k] for k < n.
void SubtractScaled(double* dst, const double* src, double f, long n);
// The same; returns the largest |dst[k]| afterwards, NaN never counting.
double SubtractScaledMax(double* dst, const double* src, double f, long n);

// The same kernels of the active instruction set, taken once for a whole
// elimination instead of at every row; each accepts n <= 0.
struct RowKernels {
    void (*subtractScaled)(double* dst, const double* src, double f, long n);
    double (*subtractScaledMax)(double* dst, const double* src, double f, long n);
};
RowKernels ActiveRowKernels();

// body(first, last) over the rows [begin, end) in chunks: on the calling
// thread for little work, else on the pool. Rows must be independent.
void ForRows(int begin, int end, long columns, const std::function<void(int first, int last)>& body);

}  // namespace kernels
