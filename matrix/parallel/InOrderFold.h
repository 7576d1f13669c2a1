#pragma once
// Chunks computed in any order, folded strictly in their own order, with
// no thread waiting for the fold: a ring of slots, each published when its
// chunk is ready; whichever thread finds the oldest unfolded chunk ready
// folds it and every ready one after it. The fold is split into lanes
// that do not depend on one another (for sums, disjoint sets of them):
// each lane takes the chunks in order, one folding thread per lane at a
// time, while other threads fold the other lanes.

#include "matrix/parallel/SpinWait.h"

#include <atomic>
#include <memory>

namespace parallel {

class InOrderFold {
public:
    // fold(chunk, slot, lane) is called once per chunk and lane, for each
    // lane in ascending chunk order, never by two threads at a time.
    using FoldFn = void (*)(void* context, long long chunk, int slot, int lane);

    InOrderFold(long long chunks, int slots, int lanes, FoldFn fold, void* context);

    // The slot that chunk will use; waits until every lane has folded the
    // chunk that used it before.
    int AcquireSlot(long long chunk);
    // chunk's slot is filled: in every lane, from firstLane on, folds it
    // now if its turn has come and no other thread folds that lane, else
    // leaves it to the thread that does.
    void Publish(long long chunk, int firstLane);
    // Chunks folded in every lane so far (all of them once every chunk is
    // published and the publishing threads have returned).
    long long Folded() const;

private:
    struct Lane {
        Counter folded;
        alignas(64) std::atomic<bool> folding{false};
    };

    void TryFold(int lane);
    bool Ready(long long chunk) const;

    const long long m_chunks;
    const int m_slots;
    const int m_lanes;
    const FoldFn m_fold;
    void* const m_context;
    std::unique_ptr<Counter[]> m_ready;  // 1 + the chunk each slot holds, once filled
    std::unique_ptr<Lane[]> m_lane;
};

}  // namespace parallel
