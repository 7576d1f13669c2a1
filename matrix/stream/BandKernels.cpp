#include "matrix/stream/BandKernels.h"

#include "matrix/kernels/AlignedBuffer.h"
#include "matrix/kernels/DesignPacking.h"
#include "matrix/kernels/KernelSet.h"
#include "matrix/kernels/NormalEquations.h"
#include "matrix/parallel/SpinWait.h"
#include "matrix/parallel/ThreadPool.h"

#include "base/Index.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <memory>
#include <vector>

namespace stream {

namespace {

// Strips of the active kernel set's nr columns.
int Strips(int columns, int nr)
{
    return (columns + nr - 1) / nr;
}

// Threads worth starting for work of unit a thread at the least, at most limit.
int WorkersFor(long double work, long double unit, std::size_t limit)
{
    const long double wanted = std::max<long double>(1, work / unit);
    const auto most = static_cast<long double>(std::min<std::size_t>(limit, parallel::ThreadCount()));
    return static_cast<int>(std::clamp<long double>(wanted, 1, std::max<long double>(1, most)));
}

// Adds of the fold that pay for one more thread: a pass over memory.
constexpr long double kMinFoldPerThread = 1 << 18;

// A thread's epochs done in a band: kNotStarted until it starts, kFinished once it is done.
constexpr long long kNotStarted = LLONG_MAX - 1, kFinished = LLONG_MAX;
struct alignas(64) Progress {
    std::atomic<long long> done{kNotStarted};
};
constexpr long long kLead = 2;  // epochs a band's thread may run ahead of the slowest

// One call of the Gram's register tile: N's rows row .. row+gramRows-1
// against the nr columns of strip t, on the diagonal only the columns up
// to the last row (the kernel set's gramLeading, as the Gram in memory).
struct GramCall {
    int row;
    int t;
    kernels::GramKernelFn kernel;
};

}  // namespace

std::vector<int> BandBounds(int strips, int bands, bool triangle)
{
    bands = std::clamp(bands, 1, std::max(strips, 1));
    std::vector<int> bounds(static_cast<std::size_t>(bands) + 1, strips);
    bounds[0] = 0;
    for (int b = 1; b < bands; ++b) {
        // Rows up to strip s of the triangle cost about s^2.
        const double share = static_cast<double>(b) / bands;
        const double at = triangle ? strips * std::sqrt(share) : strips * share;
        bounds.data()[b] =
            std::clamp(static_cast<int>(std::lround(at)), bounds.data()[b - 1] + 1, strips - (bands - b));
    }
    return bounds;
}

void AccumulateGramBand(const PackedShare& X, int s0, int s1, double* sums)
{
    const kernels::KernelSet& set = X.Kernels();
    const int nr = set.nr, height = set.gramRows, n = X.Columns();
    const long ld = X.Stride();
    // The band's register tiles, row by row, each up to the diagonal; rows
    // past A's last column (the last strip's padding) are left alone.
    std::vector<GramCall> calls;
    for (int u = s0; u < std::min(s1, X.Strips()); ++u)
        for (int row = u * nr; row < (u + 1) * nr && row <= n; row += height)
            for (int t = 0; t <= (row + height - 1) / nr; ++t)
                calls.push_back(
                    {row, t,
                     t == u ? set.gramLeading[(row - u * nr + height + set.lanes - 1) / set.lanes - 1] : set.gram});
    const long long m = X.Rows();
    if (calls.empty() || m == 0) return;
    const int workers = WorkersFor(static_cast<long double>(calls.size()) * height * nr * static_cast<long double>(m),
                                   kernels::kMinWorkPerThread, calls.size());
    // The threads read the same strips of each epoch: kept within kLead
    // epochs of one another, they find them in the shared cache, and the
    // band reads its strips from memory about once, not once a thread.
    // Only threads that have started are waited for, so threads run one
    // after another (a pool short of threads) never wait for each other.
    const std::unique_ptr<Progress[]> progress(new Progress[static_cast<std::size_t>(workers)]);
    parallel::ParallelFor(
        static_cast<std::size_t>(workers),
        [&](std::size_t w) {
            // An equal run of the calls for each thread, the same for the whole share.
            const std::size_t c0 = calls.size() * w / workers, c1 = calls.size() * (w + 1) / workers;
            // The strips its calls read: those of the next kGramDepth observations
            // are asked into the cache, spread over the calls of the current ones.
            std::vector<int> strips;
            for (std::size_t c = c0; c < c1; ++c) {
                strips.push_back(calls[c].row / nr);
                strips.push_back(calls[c].t);
            }
            std::sort(strips.begin(), strips.end());
            strips.erase(std::unique(strips.begin(), strips.end()), strips.end());
            const long stripBytes = static_cast<long>(kernels::kGramDepth) * nr * static_cast<long>(sizeof(double));
            const long perCall =
                (static_cast<long>(strips.size()) * stripBytes / static_cast<long>(c1 - c0) + 63) / 64 * 64;
            progress[w].done.store(0, std::memory_order_release);
            for (long long e = 0; e < X.Epochs(); ++e) {
                if (workers > 1)
                    parallel::SpinUntil([&] {
                        for (int o = 0; o < workers; ++o)
                            if (progress[o].done.load(std::memory_order_acquire) < e - kLead) return false;
                        return true;
                    });
                const double* panel = X.Epoch(e);
                const int count = static_cast<int>(std::min<long long>(kShareEpoch, m - e * kShareEpoch));
                for (int p0 = 0; p0 < count; p0 += kernels::kGramDepth) {
                    const int kc = std::min(kernels::kGramDepth, count - p0);
                    // The next observations: later in this epoch, or the next epoch's first.
                    const bool inEpoch = p0 + kernels::kGramDepth < count;
                    const double* next = inEpoch              ? panel + Times(p0 + kernels::kGramDepth, nr)
                                         : e + 1 < X.Epochs() ? X.Epoch(e + 1)
                                                              : nullptr;
                    std::size_t strip = 0;
                    long offset = 0;
                    for (std::size_t c = c0; c < c1; ++c) {
                        for (long ahead = 0; next != nullptr && strip < strips.size() && ahead < perCall; ahead += 64) {
                            __builtin_prefetch(
                                reinterpret_cast<const char*>(next + Times(strips[strip], kShareEpoch) * nr) + offset,
                                0, 2);
                            offset += 64;
                            if (offset >= stripBytes) {
                                offset = 0;
                                ++strip;
                            }
                        }
                        const GramCall call = calls[c];
                        const int u = call.row / nr;
                        const double* a = panel + (Times(u, kShareEpoch) + p0) * nr + (call.row - u * nr);
                        const double* b = panel + (Times(call.t, kShareEpoch) + p0) * nr;
                        call.kernel(kc, a, b, sums + Times(call.row, ld) + Times(call.t, nr), ld);
                    }
                }
                progress[w].done.store(e + 1, std::memory_order_release);
            }
            progress[w].done.store(kFinished, std::memory_order_release);
        },
        workers);
}

long ProductsStride(int n)
{
    const int nr = kernels::ActiveKernels().nr;
    return Times(Strips(n + 1, nr), nr);
}

void ProjectionProducts(const double* Ninv, PackedShare& X, const double* Y, long ldy)
{
    const kernels::KernelSet& set = X.Kernels();  // the share's, for the whole pass
    const int MR = set.mr, NR = set.nr;
    const int columns = X.Columns() + 1;
    const int stripsB = X.Strips();
    const long ld = X.Stride();
    const long long m = X.Rows();
    const kernels::MicroKernelFn kernel = set.multiply;
    kernels::AlignedBuffer inverse(static_cast<std::size_t>(ld) * columns);
    kernels::PackRowsAsStrips(Ninv, columns, NR, inverse.data());
    const std::size_t packedSize = static_cast<std::size_t>(kShareEpoch) * columns;
    parallel::ParallelFor(static_cast<std::size_t>(X.Epochs()), [&](std::size_t e) {
        thread_local std::unique_ptr<kernels::AlignedBuffer> scratch;
        if (!scratch || scratch->size() < packedSize) {
            scratch.reset();
            scratch = std::make_unique<kernels::AlignedBuffer>(packedSize);
        }
        double* packed = scratch->data();
        double* panel = X.Epoch(static_cast<long long>(e));
        const long long i0 = static_cast<long long>(e) * kShareEpoch;
        const int count = static_cast<int>(std::min<long long>(kShareEpoch, m - i0));
        // The whole epoch as strips of MR observations across all columns
        // first (the zeros past the share's end included): then its room is
        // free for its products.
        const int obsStrips = (count + MR - 1) / MR;
        for (int s = 0; s < obsStrips; ++s)
            for (int t = 0; t < stripsB; ++t) {
                const double* source = panel + (Times(t, kShareEpoch) + Times(s, MR)) * NR;
                double* strip = packed + (Times(s, columns) + Times(t, NR)) * MR;
                const int width = std::min(NR, columns - t * NR);
                for (int j = 0; j < width; ++j)
                    for (int r = 0; r < MR; ++r) strip[Times(j, MR) + r] = source[Times(r, NR) + j];
            }
        // Chunk by chunk, each formed, multiplied by its y and left in place.
        for (int c0 = 0; c0 < count; c0 += kernels::kProjectionChunk) {
            const int chunk = std::min(kernels::kProjectionChunk, count - c0);
            const int strips = (chunk + MR - 1) / MR;
            const double* a0 = packed + Times(c0 / MR, columns) * MR;
            double* rows = panel + Times(c0, ld);
            for (int p0 = 0; p0 < columns; p0 += kernels::kProjectionDepth) {
                const int kc = std::min(kernels::kProjectionDepth, columns - p0);
                for (int t = 0; t < stripsB; ++t) {
                    const double* b = inverse.data() + (Times(t, columns) + p0) * NR;
                    for (int s = 0; s < strips; ++s)
                        kernel(kc, a0 + (Times(s, columns) + p0) * MR, b, rows + Times(s, MR) * ld + Times(t, NR), ld,
                               p0 > 0);
                }
            }
            double y[kernels::kProjectionChunk];
            for (int j = 0; j < chunk; ++j) y[j] = Y[(i0 + c0 + j) * ldy];
            set.scaleRows(rows, ld, y, chunk, static_cast<int>(ld));
        }
    });
}

void FoldProducts(double* sums, const double* q, long long m, long ld, int r0, int r1)
{
    // Lanes of whole lines of each row of q, shared out among the threads.
    constexpr int kLane = 8;
    const int lanes = (r1 - r0 + kLane - 1) / kLane;
    if (m <= 0 || lanes <= 0) return;
    // Adds are cheaper than a multiply-add's share of a kernel: a smaller unit.
    const int workers =
        WorkersFor(static_cast<long double>(m) * (r1 - r0), kMinFoldPerThread, static_cast<std::size_t>(lanes));
    const kernels::AddRowsFn addRows = kernels::ActiveKernels().addRows;
    parallel::ParallelFor(
        static_cast<std::size_t>(workers),
        [&](std::size_t w) {
            const int a = r0 + static_cast<int>(lanes * static_cast<long>(w) / workers) * kLane;
            const int b = std::min(r1, r0 + static_cast<int>(lanes * static_cast<long>(w + 1) / workers) * kLane);
            constexpr long long kPiece = 1 << 20;  // rows per call, within an int
            for (long long i0 = 0; i0 < m; i0 += kPiece)
                addRows(sums + a, q + i0 * ld + a, ld, static_cast<int>(std::min(kPiece, m - i0)), b - a);
        },
        workers);
}

}  // namespace stream
