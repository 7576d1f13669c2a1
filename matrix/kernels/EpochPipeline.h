#pragma once
// The order of one job that takes its input an epoch at a time: each epoch
// is packed (in pieces) into one of a few slots, then every tile of the
// result takes that epoch in, the tiles' epochs strictly in ascending
// order. All threads of the job take tasks from one sequence: the packing
// of the first `ahead` epochs (ahead = slots - 2, or slots - 1 for fewer
// than three slots), then per
// epoch e the packing of epoch e + ahead followed by the tiles of epoch e.
// A task waits only for tasks taken before it, so the job always moves,
// and no thread waits for all the others at any point:
//   packing epoch e waits until epoch e - slots has left its slot;
//   tile (e, t) waits until epoch e is packed and tile (e - 1, t) is done.

#include "matrix/kernels/JobStop.h"
#include "matrix/kernels/SpinWait.h"

#include <atomic>
#include <memory>

namespace kernels {

class EpochPipeline {
public:
    class Stages {
    public:
        // Piece `piece` of epoch `epoch` into slot `slot`.
        virtual void Pack(long long epoch, int piece, int slot) = 0;
        // Tile `tile` takes in epoch `epoch`, packed in slot `slot`.
        virtual void Multiply(long long epoch, int tile, int slot) = 0;

    protected:
        ~Stages() = default;
    };

    // slots >= 1.
    EpochPipeline(long long epochs, int pieces, int tiles, int slots);

    // Takes tasks until none is left; every thread of the job calls it.
    // The pipeline is made on the thread that starts the job: once that
    // thread's cancel flag is raised, no further task is taken.
    void Work(Stages& stages);
    // On the starting thread, after the job: COperationCancelled if it stopped early.
    void ThrowIfStopped() const { m_stop.ThrowIfStopped(); }

private:
    void Pack(Stages& stages, long long epoch, int piece);
    void Multiply(Stages& stages, long long epoch, int tile);
    int Slot(long long epoch) const { return static_cast<int>(epoch % m_slots); }
    long long Round(long long epoch) const { return epoch / m_slots; }  // earlier fillings of its slot

    using Counter = ProgressCounter;

    const long long m_epochs;
    const int m_pieces, m_tiles, m_slots;
    const int m_ahead;  // epochs packed ahead of the tiles
    const long long m_tasks;
    std::unique_ptr<Counter[]> m_packed;    // pieces packed into each slot, over all its epochs
    std::unique_ptr<Counter[]> m_consumed;  // tiles done with each slot, over all its epochs
    std::unique_ptr<Counter[]> m_progress;  // epochs each tile has taken in
    Counter m_next;
    JobStop m_stop;
};

}  // namespace kernels
