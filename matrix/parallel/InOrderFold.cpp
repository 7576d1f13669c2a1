#include "matrix/parallel/InOrderFold.h"

#include <algorithm>

namespace parallel {

InOrderFold::InOrderFold(long long chunks, int slots, int lanes, FoldFn fold, void* context)
    : m_chunks(chunks), m_slots(slots), m_lanes(lanes), m_fold(fold), m_context(context), m_ready(new Counter[slots]),
      m_lane(new Lane[lanes])
{
}

bool InOrderFold::Ready(long long chunk) const
{
    return chunk < m_chunks && m_ready[chunk % m_slots].value.load() == chunk + 1;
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
    m_ready[chunk % m_slots].value.store(chunk + 1);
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

}  // namespace parallel
