#include "matrix/kernels/InOrderFold.h"

#include "matrix/kernels/SpinWait.h"

#include <emmintrin.h>

namespace kernels {

InOrderFold::InOrderFold(long long chunks, int slots, FoldFn fold, void* context)
    : m_chunks(chunks), m_slots(slots), m_fold(fold), m_context(context), m_ready(new Mark[slots])
{
}

bool InOrderFold::Ready(long long chunk) const
{
    return chunk < m_chunks && m_ready[chunk % m_slots].chunk.load() == chunk;
}

int InOrderFold::AcquireSlot(long long chunk)
{
    // The chunk that used the slot before has been published or soon will
    // be, and whoever publishes folds or leaves it to the folding thread.
    WaitUntil(m_folded, [&](long long folded) { return folded > chunk - m_slots; });
    return static_cast<int>(chunk % m_slots);
}

void InOrderFold::Publish(long long chunk)
{
    m_ready[chunk % m_slots].chunk.store(chunk);
    TryFold();
}

void InOrderFold::TryFold()
{
    // Sequentially consistent throughout: a chunk published while the
    // folder lets go is either seen by the folder's last look or finds the
    // flag free itself, so none is left behind.
    for (;;) {
        if (m_folding.exchange(true)) return;
        long long next = m_folded.load(std::memory_order_relaxed);
        while (Ready(next)) {
            m_fold(m_context, next, static_cast<int>(next % m_slots));
            m_folded.store(++next, std::memory_order_release);
            Announce(m_folded);
        }
        m_folding.store(false);
        if (!Ready(next)) return;
    }
}

void FoldRows(double* sums, const double* rows, long ld, const double* y, int count, int width)
{
    // Four observations per pass over the sums, each sum still taking its
    // terms one after another in observation order.
    int j = 0;
    for (; j + 4 <= count; j += 4) {
        const __m128d y0 = _mm_set1_pd(y[j]), y1 = _mm_set1_pd(y[j + 1]);
        const __m128d y2 = _mm_set1_pd(y[j + 2]), y3 = _mm_set1_pd(y[j + 3]);
        const double* r0 = rows + j * ld;
        const double* r1 = r0 + ld;
        const double* r2 = r1 + ld;
        const double* r3 = r2 + ld;
        for (int r = 0; r < width; r += 2) {
            __m128d s = _mm_loadu_pd(sums + r);
            s = _mm_add_pd(s, _mm_mul_pd(_mm_loadu_pd(r0 + r), y0));
            s = _mm_add_pd(s, _mm_mul_pd(_mm_loadu_pd(r1 + r), y1));
            s = _mm_add_pd(s, _mm_mul_pd(_mm_loadu_pd(r2 + r), y2));
            s = _mm_add_pd(s, _mm_mul_pd(_mm_loadu_pd(r3 + r), y3));
            _mm_storeu_pd(sums + r, s);
        }
    }
    for (; j < count; ++j) {
        const __m128d yj = _mm_set1_pd(y[j]);
        const double* row = rows + j * ld;
        for (int r = 0; r < width; r += 2)
            _mm_storeu_pd(sums + r, _mm_add_pd(_mm_loadu_pd(sums + r), _mm_mul_pd(_mm_loadu_pd(row + r), yj)));
    }
}

}  // namespace kernels
