#pragma once
// One job whose input comes a stage at a time: each stage is packed (in
// pieces) into one of a few slots, then tiles of the result take that
// stage in; a tile that also took earlier stages takes them strictly in
// their order. The blocked product (a stage: one block of k) is such a job.
//
// All threads of the job take tasks from one ordered list through one
// counter: the packs of the first `ahead` stages (ahead = slots - 2, or
// slots - 1 for fewer than three slots), then per stage s its first
// `leadTiles` tiles, the packs of stage s + ahead, and its other tiles. So
// the next stages are packed while the current one is multiplied. A task
// waits only for tasks before it in the list, so the earliest unfinished
// task can always go on, and no thread waits for all the others at any
// point:
//   packing stage s waits until the tiles of the stages before it in its
//   slot (s - slots, s - 2 * slots ...) are done;
//   a tile of stage s waits until stage s is packed and the same tile's
//   earlier stages are done.

#include "matrix/parallel/JobStop.h"
#include "matrix/parallel/SpinWait.h"

#include <memory>
#include <vector>

namespace parallel {

class OrderedPipeline {
public:
    struct Stage {
        int packs;      // tasks that fill the stage's slot
        int tiles;      // tasks that then take the slot in
        int firstTile;  // its tiles are the job's tiles firstTile .. firstTile + tiles - 1
        int round;      // earlier stages that the same tiles take in first
    };

    class Tasks {
    public:
        // Piece `piece` of stage `stage` into slot `slot`.
        virtual void Pack(long long stage, int piece, int slot) = 0;
        // Tile `tile` (counted within the stage) takes in stage `stage`, packed in slot `slot`.
        virtual void Multiply(long long stage, int tile, int slot) = 0;

    protected:
        ~Tasks() = default;
    };

    // `count` stages of `packs` pieces each, every one taken in by the same
    // `tiles` tiles in turn.
    static std::vector<Stage> Chain(long long count, int packs, int tiles);

    // slots >= 1, leadTiles >= 0. Made on the thread that starts the job:
    // once that thread's cancel flag is raised, no further task is taken.
    OrderedPipeline(std::vector<Stage> stages, int slots, int leadTiles);

    // Takes tasks until none is left; every thread of the job calls it.
    void Work(Tasks& tasks);
    // On the starting thread, after the job: COperationCancelled if it stopped early.
    void ThrowIfStopped() const { m_stop.ThrowIfStopped(); }

private:
    struct Planned {
        Stage stage;
        long long packedBy;  // pieces packed into its slot once it is packed, over all its stages
        long long freedBy;   // tiles done with its slot once the slot's earlier stages have left it
        long long start;     // its place in the list (after the prologue): its tiles and the packs placed among them
    };

    void Run(Tasks& tasks, long long task);
    void Pack(Tasks& tasks, long long stage, int piece);
    void Multiply(Tasks& tasks, long long stage, int tile);
    int Slot(long long stage) const { return static_cast<int>(stage % m_slots); }
    int PacksPlacedIn(long long stage) const;

    std::vector<Planned> m_stages;
    const int m_slots;
    const int m_leadTiles;
    const long long m_ahead;  // stages packed ahead of the tiles
    long long m_prologue = 0;
    long long m_tasks = 0;
    std::unique_ptr<Counter[]> m_packed;    // pieces packed into each slot, over all its stages
    std::unique_ptr<Counter[]> m_consumed;  // tiles done with each slot, over all its stages
    std::unique_ptr<Counter[]> m_progress;  // stages each tile has taken in
    Counter m_next;
    JobStop m_stop;
};

}  // namespace parallel
