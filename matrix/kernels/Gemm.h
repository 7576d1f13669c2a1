#pragma once
// The blocked product: C += A * B, each element of C its own chain of adds
// in ascending k, products rounded first. Blocks of k are taken in
// ascending order with C holding the partial sums in between, so the
// result is bit for bit that of the literal triple loop; threads split the
// rows and columns of C, never k.

#include "matrix/kernels/KernelSet.h"

#include <cstddef>
#include <functional>

namespace kernels {

// Rows and columns of C per pass at the most (passes of equal size): the
// panels of a pass stay in the shared cache.
constexpr int kOuterRows = 4096;
constexpr int kOuterCols = 4096;
// Columns packed together for both panels: a whole number of strips of
// each, for every kernel set's mr and nr (SimdKernels.cpp checks).
constexpr int kSharedChunk = 96;
// The panels packed per phase (several blocks of k when they are small)
// stay within this many bytes, three eighths of the shared cache the
// machine reports (12 MiB of 32, 16 MiB at the most); with threads, two phases' panels are
// held at once, the next packed while the current one is multiplied. On
// one thread a phase is one block of k, and A's panel is packed a task's
// rows at a time, just before they are multiplied.
std::size_t PhaseBytes();

// Packs a block of an operand for the micro-kernel, in strips of the
// widths of the product's kernel set (mr rows of A, nr columns of B).
struct GemmOperands {
    // dst[(s * kc + p) * mr + r] = A(i0 + s * mr + r, p0 + p), 0.0 beyond `rows`.
    std::function<void(double* dst, int i0, int rows, int p0, int kc, int mr)> packA;
    // dst[(t * kc + p) * nr + j] = B(p0 + p, j0 + t * nr + j), 0.0 beyond `cols`.
    std::function<void(double* dst, int p0, int kc, int j0, int cols, int nr)> packB;
    // Optional, for C = A^T A where B(p, c) = A(c, p): packs A's strips of
    // rows c0 .. c0+count and B's strips of the same columns in one pass.
    std::function<void(double* dstA, double* dstB, int c0, int count, int p0, int kc, int mr, int nr)> packBoth;
};

struct GemmOptions {
    bool lowerOnly = false;      // skip tiles strictly above the diagonal (a symmetric C)
    bool parallel = true;        // false: the calling thread alone
    int kc = 256;                // depth of one block of k
    bool startFromZero = false;  // C's contents are ignored: every sum starts at +0.0
    bool subtract = false;       // C -= A * B, each product subtracted in ascending k
    // One task's tile of C, in strips of mr rows and nr columns: larger
    // tiles reuse more of the cache, smaller ones share small products out.
    int taskRowStrips = 8;
    int taskColStrips = 12;
    // The kernel set of the operation this product is part of; nullptr:
    // ActiveKernels(), looked up once for the product.
    const KernelSet* kernels = nullptr;
};

// C is m x n with row stride ldc and holds the sums to add to (or, with
// startFromZero, anything). With threads, the whole product is one job: the
// panels of the next block of k are packed while the current one is
// multiplied. The operands must not overlap C.
void GemmAccumulate(int m, int n, int k, const GemmOperands& operands, double* C, long ldc,
                    const GemmOptions& options = {});

// The same, with `alongside` run by one of the threads while the others
// multiply: work that touches neither C nor what the product reads. It
// runs on a thread of the pool and must not start parallel work itself.
void GemmAccumulateAlongside(int m, int n, int k, const GemmOperands& operands, double* C, long ldc,
                             const GemmOptions& options, const std::function<void()>& alongside);

// Operands stored row-major.
void PackRowMajorA(const double* A, long lda, double* dst, int i0, int rows, int p0, int kc, int mr);
// A stored by columns: A(i, p) = A[p * lda + i].
void PackColumnMajorA(const double* A, long lda, double* dst, int i0, int rows, int p0, int kc, int mr);
void PackRowMajorB(const double* B, long ldb, double* dst, int p0, int kc, int j0, int cols, int nr);

// MultiplyRowMajor's blocks of k: twice the default depth, so C's tiles
// pass through memory half as often; a strip of mr rows of A, kc deep,
// still fits a core's L1 beside the strips of B streaming past it.
constexpr int kProductDepth = 512;
// A task's columns for MultiplyRowMajor: as many strips of nr as keep its
// panel of B, kc deep, within half a core's L2 (5 strips of 24 at a depth
// of 512 for 1 MiB), where every strip of A's rows takes it in.
int ProductTaskColStrips(int nr, int kc);
// From this many rows and columns of C on, MultiplyRowMajor gives each task
// 64 strips of rows: each panel of B brought into a core's L2 serves 512
// rows (with 8 x 24 tiles), so B passes from the shared cache 4 times
// less often, while there are still tasks enough for every thread.
constexpr int kLargeProductFrom = 1536;
constexpr int kLargeTaskRowStrips = 64;

// C = A * B for row-major A (m x k) and B (k x n) into C (m x n), whose
// contents are ignored: every sum starts from +0.0. Blocked and threaded.
void MultiplyRowMajor(const double* A, const double* B, double* C, int m, int n, int k, bool parallel = true);

}  // namespace kernels
