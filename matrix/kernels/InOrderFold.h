#pragma once
// Chunks computed in any order, folded strictly in their own order, with
// no thread waiting for the fold: a ring of slots, each published when its
// chunk is ready; whichever thread finds the oldest unfolded chunk ready
// folds it and every ready one after it, one folder at a time.

#include <atomic>
#include <memory>

namespace kernels {

class InOrderFold {
public:
    // fold(chunk, slot) is called once per chunk, in ascending chunk order,
    // never by two threads at a time.
    using FoldFn = void (*)(void* context, long long chunk, int slot);

    InOrderFold(long long chunks, int slots, FoldFn fold, void* context);

    // The slot that chunk will use; waits until the chunk that used it
    // before has been folded.
    int AcquireSlot(long long chunk);
    // chunk's slot is filled: folds it now if its turn has come and no
    // other thread is folding, else leaves it to the folding thread.
    void Publish(long long chunk);
    // Chunks folded so far (all of them once every chunk is published and
    // the publishing threads have returned).
    long long Folded() const { return m_folded.load(std::memory_order_acquire); }

private:
    void TryFold();
    bool Ready(long long chunk) const;

    struct alignas(64) Mark {
        std::atomic<long long> chunk{-1};
    };

    const long long m_chunks;
    const int m_slots;
    const FoldFn m_fold;
    void* const m_context;
    std::unique_ptr<Mark[]> m_ready;  // the chunk each slot holds, once filled
    alignas(64) std::atomic<long long> m_folded{0};
    alignas(64) std::atomic<bool> m_folding{false};
};

// sums[r] = sums[r] + rows[j * ld + r] * y[j] for j = 0 .. count-1 in this
// order, for each r < width (width even): the running sums of a product
// with a vector, taken one term at a time.
void FoldRows(double* sums, const double* rows, long ld, const double* y, int count, int width);

}  // namespace kernels
