#include "matrix/kernels/Gemm.h"

#include "matrix/Cancellation.h"
#include "matrix/kernels/AlignedBuffer.h"
#include "matrix/kernels/Isa.h"
#include "matrix/kernels/MicroKernel.h"
#include "matrix/kernels/ThreadPool.h"

#include <algorithm>
#include <cstring>

namespace kernels {

namespace {

// Rows and columns of C packed per pass at the most: their panels stay in
// the shared cache.
constexpr int kOuterRows = 4096;
constexpr int kOuterCols = 4096;
// Columns packed together for both panels: a whole number of strips of each.
constexpr int kSharedChunk = 4 * MR * NR / 2;  // 96
static_assert(kSharedChunk % MR == 0 && kSharedChunk % NR == 0, "a chunk ends on both strip widths");
// The panels packed per phase stay within a part of the shared cache.
constexpr std::size_t kPhaseBytes = 12u << 20;

int Strips(int count, int width) { return (count + width - 1) / width; }

void RunTasks(std::size_t count, bool parallel, const std::function<void(std::size_t)>& task)
{
    if (parallel) {
        ParallelFor(count, task);
    } else {
        for (std::size_t i = 0; i < count; ++i) task(i);
    }
}

}  // namespace

void GemmAccumulate(int m, int n, int k, const GemmOperands& operands, double* C, long ldc, const GemmOptions& options)
{
    if (m <= 0 || n <= 0) return;
    if (k <= 0) {
        if (options.startFromZero)
            for (int i = 0; i < m; ++i) std::fill(C + static_cast<long>(i) * ldc, C + static_cast<long>(i) * ldc + n, 0.0);
        return;
    }
    const int kTaskRows = options.taskRowStrips * MR;
    const int kTaskCols = options.taskColStrips * NR;
    const bool avx2 = ActiveIsa() == Isa::Avx2;
    const MicroKernelFn kernel = options.subtract ? (avx2 ? MicroKernelSubtractAvx2 : MicroKernelSubtractPortable)
                                                  : (avx2 ? MicroKernelAvx2 : MicroKernelPortable);
    const int KC = options.kc;
    // Passes of equal size, so no pass is left with a thin remainder.
    const int outerRows = Strips(m, Strips(m, kOuterRows));
    const int outerCols = Strips(n, Strips(n, kOuterCols));
    const std::size_t stripsA = static_cast<std::size_t>(Strips(outerRows, MR)) * MR;
    const std::size_t stripsB = static_cast<std::size_t>(Strips(outerCols, NR)) * NR;
    // Several blocks of k are packed per phase when the panels are small,
    // so the threads meet less often; each task then takes them in order.
    const int blocksPerPhase = static_cast<int>(std::clamp<std::size_t>(
        kPhaseBytes / ((stripsA + stripsB) * static_cast<std::size_t>(KC) * sizeof(double)), 1,
        static_cast<std::size_t>((k + KC - 1) / KC)));
    double* const packedA = ScratchOfThisThread(0, stripsA * KC * blocksPerPhase);
    double* const packedB = ScratchOfThisThread(1, stripsB * KC * blocksPerPhase);

    for (int jo = 0; jo < n; jo += outerCols) {
        const int no = std::min(outerCols, n - jo);
        for (int io = 0; io < m; io += outerRows) {
            const int mo = std::min(outerRows, m - io);
            if (options.lowerOnly && jo > io + mo - 1) continue;  // wholly above the diagonal
            const int aGroups = Strips(mo, kTaskRows);
            const int bGroups = Strips(no, kTaskCols);
            const int phaseDepth = KC * blocksPerPhase;
            for (int phase0 = 0; phase0 < k; phase0 += phaseDepth) {  // ascending: the partial sums stay in C
                ThrowIfCancelled();
                const int blocks = std::min(blocksPerPhase, (k - phase0 + KC - 1) / KC);
                auto blockStart = [&](int b) { return phase0 + b * KC; };
                auto blockDepth = [&](int b) { return std::min(KC, k - blockStart(b)); };
                // The same columns on both sides: each element read once for both panels.
                const bool together = operands.packBoth && io == jo && mo == no;
                const int chunks = Strips(mo, kSharedChunk);
                if (together) {
                    RunTasks(static_cast<std::size_t>(chunks) * blocks, options.parallel, [&](std::size_t task) {
                        const int b = static_cast<int>(task) / chunks;
                        const int c0 = (static_cast<int>(task) % chunks) * kSharedChunk;
                        const int kc = blockDepth(b);
                        operands.packBoth(packedA + stripsA * KC * b + static_cast<std::size_t>(c0) * kc,
                                          packedB + stripsB * KC * b + static_cast<std::size_t>(c0) * kc, io + c0,
                                          std::min(kSharedChunk, mo - c0), blockStart(b), kc);
                    });
                }
                const int packTasks = together ? 0 : (aGroups + bGroups) * blocks;
                RunTasks(static_cast<std::size_t>(packTasks), options.parallel, [&](std::size_t task) {
                    const int b = static_cast<int>(task) / (aGroups + bGroups);
                    const int g = static_cast<int>(task) % (aGroups + bGroups);
                    const int p0 = blockStart(b);
                    const int kc = blockDepth(b);
                    if (g < aGroups) {
                        const int r0 = g * kTaskRows;
                        operands.packA(packedA + stripsA * KC * b + static_cast<std::size_t>(r0) * kc, io + r0,
                                       std::min(kTaskRows, mo - r0), p0, kc);
                    } else {
                        const int c0 = (g - aGroups) * kTaskCols;
                        operands.packB(packedB + stripsB * KC * b + static_cast<std::size_t>(c0) * kc, p0, kc, jo + c0,
                                       std::min(kTaskCols, no - c0));
                    }
                });
                RunTasks(static_cast<std::size_t>(aGroups) * bGroups, options.parallel, [&](std::size_t task) {
                    const int ti = static_cast<int>(task) / bGroups;
                    const int tj = static_cast<int>(task) % bGroups;
                    const int rEnd = std::min(mo, (ti + 1) * kTaskRows);
                    const int cEnd = std::min(no, (tj + 1) * kTaskCols);
                    if (options.lowerOnly && jo + tj * kTaskCols > io + rEnd - 1) return;  // above the diagonal
                    for (int b = 0; b < blocks; ++b) {
                        const int kc = blockDepth(b);
                        const bool load = !(options.startFromZero && phase0 == 0 && b == 0);
                        const double* panelA = packedA + stripsA * KC * b;
                        const double* panelB = packedB + stripsB * KC * b;
                        for (int r = ti * kTaskRows; r < rEnd; r += MR) {
                            const int rows = std::min(MR, rEnd - r);
                            const double* a = panelA + static_cast<std::size_t>(r) * kc;
                            for (int c = tj * kTaskCols; c < cEnd; c += NR) {
                                if (options.lowerOnly && jo + c > io + r + rows - 1) break;  // above the diagonal
                                const int cols = std::min(NR, cEnd - c);
                                const double* bStrip = panelB + static_cast<std::size_t>(c) * kc;
                                double* tile = C + static_cast<long>(io + r) * ldc + (jo + c);
                                if (rows == MR && cols == NR) {
                                    kernel(kc, a, bStrip, tile, ldc, load);
                                    continue;
                                }
                                // An edge tile: through a full-size copy, of which
                                // only the elements inside C are written back.
                                double buffer[MR * NR] = {};
                                if (load)
                                    for (int i = 0; i < rows; ++i)
                                        std::memcpy(buffer + i * NR, tile + i * ldc, sizeof(double) * cols);
                                kernel(kc, a, bStrip, buffer, NR, true);
                                for (int i = 0; i < rows; ++i)
                                    std::memcpy(tile + i * ldc, buffer + i * NR, sizeof(double) * cols);
                            }
                        }
                    }
                });
            }
        }
    }
}

void PackRowMajorA(const double* A, long lda, double* dst, int i0, int rows, int p0, int kc)
{
    for (int s = 0; s * MR < rows; ++s) {
        double* strip = dst + static_cast<std::size_t>(s) * kc * MR;
        for (int r = 0; r < MR; ++r) {
            const int row = s * MR + r;
            if (row >= rows) {
                for (int p = 0; p < kc; ++p) strip[p * MR + r] = 0.0;
                continue;
            }
            const double* source = A + static_cast<long>(i0 + row) * lda + p0;
            for (int p = 0; p < kc; ++p) strip[p * MR + r] = source[p];
        }
    }
}

void PackRowMajorB(const double* B, long ldb, double* dst, int p0, int kc, int j0, int cols)
{
    for (int t = 0; t * NR < cols; ++t) {
        double* strip = dst + static_cast<std::size_t>(t) * kc * NR;
        const int width = std::min(NR, cols - t * NR);
        for (int p = 0; p < kc; ++p) {
            const double* source = B + static_cast<long>(p0 + p) * ldb + j0 + t * NR;
            double* out = strip + p * NR;
            int j = 0;
            for (; j < width; ++j) out[j] = source[j];
            for (; j < NR; ++j) out[j] = 0.0;
        }
    }
}

void MultiplyRowMajor(const double* A, const double* B, double* C, int m, int n, int k, bool parallel)
{
    GemmOperands operands{
        [A, k](double* dst, int i0, int rows, int p0, int kc) { PackRowMajorA(A, k, dst, i0, rows, p0, kc); },
        [B, n](double* dst, int p0, int kc, int j0, int cols) { PackRowMajorB(B, n, dst, p0, kc, j0, cols); },
        {},
    };
    GemmOptions options;
    options.parallel = parallel;
    if (m >= 1536 && n >= 1536) {
        // Large products: tiles that keep more of B in each core's cache.
        options.taskRowStrips = 16;
        options.taskColStrips = 24;
    }
    GemmAccumulate(m, n, k, operands, C, n, options);
}

}  // namespace kernels
