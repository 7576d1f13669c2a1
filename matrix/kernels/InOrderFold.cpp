#include "matrix/kernels/InOrderFold.h"

#include "matrix/kernels/SpinWait.h"

#include <emmintrin.h>

namespace kernels {

InOrderFold::InOrderFold(long long chunks, int slots, int lanes, FoldFn fold, void* context)
    : m_chunks(chunks), m_slots(slots), m_lanes(lanes), m_fold(fold), m_context(context), m_ready(new Mark[slots]),
      m_lane(new Lane[lanes])
{
}

bool InOrderFold::Ready(long long chunk) const
{
    return chunk < m_chunks && m_ready[chunk % m_slots].chunk.load() == chunk;
}

long long InOrderFold::Folded() const
{
    long long least = m_chunks;
    for (int lane = 0; lane < m_lanes; ++lane)
        least = std::min(least, m_lane[lane].folded.value.load(std::memory_order_acquire));
    return least;
}

int InOrderFold::AcquireSlot(long long chunk)
{
    // The chunk that used the slot before has been published or soon will
    // be, and whoever publishes folds or leaves it to a folding thread.
    for (int lane = 0; lane < m_lanes; ++lane)
        WaitUntil(m_lane[lane].folded, [&](long long folded) { return folded > chunk - m_slots; });
    return static_cast<int>(chunk % m_slots);
}

void InOrderFold::Publish(long long chunk, int firstLane)
{
    m_ready[chunk % m_slots].chunk.store(chunk);
    for (int k = 0; k < m_lanes; ++k) TryFold((firstLane + k) % m_lanes);
}

void InOrderFold::TryFold(int lane)
{
    // Sequentially consistent throughout: a chunk published while the
    // lane's folder lets go is either seen by the folder's last look or
    // finds the flag free itself, so none is left behind.
    Lane& state = m_lane[lane];
    for (;;) {
        if (state.folding.exchange(true)) return;
        const long long first = state.folded.value.load(std::memory_order_relaxed);
        long long next = first;
        while (Ready(next)) {
            m_fold(m_context, next, static_cast<int>(next % m_slots), lane);
            state.folded.value.store(++next, std::memory_order_release);
        }
        state.folding.store(false);
        // Threads asleep for a slot are woken once per run of chunks folded.
        if (next != first) Announce(state.folded);
        if (!Ready(next)) return;
    }
}

void ScaleRows(double* rows, long ld, const double* y, int count, int width)
{
    for (int j = 0; j < count; ++j) {
        const __m128d yj = _mm_set1_pd(y[j]);
        double* row = rows + j * ld;
        for (int r = 0; r < width; r += 2) _mm_storeu_pd(row + r, _mm_mul_pd(_mm_loadu_pd(row + r), yj));
    }
}

void AddRows(double* sums, const double* rows, long ld, int count, int width)
{
    // Four rows per pass over the sums, each sum still taking its terms one
    // after another in row order.
    int j = 0;
    for (; j + 4 <= count; j += 4) {
        const double* r0 = rows + j * ld;
        const double* r1 = r0 + ld;
        const double* r2 = r1 + ld;
        const double* r3 = r2 + ld;
        for (int r = 0; r < width; r += 2) {
            __m128d s = _mm_loadu_pd(sums + r);
            s = _mm_add_pd(s, _mm_loadu_pd(r0 + r));
            s = _mm_add_pd(s, _mm_loadu_pd(r1 + r));
            s = _mm_add_pd(s, _mm_loadu_pd(r2 + r));
            s = _mm_add_pd(s, _mm_loadu_pd(r3 + r));
            _mm_storeu_pd(sums + r, s);
        }
    }
    for (; j < count; ++j) {
        const double* row = rows + j * ld;
        for (int r = 0; r < width; r += 2)
            _mm_storeu_pd(sums + r, _mm_add_pd(_mm_loadu_pd(sums + r), _mm_loadu_pd(row + r)));
    }
}

}  // namespace kernels
