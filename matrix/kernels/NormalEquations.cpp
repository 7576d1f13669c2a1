#include "matrix/kernels/NormalEquations.h"

#include "matrix/kernels/AlignedBuffer.h"
#include "matrix/kernels/DesignPacking.h"
#include "matrix/kernels/Index.h"
#include "matrix/parallel/InOrderFold.h"
#include "matrix/parallel/JobStop.h"
#include "matrix/parallel/OrderedPipeline.h"
#include "matrix/parallel/SpinWait.h"
#include "matrix/parallel/ThreadPool.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

namespace kernels {

namespace {

// Threads worth starting for work multiply-adds, at most threads.
int WorkersFor(long long work, int threads)
{
    const long long wanted = std::max(1LL, work / kMinWorkPerThread);
    return static_cast<int>(std::clamp<long long>(wanted, 1, std::max(1, threads)));
}

// Runs body(w) for w = 0 .. workers-1, on the calling thread alone when
// there is one.
void RunWorkers(int workers, const std::function<void(std::size_t)>& body)
{
    if (workers <= 1) {
        body(0);
    } else {
        parallel::ParallelFor(static_cast<std::size_t>(workers), body);
    }
}

// ---------------------------------------------------------------- Gram

// A tile of N: strips u0 .. u1-1 of nr rows against strips t0 .. t1-1 of
// nr columns. The tiles are square and aligned, so tile (U, T) reaches
// into the lower triangle exactly when T <= U.
struct Tile {
    int u0, u1;
    int t0, t1;
};

std::vector<Tile> LowerTiles(int strips, int side)
{
    std::vector<Tile> tiles;
    for (int u0 = 0; u0 < strips; u0 += side)
        for (int t0 = 0; t0 <= u0; t0 += side)
            tiles.push_back({u0, std::min(strips, u0 + side), t0, std::min(strips, t0 + side)});
    return tiles;
}

// The tiles' parts in the rows of strips s0 .. s1-1.
std::vector<Tile> BandTiles(const std::vector<Tile>& tiles, int s0, int s1)
{
    std::vector<Tile> band;
    for (Tile tile : tiles) {
        tile.u0 = std::max(tile.u0, s0);
        tile.u1 = std::min(tile.u1, s1);
        if (tile.u0 < tile.u1) band.push_back(tile);
    }
    return band;
}

// Tile sides in strips, from the largest down.
constexpr int kTileSides[] = {12, 6, 3, 2, 1};

// Observations per epoch: about kGramEpochBytes packed, never more than
// the problem needs.
int EpochFor(int m, int strips, int nr)
{
    const long rowBytes = static_cast<long>(strips) * nr * static_cast<long>(sizeof(double));
    const long byBytes = kGramEpochBytes / rowBytes / kGramDepth * kGramDepth;
    const long byProblem = static_cast<long>(CeilDiv(std::max(m, 1), kGramDepth)) * kGramDepth;
    return static_cast<int>(std::clamp<long>(std::min(byBytes, byProblem), kGramDepth, kGramMaxEpoch));
}

// One Gram: epochs of design columns packed into shared slots, tiles of
// N's lower triangle taking them in, in the order OrderedPipeline keeps
// (a stage: one epoch).
class GramJob final : public parallel::OrderedPipeline::Tasks {
public:
    GramJob(const double* X, int m, int n, const GramPlan& plan, double* sums, long ldSums, int s0, int s1)
        : m_X(X), m_m(m), m_n(n), m_plan(plan), m_nr(plan.kernels->nr), m_rows(plan.kernels->gramRows),
          m_strips(CeilDiv(n + 1, m_nr)), m_packStrips(s1),
          m_tiles(BandTiles(LowerTiles(m_strips, plan.tileSide), s0, s1)), m_slots(plan.slots),
          m_panels(static_cast<std::size_t>(m_slots) * plan.epoch * m_strips * m_nr), m_sums(sums), m_ldSums(ldSums),
          m_kernel(plan.kernels->gram),
          m_pipeline(parallel::OrderedPipeline::Chain(plan.epochs, plan.epoch / kGramPackRows,
                                                      static_cast<int>(m_tiles.size())),
                     m_slots, 0)
    {
    }

    void Work() { m_pipeline.Work(*this); }
    void ThrowIfStopped() const { m_pipeline.ThrowIfStopped(); }

    void Pack(long long epoch, int piece, int slot) override
    {
        const long long base = epoch * m_plan.epoch;
        const long long o0 = base + static_cast<long long>(piece) * kGramPackRows;
        const long long o1 = std::min<long long>(std::min<long long>(o0 + kGramPackRows, base + m_plan.epoch), m_m);
        if (o0 < o1)
            PackDesignRows(m_X, m_n, o0, o1, base, m_plan.epoch, Panel(slot), m_packStrips, m_nr, m_plan.workers > 1);
    }

    void Multiply(long long epoch, int tile, int slot) override
    {
        const int count = static_cast<int>(std::min<long long>(m_plan.epoch, m_m - epoch * m_plan.epoch));
        MultiplyTile(m_tiles.data()[tile], Panel(slot), count);
    }

private:
    double* Panel(int slot) { return m_panels.data() + Times(slot, m_plan.epoch) * m_strips * m_nr; }

    // The tile's sums take the epoch's observations in ascending order, a
    // kGramDepth at a time, the partial sums held in place in between.
    // Both operands come from the one panel: rows of N from a strip's
    // parts, columns from whole strips.
    void MultiplyTile(const Tile& tile, const double* panel, int count)
    {
        const long long depth = m_plan.epoch;
        // Loop over the epoch's observations, kGramDepth at a time.
        for (int p0 = 0; p0 < count; p0 = BlockEnd(p0, kGramDepth, count)) {
            const int kc = std::min(kGramDepth, count - p0);
            // Loop over the tile's rows, the register tile's rows at a time.
            for (int u = tile.u0; u < tile.u1; ++u) {
                for (int h = 0; h < m_nr; h += m_rows) {
                    const int row = u * m_nr + h;
                    const double* a = panel + (u * depth + p0) * m_nr + h;
                    double* sums = m_sums + Times(row, m_ldSums);
                    // Loop over its columns, nr at a time, up to the diagonal.
                    for (int t = tile.t0; t < tile.t1 && t * m_nr <= row + m_rows - 1; ++t)
                        m_kernel(kc, a, panel + (t * depth + p0) * m_nr, sums + Times(t, m_nr), m_ldSums);
                }
            }
        }
    }

    const double* m_X;
    const int m_m, m_n;
    const GramPlan m_plan;
    const int m_nr;          // the strip width of the kernel set
    const int m_rows;        // rows of its Gram tile
    const int m_strips;      // strips of nr design columns
    const int m_packStrips;  // those the tiles read: up to the band's last row
    const std::vector<Tile> m_tiles;
    const int m_slots;
    AlignedBuffer m_panels;
    double* const m_sums;
    const long m_ldSums;
    const GramKernelFn m_kernel;
    parallel::OrderedPipeline m_pipeline;
};

// ---------------------------------------------------------------- projection

// One projection: chunk q of P^T (its observations down, P's rows across)
// is formed in a slot of the ring and multiplied by its y there, in
// parallel; then its products are added to the sums in turn, in lanes of
// P's rows that are folded side by side.
class ProjectionJob {
public:
    ProjectionJob(const double* Ninv, const double* X, int m, int n, const double* Y, long ldy,
                  const ProjectionPlan& plan, const double* startSums)
        : m_X(X), m_m(m), m_n(n), m_Y(Y), m_ldy(ldy), m_plan(plan), m_mr(plan.kernels->mr), m_nr(plan.kernels->nr),
          m_columns(n + 1), m_stripsB(CeilDiv(n + 1, m_nr)), m_ld(static_cast<long>(m_stripsB) * m_nr),
          m_packedInverse(static_cast<std::size_t>(m_ld) * m_columns),
          m_packedChunks(static_cast<std::size_t>(plan.workers) * kProjectionChunk * m_columns),
          m_ring(static_cast<std::size_t>(plan.slots) * kProjectionChunk * m_ld),
          m_sums(static_cast<std::size_t>(m_ld)),
          m_fold(plan.chunks, plan.slots, plan.lanes, &ProjectionJob::FoldChunk, this), m_kernel(plan.kernels->multiply)
    {
        PackRowsAsStrips(Ninv, m_columns, m_nr, m_packedInverse.data());
        std::fill(m_sums.data(), m_sums.data() + m_ld, 0.0);
        std::copy(startSums, startSums + m_columns, m_sums.data());
    }

    void Work(std::size_t worker)
    {
        double* packed = m_packedChunks.data() + worker * kProjectionChunk * static_cast<std::size_t>(m_columns);
        while (!m_stop.Requested()) {
            const long long chunk = m_next.value.fetch_add(1, std::memory_order_relaxed);
            if (chunk >= m_plan.chunks) return;
            const int slot = m_fold.AcquireSlot(chunk);
            const long long i0 = chunk * kProjectionChunk;
            const int count = static_cast<int>(std::min<long long>(kProjectionChunk, m_m - i0));
            PackDesignObservations(m_X, m_n, i0, count, m_mr, packed);
            FormChunk(packed, CeilDiv(count, m_mr), Slot(slot));
            // The products P[r][i] * y(i), each rounded as the literal
            // product rounds it; only their sums must wait for their turn.
            double y[kProjectionChunk];
            for (int j = 0; j < count; ++j) y[j] = m_Y[(i0 + j) * m_ldy];
            m_plan.kernels->scaleRows(Slot(slot), m_ld, y, count, static_cast<int>(m_ld));
            m_fold.Publish(chunk, static_cast<int>(worker % static_cast<std::size_t>(m_plan.lanes)));
        }
    }

    // Every chunk has been folded by the time the workers return, unless
    // the job was stopped; sums short of a chunk are never given out.
    void Finish(double* result) const
    {
        m_stop.ThrowIfStopped();
        if (m_fold.Folded() != m_plan.chunks) throw std::logic_error("the projection left chunks unfolded");
        std::copy(m_sums.data(), m_sums.data() + m_columns, result);
    }

private:
    double* Slot(int slot) { return m_ring.data() + Times(slot, kProjectionChunk) * m_ld; }

    // P^T's rows for the chunk: slot[i][r] = sum over k ascending of
    // A(i, k) * Ninv[r][k], from +0.0.
    void FormChunk(const double* packed, int strips, double* slot)
    {
        // Loop over k, kProjectionDepth at a time; the sums stay in the slot.
        for (int p0 = 0; p0 < m_columns; p0 = BlockEnd(p0, kProjectionDepth, m_columns)) {
            const int kc = std::min(kProjectionDepth, m_columns - p0);
            const bool load = p0 > 0;
            // Loop over P's rows, nr at a time.
            for (int t = 0; t < m_stripsB; ++t) {
                const double* b = m_packedInverse.data() + (Times(t, m_columns) + p0) * m_nr;
                // Loop over the chunk's observations, mr at a time.
                for (int s = 0; s < strips; ++s) {
                    const double* a = packed + (Times(s, m_columns) + p0) * m_mr;
                    m_kernel(kc, a, b, slot + Times(s, m_mr) * m_ld + Times(t, m_nr), m_ld, load);
                }
            }
        }
    }

    // Lane `lane` covers P's rows in strips lane * strips / lanes onward.
    int LaneStart(int lane) const { return lane * m_stripsB / m_plan.lanes * m_nr; }

    static void FoldChunk(void* context, long long chunk, int slot, int lane)
    {
        auto* job = static_cast<ProjectionJob*>(context);
        const int count = static_cast<int>(std::min<long long>(kProjectionChunk, job->m_m - chunk * kProjectionChunk));
        const int r0 = job->LaneStart(lane);
        const int r1 = job->LaneStart(lane + 1);
        job->m_plan.kernels->addRows(job->m_sums.data() + r0, job->Slot(slot) + r0, job->m_ld, count, r1 - r0);
    }

    const double* m_X;
    const int m_m, m_n;
    const double* m_Y;
    const long m_ldy;
    const ProjectionPlan m_plan;
    const int m_mr, m_nr;  // the register tile of the kernel set
    const int m_columns;   // n + 1, the depth of every sum of P
    const int m_stripsB;
    const long m_ld;  // P's rows padded to whole strips
    AlignedBuffer m_packedInverse;
    AlignedBuffer m_packedChunks;  // one chunk of A^T per worker
    AlignedBuffer m_ring;
    AlignedBuffer m_sums;
    parallel::InOrderFold m_fold;
    const MicroKernelFn m_kernel;
    parallel::Counter m_next;
    parallel::JobStop m_stop;
};

}  // namespace

GramPlan PlanGram(int m, int n, int threads, const KernelSet& kernels)
{
    const int nr = kernels.nr;
    const int strips = CeilDiv(n + 1, nr);
    GramPlan plan{};
    plan.kernels = &kernels;
    plan.epoch = EpochFor(m, strips, nr);
    plan.epochs = CeilDiv(std::max(m, 1), plan.epoch);
    const long slotBytes = static_cast<long>(plan.epoch) * strips * nr * static_cast<long>(sizeof(double));
    plan.slots = static_cast<int>(std::clamp<long>(kGramRingBytes / slotBytes, kGramMinSlots, kGramMaxSlots));
    plan.slots = static_cast<int>(std::min<long long>(plan.slots, plan.epochs));
    const long long columns = n + 1;
    const int wanted = WorkersFor(static_cast<long long>(m) * columns * (columns + 1) / 2, threads);
    // The largest tiles that still give every thread a few.
    for (const int side : kTileSides) {
        plan.tileSide = side;
        plan.tiles = static_cast<int>(LowerTiles(strips, side).size());
        if (plan.tiles >= kTilesPerWorker * wanted) break;
    }
    plan.workers = std::min(wanted, plan.tiles);
    return plan;
}

ProjectionPlan PlanProjection(int m, int n, int threads, const KernelSet& kernels)
{
    const int nr = kernels.nr;
    ProjectionPlan plan{};
    plan.kernels = &kernels;
    plan.chunks = CeilDiv(std::max(m, 1), kProjectionChunk);
    const long long columns = n + 1;
    plan.workers = static_cast<int>(
        std::min<long long>(WorkersFor(static_cast<long long>(m) * columns * columns, threads), plan.chunks));
    // Room for each thread to run a few chunks ahead of the fold.
    const long slotBytes =
        static_cast<long>(kProjectionChunk) * CeilDiv(n + 1, nr) * nr * static_cast<long>(sizeof(double));
    const long bySize = kProjectionRingBytes / slotBytes;
    plan.slots = static_cast<int>(std::max<long>(bySize, 2L * plan.workers));
    plan.slots = static_cast<int>(std::min<long long>(plan.slots, plan.chunks));
    // Lanes of two strips at the least: each row of a chunk gives a lane
    // whole lines to read.
    plan.lanes = std::max(1, std::min({kProjectionMaxLanes, CeilDiv(n + 1, nr) / 2, plan.workers}));
    return plan;
}

long GramSumsStride(int n)
{
    const int nr = ActiveKernels().nr;
    return static_cast<long>(CeilDiv(n + 1, nr)) * nr;
}

void AccumulateDesignGramRows(const double* X, int m, int n, double* sums, int s0, int s1)
{
    if (m <= 0 || s0 >= s1) return;
    GramPlan plan = PlanGram(m, n, parallel::ThreadCount());
    const int strips = CeilDiv(n + 1, plan.kernels->nr);
    if (s0 > 0 || s1 < strips) {
        // A band has fewer tiles: smaller ones, so that every thread still gets a few.
        const int wanted = plan.workers;
        for (const int side : kTileSides) {
            plan.tileSide = side;
            plan.tiles = static_cast<int>(BandTiles(LowerTiles(strips, side), s0, s1).size());
            if (plan.tiles >= kTilesPerWorker * wanted) break;
        }
        plan.workers = std::min(wanted, plan.tiles);
    }
    GramJob job(X, m, n, plan, sums, GramSumsStride(n), s0, s1);
    RunWorkers(plan.workers, [&job](std::size_t) { job.Work(); });
    job.ThrowIfStopped();
}

void AccumulateDesignGram(const double* X, int m, int n, double* sums)
{
    AccumulateDesignGramRows(X, m, n, sums, 0, CeilDiv(n + 1, ActiveKernels().nr));
}

void DesignGram(const double* X, int m, int n, double* N)
{
    const int nn = n + 1;
    // The sums over whole register tiles, padded to full strips both ways.
    const long ld = GramSumsStride(n);
    AlignedBuffer sums(static_cast<std::size_t>(ld) * ld);
    std::memset(sums.data(), 0, sums.size() * sizeof(double));
    AccumulateDesignGram(X, m, n, sums.data());
    for (int a = 0; a < nn; ++a)
        for (int b = 0; b < nn; ++b) N[Times(a, nn) + b] = a >= b ? sums.data()[a * ld + b] : sums.data()[b * ld + a];
}

void AccumulateDesignProjection(const double* Ninv, const double* X, int m, int n, const double* Y, long ldy,
                                double* sums)
{
    if (m <= 0) return;
    const ProjectionPlan plan = PlanProjection(m, n, parallel::ThreadCount());
    ProjectionJob job(Ninv, X, m, n, Y, ldy, plan, sums);
    RunWorkers(plan.workers, [&job](std::size_t worker) { job.Work(worker); });
    job.Finish(sums);
}

void DesignProjection(const double* Ninv, const double* X, int m, int n, const double* Y, long ldy, double* result)
{
    std::fill(result, result + n + 1, 0.0);
    AccumulateDesignProjection(Ninv, X, m, n, Y, ldy, result);
}

}  // namespace kernels
