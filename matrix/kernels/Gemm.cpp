#include "matrix/kernels/Gemm.h"

#include "matrix/Cancellation.h"
#include "matrix/kernels/AlignedBuffer.h"
#include "matrix/kernels/CacheSizes.h"
#include "matrix/kernels/Index.h"
#include "matrix/kernels/KernelSet.h"
#include "matrix/parallel/OrderedPipeline.h"
#include "matrix/parallel/ThreadPool.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace kernels {

namespace {

int Strips(int count, int width)
{
    return CeilDiv(count, width);
}

// The sizes of one product's blocks and the panels they are packed into.
struct Plan {
    int taskRows, taskCols;        // one task's tile of C
    int kc;                        // depth of one block of k
    int outerRows, outerCols;      // rows and columns of C per pass
    std::size_t stripsA, stripsB;  // the packed width of one pass's panels
    int blocksPerPhase;            // blocks of k packed at a time
    int buffers;                   // panel sets: two when the next is packed during the current product
    int mr, nr;                    // the register tile of the kernel set, taken once for the product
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

// A phase of a pass with its panel set: the unit of the schedule.
struct Stage {
    Pass pass;
    Phase phase;
    int buffer;
    bool continuesPass;  // the previous stage wrote the same tiles of C
    bool packBoth;
    int packItems, multiplyItems;
};

// The panels of a product on one thread are kept apart from those of a
// threaded product: a thread of one may take a product of its own
// alongside it (the next panel of an elimination).
enum ScratchSlot { kThreadedA, kThreadedB, kOneThreadA, kOneThreadB };
static_assert(kOneThreadB < kScratchSlots, "the product's panels have slots of their own");

Plan MakePlan(int m, int n, int k, const GemmOptions& options, bool parallel)
{
    Plan plan{};
    const KernelSet& kernels = options.kernels != nullptr ? *options.kernels : ActiveKernels();
    plan.mr = kernels.mr;
    plan.nr = kernels.nr;
    plan.taskRows = options.taskRowStrips * plan.mr;
    plan.taskCols = options.taskColStrips * plan.nr;
    plan.kernel = options.subtract ? kernels.multiplySubtract : kernels.multiply;
    plan.kc = options.kc;
    // Passes of equal size, so no pass is left with a thin remainder.
    plan.outerRows = Strips(m, Strips(m, kOuterRows));
    plan.outerCols = Strips(n, Strips(n, kOuterCols));
    plan.stripsA = static_cast<std::size_t>(Strips(plan.outerRows, plan.mr)) * plan.mr;
    plan.stripsB = static_cast<std::size_t>(Strips(plan.outerCols, plan.nr)) * plan.nr;
    // Several blocks of k are packed per phase when the panels are small,
    // so the threads meet less often; each task then takes them in order.
    plan.blocksPerPhase = static_cast<int>(std::clamp<std::size_t>(
        PhaseBytes() / ((plan.stripsA + plan.stripsB) * static_cast<std::size_t>(plan.kc) * sizeof(double)), 1,
        static_cast<std::size_t>(CeilDiv(k, plan.kc))));
    // One thread packs each row group of A just before its tiles (OneThreadStage), so only
    // B's panels are held: one block of them keeps that within the shared cache's share of a core.
    if (!parallel) plan.blocksPerPhase = 1;
    plan.buffers = parallel ? 2 : 1;
    const std::size_t depth = static_cast<std::size_t>(plan.kc) * plan.blocksPerPhase;
    plan.packedA = ScratchOfThisThread(parallel ? kThreadedA : kOneThreadA, plan.stripsA * depth * plan.buffers);
    plan.packedB = ScratchOfThisThread(parallel ? kThreadedB : kOneThreadB, plan.stripsB * depth * plan.buffers);
    return plan;
}

double* PanelA(const Plan& plan, int buffer, int b)
{
    return plan.packedA + plan.stripsA * plan.kc * (Times(buffer, plan.blocksPerPhase) + b);
}

double* PanelB(const Plan& plan, int buffer, int b)
{
    return plan.packedB + plan.stripsB * plan.kc * (Times(buffer, plan.blocksPerPhase) + b);
}

// Every stage in the order the sums need: passes over C, and within each
// pass its phases in ascending k.
std::vector<Stage> MakeStages(const Plan& plan, int m, int n, int k, const GemmOperands& operands,
                              const GemmOptions& options)
{
    std::vector<Stage> stages;
    const int phaseDepth = plan.kc * plan.blocksPerPhase;
    // Loop over the columns of C, a pass's width at a time.
    for (int jo = 0; jo < n; jo = BlockEnd(jo, plan.outerCols, n)) {
        // Loop over the rows of C, a pass's height at a time.
        for (int io = 0; io < m; io = BlockEnd(io, plan.outerRows, m)) {
            Pass pass{io, std::min(plan.outerRows, m - io), jo, std::min(plan.outerCols, n - jo), 0, 0};
            if (options.lowerOnly && jo > io + pass.mo - 1) continue;  // wholly above the diagonal
            pass.aGroups = Strips(pass.mo, plan.taskRows);
            pass.bGroups = Strips(pass.no, plan.taskCols);
            // Loop over k in phases, ascending: the partial sums stay in C.
            for (int phase0 = 0; phase0 < k; phase0 = BlockEnd(phase0, phaseDepth, k)) {
                Stage stage{};
                stage.pass = pass;
                stage.phase = Phase{phase0, std::min(plan.blocksPerPhase, CeilDiv(k - phase0, plan.kc))};
                stage.buffer = static_cast<int>(stages.size() % static_cast<std::size_t>(plan.buffers));
                stage.continuesPass = phase0 > 0;
                // The same columns on both sides: each element read once for both panels.
                stage.packBoth = operands.packBoth && pass.io == pass.jo && pass.mo == pass.no;
                const int packGroups = stage.packBoth ? Strips(pass.mo, kSharedChunk) : pass.aGroups + pass.bGroups;
                stage.packItems = packGroups * stage.phase.blocks;
                stage.multiplyItems = pass.aGroups * pass.bGroups;
                stages.push_back(stage);
            }
        }
    }
    return stages;
}

// Packs one group of the panels of one block of a stage: a chunk of both
// panels, a tile's rows of A, or a tile's columns of B.
void PackItem(const Plan& plan, const Stage& stage, int item, int k, const GemmOperands& operands)
{
    const Pass& pass = stage.pass;
    const int groups = stage.packItems / stage.phase.blocks;
    const int b = item / groups;
    const int g = item % groups;
    const int p0 = stage.phase.Start(plan, b);
    const int kc = stage.phase.Depth(plan, b, k);
    double* panelA = PanelA(plan, stage.buffer, b);
    double* panelB = PanelB(plan, stage.buffer, b);
    if (stage.packBoth) {
        const int c0 = g * kSharedChunk;
        operands.packBoth(panelA + Times(c0, kc), panelB + Times(c0, kc), pass.io + c0,
                          std::min(kSharedChunk, pass.mo - c0), p0, kc, plan.mr, plan.nr);
    } else if (g < pass.aGroups) {
        const int r0 = g * plan.taskRows;
        operands.packA(panelA + Times(r0, kc), pass.io + r0, std::min(plan.taskRows, pass.mo - r0), p0, kc, plan.mr);
    } else {
        const int c0 = (g - pass.aGroups) * plan.taskCols;
        operands.packB(panelB + Times(c0, kc), p0, kc, pass.jo + c0, std::min(plan.taskCols, pass.no - c0), plan.nr);
    }
}

// A tile at the edge of C: through a full-size copy, of which only the
// elements inside C are written back.
void EdgeTile(const Plan& plan, int kc, const double* a, const double* b, double* tile, long ldc, int rows, int cols,
              bool load)
{
    const long nr = plan.nr;
    double buffer[kMaxMR * kMaxNR];
    std::fill(buffer, buffer + plan.mr * nr, 0.0);
    if (load)
        for (long i = 0; i < rows; ++i) std::memcpy(buffer + i * nr, tile + i * ldc, sizeof(double) * cols);
    plan.kernel(kc, a, b, buffer, nr, true);
    for (long i = 0; i < rows; ++i) std::memcpy(tile + i * ldc, buffer + i * nr, sizeof(double) * cols);
}

// Asks for the rows of C's next register tile while this one is computed:
// its first load would otherwise wait for memory.
inline void PrefetchTile(const Plan& plan, const double* tile, long ldc)
{
    // Every cache line of each row: a row of 24 doubles spans three or four.
    constexpr int kLine = 64 / sizeof(double);
    for (int r = 0; r < plan.mr; ++r) {
        for (int j = 0; j < plan.nr; j += kLine) __builtin_prefetch(tile + r * ldc + j, 1, 3);
        __builtin_prefetch(tile + r * ldc + plan.nr - 1, 1, 3);
    }
}

// The macro-kernel: task tile (ti, tj) of the pass, over every packed block
// of the stage in ascending k.
void MultiplyTaskTile(const Plan& plan, const Stage& stage, int k, int ti, int tj, double* C, long ldc,
                      const GemmOptions& options)
{
    const Pass& pass = stage.pass;
    const int rEnd = std::min(pass.mo, (ti + 1) * plan.taskRows);
    const int cEnd = std::min(pass.no, (tj + 1) * plan.taskCols);
    if (options.lowerOnly && pass.jo + tj * plan.taskCols > pass.io + rEnd - 1) return;  // above the diagonal
    for (int b = 0; b < stage.phase.blocks; ++b) {
        const int kc = stage.phase.Depth(plan, b, k);
        const bool load = !(options.startFromZero && stage.phase.phase0 == 0 && b == 0);
        const double* panelA = PanelA(plan, stage.buffer, b);
        const double* panelB = PanelB(plan, stage.buffer, b);
        // Loop over the rows of the tile, mr at a time.
        for (int r = ti * plan.taskRows; r < rEnd; r += plan.mr) {
            const int rows = std::min(plan.mr, rEnd - r);
            const double* a = panelA + Times(r, kc);
            // Loop over its columns, nr at a time.
            for (int c = tj * plan.taskCols; c < cEnd; c += plan.nr) {
                if (options.lowerOnly && pass.jo + c > pass.io + r + rows - 1) break;  // above the diagonal
                const int cols = std::min(plan.nr, cEnd - c);
                const double* bStrip = panelB + Times(c, kc);
                double* tile = C + Times(pass.io + r, ldc) + (pass.jo + c);
                if (c + plan.nr < cEnd && r + plan.mr <= rEnd) PrefetchTile(plan, tile + plan.nr, ldc);
                if (rows == plan.mr && cols == plan.nr) {
                    plan.kernel(kc, a, bStrip, tile, ldc, load);
                } else {
                    EdgeTile(plan, kc, a, bStrip, tile, ldc, rows, cols, load);
                }
            }
        }
    }
}

// A stage on the calling thread alone. B's panels first, then each row
// group of A is packed just before its tiles take it in, while it is still
// in the core's cache: only B's panels of the stage are held in memory.
void OneThreadStage(const Plan& plan, const Stage& stage, int k, const GemmOperands& operands, double* C, long ldc,
                    const GemmOptions& options)
{
    const Pass& pass = stage.pass;
    if (stage.packBoth) {
        for (int p = 0; p < stage.packItems; ++p) PackItem(plan, stage, p, k, operands);
        for (int t = 0; t < stage.multiplyItems; ++t)
            MultiplyTaskTile(plan, stage, k, t / pass.bGroups, t % pass.bGroups, C, ldc, options);
        return;
    }
    const int groups = pass.aGroups + pass.bGroups;
    for (int b = 0; b < stage.phase.blocks; ++b)
        for (int g = pass.aGroups; g < groups; ++g) PackItem(plan, stage, b * groups + g, k, operands);
    for (int ti = 0; ti < pass.aGroups; ++ti) {
        for (int b = 0; b < stage.phase.blocks; ++b) PackItem(plan, stage, b * groups + ti, k, operands);
        for (int tj = 0; tj < pass.bGroups; ++tj) MultiplyTaskTile(plan, stage, k, ti, tj, C, ldc, options);
    }
}

void ZeroFill(double* C, long ldc, int m, int n)
{
    for (int i = 0; i < m; ++i) std::fill(C + Times(i, ldc), C + Times(i, ldc) + n, 0.0);
}

// The whole product as one ordered pipeline (matrix/parallel/OrderedPipeline.h):
// a stage is a phase of a pass, packed into one of the two panel sets;
// the tiles of a pass take its phases in ascending k. The next stage's
// packs are placed once every worker has a product of the current one.
class ProductTasks final : public parallel::OrderedPipeline::Tasks {
public:
    ProductTasks(const Plan& plan, const std::vector<Stage>& stages, int k, const GemmOperands& operands, double* C,
                 long ldc, const GemmOptions& options)
        : m_plan(plan), m_stages(stages), m_k(k), m_operands(operands), m_C(C), m_ldc(ldc), m_options(options)
    {
    }

    // Stage s uses panel set s % 2, as its `buffer` says.
    void Pack(long long stage, int piece, int /*slot*/) override
    {
        PackItem(m_plan, m_stages.data()[stage], piece, m_k, m_operands);
    }

    void Multiply(long long stage, int tile, int /*slot*/) override
    {
        const Stage& s = m_stages.data()[stage];
        MultiplyTaskTile(m_plan, s, m_k, tile / s.pass.bGroups, tile % s.pass.bGroups, m_C, m_ldc, m_options);
    }

private:
    const Plan& m_plan;
    const std::vector<Stage>& m_stages;
    const int m_k;
    const GemmOperands& m_operands;
    double* const m_C;
    const long m_ldc;
    const GemmOptions& m_options;
};

// The stages as the pipeline sees them: each pass's tiles are tiles of
// their own, taking the pass's phases in turn.
std::vector<parallel::OrderedPipeline::Stage> PipelineStages(const std::vector<Stage>& stages)
{
    std::vector<parallel::OrderedPipeline::Stage> out;
    int firstTile = 0;
    int round = 0;
    for (std::size_t s = 0; s < stages.size(); ++s) {
        if (s > 0 && !stages[s].continuesPass) {
            firstTile += stages[s - 1].multiplyItems;
            round = 0;
        }
        out.push_back({stages[s].packItems, stages[s].multiplyItems, firstTile, round++});
    }
    return out;
}

}  // namespace

std::size_t PhaseBytes()
{
    return std::clamp<std::size_t>(MachineCaches().l3 / 8 * 3, 1u << 20, 16u << 20);
}

int ProductTaskColStrips(int nr, int kc)
{
    const std::size_t stripBytes = static_cast<std::size_t>(nr) * kc * sizeof(double);
    return static_cast<int>(std::clamp<std::size_t>(MachineCaches().l2 / 2 / stripBytes, 1, 64));
}

void GemmAccumulate(int m, int n, int k, const GemmOperands& operands, double* C, long ldc, const GemmOptions& options)
{
    GemmAccumulateAlongside(m, n, k, operands, C, ldc, options, {});
}

void GemmAccumulateAlongside(int m, int n, int k, const GemmOperands& operands, double* C, long ldc,
                             const GemmOptions& options, const std::function<void()>& alongside)
{
    const bool empty = m <= 0 || n <= 0 || k <= 0;
    if (k <= 0 && m > 0 && n > 0 && options.startFromZero) ZeroFill(C, ldc, m, n);
    const int threads = options.parallel ? parallel::ThreadCount() : 1;
    if (empty || threads <= 1) {
        if (alongside) alongside();
        if (empty) return;
        const Plan plan = MakePlan(m, n, k, options, false);
        // One thread: each stage's panels, then its products. A product
        // asked for threads runs on the caller's own thread, between whose
        // stages it may be stopped; one taken alongside another is not.
        for (const Stage& stage : MakeStages(plan, m, n, k, operands, options)) {
            if (options.parallel) ThrowIfCancelled();
            OneThreadStage(plan, stage, k, operands, C, ldc, options);
        }
        return;
    }
    ThrowIfCancelled();
    const Plan plan = MakePlan(m, n, k, options, true);
    const std::vector<Stage> stages = MakeStages(plan, m, n, k, operands, options);
    int tiles = 0;
    for (const Stage& stage : stages) tiles = std::max(tiles, stage.multiplyItems);
    const int side = alongside ? 1 : 0;
    const int workers = std::max(1, std::min(threads, tiles + side));
    ProductTasks tasks(plan, stages, k, operands, C, ldc, options);
    parallel::OrderedPipeline pipeline(PipelineStages(stages), plan.buffers, std::max(1, workers - side));
    parallel::ParallelFor(static_cast<std::size_t>(workers), [&](std::size_t w) {
        if (w == 0 && side) alongside();
        pipeline.Work(tasks);
    });
    pipeline.ThrowIfStopped();
}

void PackRowMajorA(const double* A, long lda, double* dst, int i0, int rows, int p0, int kc, int mr)
{
    for (int s = 0; s * mr < rows; ++s) {
        double* strip = dst + Times(s, kc) * mr;
        const int valid = std::min(mr, rows - s * mr);
        const double* source[kMaxMR];
        for (int r = 0; r < mr; ++r) source[r] = A + Times(i0 + s * mr + std::min(r, valid - 1), lda) + p0;
        if (valid == mr) {
            // The rows read side by side, the strip written front to back.
            for (int p = 0; p < kc; ++p)
                for (int r = 0; r < mr; ++r) strip[p * mr + r] = source[r][p];
        } else {
            for (int p = 0; p < kc; ++p)
                for (int r = 0; r < mr; ++r) strip[p * mr + r] = r < valid ? source[r][p] : 0.0;
        }
    }
}

void PackColumnMajorA(const double* A, long lda, double* dst, int i0, int rows, int p0, int kc, int mr)
{
    for (int s = 0; s * mr < rows; ++s) {
        double* strip = dst + Times(s, kc) * mr;
        const int valid = std::min(mr, rows - s * mr);
        for (int p = 0; p < kc; ++p) {
            const double* source = A + Times(p0 + p, lda) + i0 + Times(s, mr);
            int r = 0;
            for (; r < valid; ++r) strip[p * mr + r] = source[r];
            for (; r < mr; ++r) strip[p * mr + r] = 0.0;
        }
    }
}

void PackRowMajorB(const double* B, long ldb, double* dst, int p0, int kc, int j0, int cols, int nr)
{
    const int full = cols / nr;
    for (int p = 0; p < kc; ++p) {
        // One row of B, front to back, into each strip's row p.
        const double* source = B + Times(p0 + p, ldb) + j0;
        for (int t = 0; t < full; ++t)
            std::memcpy(dst + (Times(t, kc) + p) * nr, source + Times(t, nr), sizeof(double) * nr);
        if (full * nr < cols) {
            double* out = dst + (Times(full, kc) + p) * nr;
            const int width = cols - full * nr;
            int j = 0;
            for (; j < width; ++j) out[j] = source[full * nr + j];
            for (; j < nr; ++j) out[j] = 0.0;
        }
    }
}

void MultiplyRowMajor(const double* A, const double* B, double* C, int m, int n, int k, bool parallel)
{
    GemmOperands operands{
        [A, k](double* dst, int i0, int rows, int p0, int kc, int mr) {
            PackRowMajorA(A, k, dst, i0, rows, p0, kc, mr);
        },
        [B, n](double* dst, int p0, int kc, int j0, int cols, int nr) {
            PackRowMajorB(B, n, dst, p0, kc, j0, cols, nr);
        },
        {},
    };
    GemmOptions options;
    options.parallel = parallel;
    options.startFromZero = true;
    options.kernels = &ActiveKernels();
    options.kc = kProductDepth;
    options.taskColStrips = ProductTaskColStrips(options.kernels->nr, options.kc);
    if (m >= kLargeProductFrom && n >= kLargeProductFrom) options.taskRowStrips = kLargeTaskRowStrips;
    GemmAccumulate(m, n, k, operands, C, n, options);
}

}  // namespace kernels
