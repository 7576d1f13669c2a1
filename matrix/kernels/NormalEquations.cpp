#include "matrix/kernels/NormalEquations.h"

#include "matrix/kernels/AlignedBuffer.h"
#include "matrix/kernels/DesignPacking.h"
#include "matrix/kernels/Index.h"
#include "matrix/parallel/InOrderFold.h"
#include "matrix/parallel/JobStop.h"
#include "matrix/parallel/SpinWait.h"
#include "matrix/parallel/ThreadPool.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <thread>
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

// Rows of X asked into the cache a piece at a time, spread over the
// kernel calls of the block before them: `step` bytes a call.
struct Prefetch {
    const char* at;
    const char* end;
    long step;

    void Next()
    {
        const char* until = std::min(end, at + step);
        for (; at < until; at += 64) __builtin_prefetch(at, 0, 2);
    }
};

// Observations o0 .. o0+count-1 of X (n a row) over `calls` calls.
Prefetch PrefetchRows(const double* X, int n, long long o0, int count, long long calls)
{
    const char* begin = reinterpret_cast<const char*>(X + o0 * n);
    const long bytes = static_cast<long>(count) * n * static_cast<long>(sizeof(double));
    const long step = static_cast<long>(CeilDiv(bytes, std::max(1LL, calls)) + 63) / 64 * 64;
    return {begin, begin + bytes, step};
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

// Register-tile calls of a tile per epoch, as GramJob makes them: rows
// groups of gramRows up to A's last column, column strips up to the diagonal.
long long TileCalls(const Tile& tile, int n, int nr, int rows)
{
    long long calls = 0;
    for (int u = tile.u0; u < tile.u1; ++u)
        for (int row = u * nr; row < (u + 1) * nr && row <= n; row += rows)
            calls += std::max(0, std::min(tile.t1, (row + rows - 1) / nr + 1) - tile.t0);
    return calls;
}

// The largest tiles of strips s0 .. s1-1 for `wanted` threads. A tile takes
// the epochs one after another, so the largest tile's share of an epoch
// bounds how many threads can work at once: it is kept to a fraction of
// 1 / (kTilesPerWorker * wanted).
void ChooseTiles(GramPlan& plan, int n, int s0, int s1, int wanted)
{
    const int nr = plan.kernels->nr;
    const int strips = CeilDiv(n + 1, nr);
    for (const int side : kTileSides) {
        const std::vector<Tile> tiles = BandTiles(LowerTiles(strips, side), s0, s1);
        long long total = 0, largest = 0;
        for (const Tile& tile : tiles) {
            const long long calls = TileCalls(tile, n, nr, plan.kernels->gramRows);
            total += calls;
            largest = std::max(largest, calls);
        }
        plan.tileSide = side;
        plan.tiles = static_cast<int>(tiles.size());
        if (largest * kTilesPerWorker * wanted <= total) break;
    }
    plan.workers = std::min(wanted, plan.tiles);
}

// Observations per epoch: about kGramEpochBytes packed, kGramMinEpoch at
// the least, never more than the problem needs.
int EpochFor(int m, int strips, int nr)
{
    const long rowBytes = static_cast<long>(strips) * nr * static_cast<long>(sizeof(double));
    const long byBytes = std::max<long>(kGramMinEpoch, kGramEpochBytes / rowBytes / kGramDepth * kGramDepth);
    const long byProblem = static_cast<long>(CeilDiv(std::max(m, 1), kGramDepth)) * kGramDepth;
    return static_cast<int>(std::clamp<long>(std::min(byBytes, byProblem), kGramDepth, kGramMaxEpoch));
}

// One Gram as a wavefront: each thread takes the next epoch of
// observations, packs it into a panel of its own (which stays in its
// cache) and takes it through every tile of N's lower triangle, the tiles
// in one fixed order. A tile takes an epoch once it has taken the one
// before, so its sums take the epochs in ascending order; the oldest epoch
// always has a tile ready. A thread whose own next tile is not ready helps
// the oldest epoch after a short idle spell. Mostly only a tile's sums pass
// from thread to thread: every thread reads its rows of X once and the
// operands of its tiles from its own cache.
class GramJob {
public:
    GramJob(const double* X, int m, int n, const GramPlan& plan, double* sums, long ldSums, int s0, int s1)
        : m_X(X), m_m(m), m_n(n), m_plan(plan), m_nr(plan.kernels->nr), m_rows(plan.kernels->gramRows),
          m_packStrips(s1), m_tiles(BandTiles(LowerTiles(CeilDiv(n + 1, m_nr), plan.tileSide), s0, s1)),
          m_panels(static_cast<std::size_t>(plan.workers) * plan.epoch * s1 * m_nr), m_sums(sums), m_ldSums(ldSums),
          m_kernel(plan.kernels->gram), m_leading(plan.kernels->gramLeading), m_lanes(plan.kernels->lanes),
          m_progress(new parallel::Counter[m_tiles.size()]), m_owned(static_cast<std::size_t>(plan.workers))
    {
        for (const Tile& tile : m_tiles) m_calls += TileCalls(tile, n, m_nr, m_rows);
        for (std::size_t w = 0; w < m_owned.size(); ++w) {
            m_owned[w].panel = m_panels.data() + Times(static_cast<int>(w), plan.epoch) * s1 * m_nr;
            // Nothing to take, and the panel free.
            m_owned[w].state.value.store(Tiles(), std::memory_order_relaxed);
            m_owned[w].done.value.store(Tiles(), std::memory_order_relaxed);
        }
    }

    // Every thread of the job, each with a worker number of its own.
    void Work(std::size_t worker)
    {
        Owned& own = m_owned[worker];
        // The next epoch is taken as soon as this one is packed, so that its
        // rows of X come into the cache while this one is multiplied.
        long long epoch = Take();
        while (epoch < m_plan.epochs) {
            // The panel is free once every tile has taken the epoch before.
            Spin(
                own, [&] { return own.done.value.load(std::memory_order_acquire) == Tiles(); }, nullptr, 0);
            const long long base = epoch * m_plan.epoch;
            const int count = Count(epoch);
            PackDesignRows(m_X, m_n, base, base + count, base, m_plan.epoch, own.panel, m_packStrips, m_nr, false);
            const long long next = Take();
            Prefetch ahead = PrefetchOf(next, count);
            own.done.value.store(0, std::memory_order_relaxed);
            own.state.value.store(State(epoch, 0), std::memory_order_release);
            // Its own epoch's tiles first, as they become ready; in between,
            // those of the oldest epoch that has one ready.
            Spin(
                own, [&] { return (own.state.value.load(std::memory_order_acquire) & kTileMask) == Tiles(); }, &ahead,
                kHelpPatience);
            epoch = next;
        }
        Spin(
            own, [&] { return own.done.value.load(std::memory_order_acquire) == Tiles(); }, nullptr, 0);
    }

    void ThrowIfStopped() const { m_stop.ThrowIfStopped(); }

private:
    // An epoch's state as one word, its number above and its next tile
    // below, so that a thread takes a tile of the epoch it saw or none.
    static constexpr int kTileBits = 32;
    static constexpr int kHelpPatience = 1 << 9;  // idle spins, about a small tile's time
    static constexpr long long kTileMask = (1LL << kTileBits) - 1;
    static long long State(long long epoch, long long tile) { return (epoch << kTileBits) | tile; }
    long long Tiles() const { return static_cast<long long>(m_tiles.size()); }

    // A thread's epoch: its panel, the next of its tiles to take and how
    // many of them are done (by any thread).
    struct Owned {
        double* panel = nullptr;
        parallel::Counter state;
        parallel::Counter done;
    };

    // Runs ready tiles until finished() holds: those of the thread's own
    // epoch first (their panel is in its cache); another epoch's, the
    // oldest with one ready, only after `patience` idle spins, since its
    // panel is read from another core and the owner's next pack must take
    // its lines back.
    template <class Finished>
    void Spin(Owned& own, Finished finished, Prefetch* ahead, int patience)
    {
        Prefetch none{nullptr, nullptr, 0};
        Prefetch& prefetch = ahead != nullptr ? *ahead : none;
        for (int idle = 0; !finished();) {
            if (RunReady(own, prefetch) || (idle >= patience && RunOldestReady(prefetch))) {
                idle = 0;
            } else if (++idle < (1 << 12)) {
                parallel::PauseProcessor();
            } else if (idle < (1 << 13)) {
                std::this_thread::yield();
            } else {
                // Long idle: more threads than processors; let the others run.
                std::this_thread::sleep_for(std::chrono::microseconds(20));
            }
        }
    }

    // The tile of `state` if it is ready: a tile is ready for epoch e once
    // it has taken epoch e - 1.
    bool Ready(long long state) const
    {
        const long long tile = state & kTileMask;
        return tile < Tiles() && m_progress[tile].value.load(std::memory_order_acquire) == (state >> kTileBits);
    }

    // Takes the ready tile of `owned` and runs it; false if it had none
    // ready or another thread took it first.
    bool RunReady(Owned& owned, Prefetch& ahead)
    {
        long long state = owned.state.value.load(std::memory_order_acquire);
        if (!Ready(state) || !owned.state.value.compare_exchange_strong(state, state + 1, std::memory_order_acq_rel))
            return false;
        const long long epoch = state >> kTileBits;
        const long long tile = state & kTileMask;
        MultiplyTile(m_tiles[tile], owned.panel, Count(epoch), ahead);
        m_progress[tile].value.store(epoch + 1, std::memory_order_release);
        owned.done.value.fetch_add(1, std::memory_order_acq_rel);
        return true;
    }

    // Runs the ready tile of the oldest epoch that has one; false if none.
    bool RunOldestReady(Prefetch& ahead)
    {
        Owned* oldest = nullptr;
        long long oldestEpoch = 0;
        for (Owned& owned : m_owned) {
            const long long state = owned.state.value.load(std::memory_order_acquire);
            if (Ready(state) && (oldest == nullptr || (state >> kTileBits) < oldestEpoch)) {
                oldest = &owned;
                oldestEpoch = state >> kTileBits;
            }
        }
        return oldest != nullptr && RunReady(*oldest, ahead);
    }

    // The next epoch, or epochs once there is none or the job stops.
    long long Take()
    {
        if (m_stop.Requested()) return m_plan.epochs;
        return std::min(m_next.value.fetch_add(1, std::memory_order_relaxed), m_plan.epochs);
    }

    int Count(long long epoch) const
    {
        return static_cast<int>(std::min<long long>(m_plan.epoch, m_m - epoch * m_plan.epoch));
    }

    // For the epoch `next`, over the calls of an epoch of `count` observations.
    Prefetch PrefetchOf(long long next, int count) const
    {
        if (next >= m_plan.epochs) return {nullptr, nullptr, 0};
        return PrefetchRows(m_X, m_n, next * m_plan.epoch, Count(next), m_calls * CeilDiv(count, kGramDepth));
    }

    // The tile's sums take the epoch's observations in ascending order, a
    // kGramDepth at a time, the partial sums held in place in between.
    // Both operands come from the one panel: rows of N from a strip's
    // parts, columns from whole strips. Rows past A's last column (the
    // last strip's padding) are left alone: nothing reads them.
    void MultiplyTile(const Tile& tile, const double* panel, int count, Prefetch& ahead)
    {
        const long long depth = m_plan.epoch;
        // Loop over the tile's rows, the register tile's rows at a time.
        for (int u = tile.u0; u < tile.u1; ++u) {
            for (int h = 0; h < m_nr && u * m_nr + h <= m_n; h += m_rows) {
                const int row = u * m_nr + h;
                const double* a = panel + u * depth * m_nr + h;
                double* sums = m_sums + Times(row, m_ldSums);
                // Loop over its columns, nr at a time, up to the diagonal;
                // on it, only the vectors of columns up to the last row.
                for (int t = tile.t0; t < tile.t1 && t * m_nr <= row + m_rows - 1; ++t) {
                    const double* b = panel + t * depth * m_nr;
                    const GramKernelFn kernel = t == u ? m_leading[CeilDiv(h + m_rows, m_lanes) - 1] : m_kernel;
                    // Loop over the epoch's observations, kGramDepth at a time.
                    for (int p0 = 0; p0 < count; p0 = BlockEnd(p0, kGramDepth, count)) {
                        ahead.Next();
                        kernel(std::min(kGramDepth, count - p0), a + Times(p0, m_nr), b + Times(p0, m_nr),
                               sums + Times(t, m_nr), m_ldSums);
                    }
                }
            }
        }
    }

    const double* m_X;
    const int m_m, m_n;
    const GramPlan m_plan;
    const int m_nr;          // the strip width of the kernel set
    const int m_rows;        // rows of its Gram tile
    const int m_packStrips;  // the strips the tiles read: up to the band's last row
    const std::vector<Tile> m_tiles;
    AlignedBuffer m_panels;  // one epoch's panel per thread
    double* const m_sums;
    const long m_ldSums;
    const GramKernelFn m_kernel;
    const GramKernelFn* const m_leading;  // the kernel's tiles on the diagonal
    const int m_lanes;
    std::unique_ptr<parallel::Counter[]> m_progress;  // epochs each tile has taken
    std::vector<Owned> m_owned;                       // each thread's epoch
    long long m_calls = 0;                            // register-tile calls per kGramDepth of an epoch
    parallel::Counter m_next;
    parallel::JobStop m_stop;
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
          m_fold(plan.chunks, plan.slots, plan.lanes, &ProjectionJob::FoldChunk, this),
          m_kernel(plan.kernels->multiply), m_scaled(plan.kernels->multiplyScaled)
    {
        PackRowsAsStrips(Ninv, m_columns, m_nr, m_packedInverse.data());
        std::fill(m_sums.data(), m_sums.data() + m_ld, 0.0);
        std::copy(startSums, startSums + m_columns, m_sums.data());
    }

    void Work(std::size_t worker)
    {
        double* packed = m_packedChunks.data() + worker * kProjectionChunk * static_cast<std::size_t>(m_columns);
        // The next chunk is taken once this one is packed, so that its rows
        // of X come into the cache while this one is formed.
        long long chunk = Take();
        while (chunk < m_plan.chunks) {
            const int slot = m_fold.AcquireSlot(chunk);
            const long long i0 = chunk * kProjectionChunk;
            const int count = Count(chunk);
            PackDesignObservations(m_X, m_n, i0, count, m_mr, packed);
            const long long next = Take();
            const int strips = CeilDiv(count, m_mr);
            Prefetch ahead =
                next < m_plan.chunks
                    ? PrefetchRows(m_X, m_n, next * kProjectionChunk, Count(next),
                                   static_cast<long long>(m_stripsB) * strips * CeilDiv(m_columns, kProjectionDepth))
                    : Prefetch{nullptr, nullptr, 0};
            // The products P[r][i] * y(i), each rounded as the literal
            // product rounds it, formed as each element of P is finished;
            // only their sums must wait for their turn.
            double y[kProjectionChunk];
            for (int j = 0; j < count; ++j) y[j] = m_Y[(i0 + j) * m_ldy];
            std::fill(y + count, y + Times(strips, m_mr), 0.0);
            FormChunk(packed, strips, y, Slot(slot), ahead);
            m_fold.Publish(chunk, static_cast<int>(worker % static_cast<std::size_t>(m_plan.lanes)));
            chunk = next;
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

    // The next chunk, or chunks once there is none or the job stops; a
    // chunk once taken is always finished.
    long long Take()
    {
        if (m_stop.Requested()) return m_plan.chunks;
        return std::min(m_next.value.fetch_add(1, std::memory_order_relaxed), m_plan.chunks);
    }

    int Count(long long chunk) const
    {
        return static_cast<int>(std::min<long long>(kProjectionChunk, m_m - chunk * kProjectionChunk));
    }

    // P^T's rows for the chunk times y: slot[i][r] = (sum over k ascending
    // of A(i, k) * Ninv[r][k], from +0.0) * y[i].
    void FormChunk(const double* packed, int strips, const double* y, double* slot, Prefetch& ahead)
    {
        // Loop over k, kProjectionDepth at a time; the sums stay in the slot.
        for (int p0 = 0; p0 < m_columns; p0 = BlockEnd(p0, kProjectionDepth, m_columns)) {
            const int kc = std::min(kProjectionDepth, m_columns - p0);
            const bool load = p0 > 0;
            const bool last = p0 + kc == m_columns;
            // Loop over P's rows, nr at a time.
            for (int t = 0; t < m_stripsB; ++t) {
                const double* b = m_packedInverse.data() + (Times(t, m_columns) + p0) * m_nr;
                // Loop over the chunk's observations, mr at a time.
                for (int s = 0; s < strips; ++s) {
                    const double* a = packed + (Times(s, m_columns) + p0) * m_mr;
                    ahead.Next();
                    double* c = slot + Times(s, m_mr) * m_ld + Times(t, m_nr);
                    if (last) {
                        m_scaled(kc, a, b, c, m_ld, load, y + Times(s, m_mr));
                    } else {
                        m_kernel(kc, a, b, c, m_ld, load);
                    }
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
    const ScaledKernelFn m_scaled;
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
    const long long columns = n + 1;
    const int wanted = WorkersFor(static_cast<long long>(m) * columns * (columns + 1) / 2, threads);
    ChooseTiles(plan, n, 0, strips, wanted);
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
    // A band has fewer tiles: smaller ones, so that every thread still gets a few.
    if (s0 > 0 || s1 < strips) ChooseTiles(plan, n, s0, s1, plan.workers);
    GramJob job(X, m, n, plan, sums, GramSumsStride(n), s0, s1);
    RunWorkers(plan.workers, [&job](std::size_t worker) { job.Work(worker); });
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
