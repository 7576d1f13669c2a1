#include "matrix/kernels/Gemm.h"

#include "matrix/Cancellation.h"
#include "matrix/kernels/AlignedBuffer.h"
#include "matrix/kernels/Index.h"
#include "matrix/kernels/Isa.h"
#include "matrix/kernels/MicroKernel.h"
#include "matrix/kernels/ThreadPool.h"

#include <algorithm>
#include <cstring>

namespace kernels {

namespace {

int Strips(int count, int width) { return CeilDiv(count, width); }

void RunTasks(std::size_t count, bool parallel, const std::function<void(std::size_t)>& task)
{
    if (parallel) {
        ParallelFor(count, task);
    } else {
        for (std::size_t i = 0; i < count; ++i) task(i);
    }
}

// The sizes of one product's blocks and the panels they are packed into.
struct Plan {
    int taskRows, taskCols;    // one task's tile of C
    int kc;                    // depth of one block of k
    int outerRows, outerCols;  // rows and columns of C per pass
    std::size_t stripsA, stripsB;  // the packed width of one pass's panels
    int blocksPerPhase;        // blocks of k packed at a time
    MicroKernelFn kernel;
    double* packedA;
    double* packedB;
};

// One pass over rows [io, io + mo) and columns [jo, jo + no) of C.
struct Pass {
    int io, mo, jo, no;
    int aGroups, bGroups;  // task tiles down and across
};

// One phase of a pass: blocks of k from phase0 on, packed together.
struct Phase {
    int phase0;
    int blocks;
    int Start(const Plan& plan, int b) const { return phase0 + b * plan.kc; }
    int Depth(const Plan& plan, int b, int k) const { return std::min(plan.kc, k - Start(plan, b)); }
};

Plan MakePlan(int m, int n, int k, const GemmOptions& options)
{
    Plan plan{};
    plan.taskRows = options.taskRowStrips * MR;
    plan.taskCols = options.taskColStrips * NR;
    const bool avx2 = ActiveIsa() == Isa::Avx2;
    plan.kernel = options.subtract ? (avx2 ? MicroKernelSubtractAvx2 : MicroKernelSubtractPortable)
                                   : (avx2 ? MicroKernelAvx2 : MicroKernelPortable);
    plan.kc = options.kc;
    // Passes of equal size, so no pass is left with a thin remainder.
    plan.outerRows = Strips(m, Strips(m, kOuterRows));
    plan.outerCols = Strips(n, Strips(n, kOuterCols));
    plan.stripsA = static_cast<std::size_t>(Strips(plan.outerRows, MR)) * MR;
    plan.stripsB = static_cast<std::size_t>(Strips(plan.outerCols, NR)) * NR;
    // Several blocks of k are packed per phase when the panels are small,
    // so the threads meet less often; each task then takes them in order.
    plan.blocksPerPhase = static_cast<int>(std::clamp<std::size_t>(
        kPhaseBytes / ((plan.stripsA + plan.stripsB) * static_cast<std::size_t>(plan.kc) * sizeof(double)), 1,
        static_cast<std::size_t>(CeilDiv(k, plan.kc))));
    plan.packedA = ScratchOfThisThread(0, plan.stripsA * plan.kc * plan.blocksPerPhase);
    plan.packedB = ScratchOfThisThread(1, plan.stripsB * plan.kc * plan.blocksPerPhase);
    return plan;
}

double* PanelA(const Plan& plan, int b) { return plan.packedA + plan.stripsA * plan.kc * b; }
double* PanelB(const Plan& plan, int b) { return plan.packedB + plan.stripsB * plan.kc * b; }

// Packs the panels of A and B for every block of the phase.
void PackPhase(const Plan& plan, const Pass& pass, const Phase& phase, int k, const GemmOperands& operands,
               bool parallel)
{
    // The same columns on both sides: each element read once for both panels.
    if (operands.packBoth && pass.io == pass.jo && pass.mo == pass.no) {
        const int chunks = Strips(pass.mo, kSharedChunk);
        RunTasks(static_cast<std::size_t>(chunks) * phase.blocks, parallel, [&](std::size_t task) {
            const int b = static_cast<int>(task) / chunks;
            const int c0 = (static_cast<int>(task) % chunks) * kSharedChunk;
            const int kc = phase.Depth(plan, b, k);
            operands.packBoth(PanelA(plan, b) + static_cast<std::size_t>(c0) * kc,
                              PanelB(plan, b) + static_cast<std::size_t>(c0) * kc, pass.io + c0,
                              std::min(kSharedChunk, pass.mo - c0), phase.Start(plan, b), kc);
        });
        return;
    }
    const int groups = pass.aGroups + pass.bGroups;
    RunTasks(static_cast<std::size_t>(groups) * phase.blocks, parallel, [&](std::size_t task) {
        const int b = static_cast<int>(task) / groups;
        const int g = static_cast<int>(task) % groups;
        const int p0 = phase.Start(plan, b);
        const int kc = phase.Depth(plan, b, k);
        if (g < pass.aGroups) {
            const int r0 = g * plan.taskRows;
            operands.packA(PanelA(plan, b) + static_cast<std::size_t>(r0) * kc, pass.io + r0,
                           std::min(plan.taskRows, pass.mo - r0), p0, kc);
        } else {
            const int c0 = (g - pass.aGroups) * plan.taskCols;
            operands.packB(PanelB(plan, b) + static_cast<std::size_t>(c0) * kc, p0, kc, pass.jo + c0,
                           std::min(plan.taskCols, pass.no - c0));
        }
    });
}

// A tile at the edge of C: through a full-size copy, of which only the
// elements inside C are written back.
void EdgeTile(MicroKernelFn kernel, int kc, const double* a, const double* b, double* tile, long ldc, int rows,
              int cols, bool load)
{
    double buffer[MR * NR] = {};
    if (load)
        for (long i = 0; i < rows; ++i) std::memcpy(buffer + i * NR, tile + i * ldc, sizeof(double) * cols);
    kernel(kc, a, b, buffer, NR, true);
    for (long i = 0; i < rows; ++i) std::memcpy(tile + i * ldc, buffer + i * NR, sizeof(double) * cols);
}

// The macro-kernel: task tile (ti, tj) of the pass, over every packed block
// of the phase in ascending k.
void MultiplyTaskTile(const Plan& plan, const Pass& pass, const Phase& phase, int k, int ti, int tj, double* C,
                      long ldc, const GemmOptions& options)
{
    const int rEnd = std::min(pass.mo, (ti + 1) * plan.taskRows);
    const int cEnd = std::min(pass.no, (tj + 1) * plan.taskCols);
    if (options.lowerOnly && pass.jo + tj * plan.taskCols > pass.io + rEnd - 1) return;  // above the diagonal
    for (int b = 0; b < phase.blocks; ++b) {
        const int kc = phase.Depth(plan, b, k);
        const bool load = !(options.startFromZero && phase.phase0 == 0 && b == 0);
        // Loop over the rows of the tile, MR at a time.
        for (int r = ti * plan.taskRows; r < rEnd; r += MR) {
            const int rows = std::min(MR, rEnd - r);
            const double* a = PanelA(plan, b) + static_cast<std::size_t>(r) * kc;
            // Loop over its columns, NR at a time.
            for (int c = tj * plan.taskCols; c < cEnd; c += NR) {
                if (options.lowerOnly && pass.jo + c > pass.io + r + rows - 1) break;  // above the diagonal
                const int cols = std::min(NR, cEnd - c);
                const double* bStrip = PanelB(plan, b) + static_cast<std::size_t>(c) * kc;
                double* tile = C + static_cast<long>(pass.io + r) * ldc + (pass.jo + c);
                if (rows == MR && cols == NR) {
                    plan.kernel(kc, a, bStrip, tile, ldc, load);
                } else {
                    EdgeTile(plan.kernel, kc, a, bStrip, tile, ldc, rows, cols, load);
                }
            }
        }
    }
}

void ZeroFill(double* C, long ldc, int m, int n)
{
    for (int i = 0; i < m; ++i) std::fill(C + static_cast<long>(i) * ldc, C + static_cast<long>(i) * ldc + n, 0.0);
}

}  // namespace

void GemmAccumulate(int m, int n, int k, const GemmOperands& operands, double* C, long ldc, const GemmOptions& options)
{
    if (m <= 0 || n <= 0) return;
    if (k <= 0) {
        if (options.startFromZero) ZeroFill(C, ldc, m, n);
        return;
    }
    const Plan plan = MakePlan(m, n, k, options);
    // Loop over the columns of C, a pass's width at a time.
    for (int jo = 0; jo < n; jo = BlockEnd(jo, plan.outerCols, n)) {
        // Loop over the rows of C, a pass's height at a time.
        for (int io = 0; io < m; io = BlockEnd(io, plan.outerRows, m)) {
            Pass pass{io, std::min(plan.outerRows, m - io), jo, std::min(plan.outerCols, n - jo), 0, 0};
            if (options.lowerOnly && jo > io + pass.mo - 1) continue;  // wholly above the diagonal
            pass.aGroups = Strips(pass.mo, plan.taskRows);
            pass.bGroups = Strips(pass.no, plan.taskCols);
            // Loop over k in phases, ascending: the partial sums stay in C.
            const int phaseDepth = plan.kc * plan.blocksPerPhase;
            for (int phase0 = 0; phase0 < k; phase0 = BlockEnd(phase0, phaseDepth, k)) {
                ThrowIfCancelled();
                const Phase phase{phase0, std::min(plan.blocksPerPhase, CeilDiv(k - phase0, plan.kc))};
                PackPhase(plan, pass, phase, k, operands, options.parallel);
                RunTasks(static_cast<std::size_t>(pass.aGroups) * pass.bGroups, options.parallel, [&](std::size_t task) {
                    MultiplyTaskTile(plan, pass, phase, k, static_cast<int>(task) / pass.bGroups,
                                     static_cast<int>(task) % pass.bGroups, C, ldc, options);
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
            const double* source = B + static_cast<long>(p0 + p) * ldb + j0 + static_cast<long>(t) * NR;
            double* out = strip + static_cast<long>(p) * NR;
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
    if (m >= kLargeProductFrom && n >= kLargeProductFrom) {
        options.taskRowStrips = kLargeTaskRowStrips;
        options.taskColStrips = kLargeTaskColStrips;
    }
    GemmAccumulate(m, n, k, operands, C, n, options);
}

}  // namespace kernels
