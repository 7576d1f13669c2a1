// The threads' ordered schemes: the ordered pipeline that the product and
// the fit's Gram run on (stages packed into slots, tiles taking them in
// their order), the in-order fold of the projection (chunks done in any
// order, folded in theirs), and the step sweeps of the inversion (every
// chunk once per step, each step prepared from the whole of the last).
#include "matrix/Cancellation.h"
#include "matrix/parallel/InOrderFold.h"
#include "matrix/parallel/OrderedPipeline.h"
#include "matrix/parallel/StepSweep.h"
#include "matrix/parallel/ThreadPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

using parallel::OrderedPipeline;

TEST(InOrderFoldTest, ChunksFoldInTheirOwnOrderWhateverOrderTheyFinish)
{
    // Chunks finish out of order (each thread waits a little, by its
    // chunk's number); in every lane every chunk is folded once, in
    // ascending order, and its slot still holds it when it is folded.
    struct Shape {
        int slots, lanes;
    };
    for (const Shape shape : {Shape{1, 1}, Shape{3, 1}, Shape{3, 4}, Shape{16, 3}}) {
        constexpr long long kChunks = 1000;
        struct Context {
            std::vector<std::atomic<long long>> slotHolds;
            std::vector<std::vector<long long>> order;  // per lane
        } context{std::vector<std::atomic<long long>>(static_cast<std::size_t>(shape.slots)),
                  std::vector<std::vector<long long>>(static_cast<std::size_t>(shape.lanes))};
        auto fold = [](void* raw, long long chunk, int slot, int lane) {
            auto* c = static_cast<Context*>(raw);
            std::vector<long long>& order = c->order[static_cast<std::size_t>(lane)];
            if (c->slotHolds[static_cast<std::size_t>(slot)].load() != chunk) order.push_back(-1 - chunk);
            order.push_back(chunk);
        };
        parallel::InOrderFold handOff(kChunks, shape.slots, shape.lanes, fold, &context);
        std::atomic<long long> next{0};
        parallel::SetThreadCount(8);
        parallel::ParallelFor(8, [&](std::size_t worker) {
            for (long long chunk; (chunk = next.fetch_add(1)) < kChunks;) {
                const int slot = handOff.AcquireSlot(chunk);
                context.slotHolds[static_cast<std::size_t>(slot)].store(chunk);
                for (long long spin = (chunk * 7919) % 31; spin > 0; --spin) std::this_thread::yield();
                handOff.Publish(chunk, static_cast<int>(worker) % shape.lanes);
            }
        });
        parallel::SetThreadCount(0);
        ASSERT_EQ(handOff.Folded(), kChunks) << shape.slots;
        for (const std::vector<long long>& order : context.order) {
            ASSERT_EQ(order.size(), static_cast<std::size_t>(kChunks))
                << shape.slots << " slots: a slot was refilled early";
            for (long long i = 0; i < kChunks; ++i) ASSERT_EQ(order[static_cast<std::size_t>(i)], i) << shape.slots;
        }
    }
}

// Records what each task finds: a slot must hold every piece of its stage
// when a tile reads it, and no piece of a later stage may land in a slot
// that a tile is still reading; each tile must take its stages in order.
class RecordingTasks final : public OrderedPipeline::Tasks {
public:
    RecordingTasks(const std::vector<OrderedPipeline::Stage>& stages, int slots)
        : m_stages(stages), m_pieces(MostOf(stages, &OrderedPipeline::Stage::packs)),
          m_slotPieces(static_cast<std::size_t>(slots) * m_pieces), m_readers(static_cast<std::size_t>(slots)),
          m_tileRounds(static_cast<std::size_t>(EndOfTiles(stages)))
    {
        for (auto& p : m_slotPieces) p.store(-1);
        for (auto& t : m_tileRounds) t.store(-1);
    }

    void Pack(long long stage, int piece, int slot) override
    {
        if (m_readers[static_cast<std::size_t>(slot)].load() != 0) m_faults.fetch_add(1);
        Pause(stage * 31 + piece);
        m_slotPieces[static_cast<std::size_t>(slot) * m_pieces + piece].store(stage);
    }

    void Multiply(long long stage, int tile, int slot) override
    {
        const OrderedPipeline::Stage& s = m_stages[static_cast<std::size_t>(stage)];
        m_readers[static_cast<std::size_t>(slot)].fetch_add(1);
        CheckSlotHolds(stage, s.packs, slot);
        if (m_tileRounds[static_cast<std::size_t>(s.firstTile + tile)].exchange(s.round) != s.round - 1)
            m_faults.fetch_add(1);
        Pause(stage * 17 + tile);
        CheckSlotHolds(stage, s.packs, slot);
        m_readers[static_cast<std::size_t>(slot)].fetch_sub(1);
        m_multiplied.fetch_add(1);
    }

    long long Faults() const { return m_faults.load(); }
    long long Multiplied() const { return m_multiplied.load(); }
    long long LastRoundOf(int tile) const { return m_tileRounds[static_cast<std::size_t>(tile)].load(); }

    static int MostOf(const std::vector<OrderedPipeline::Stage>& stages, int OrderedPipeline::Stage::*field)
    {
        int most = 1;
        for (const auto& s : stages) most = std::max(most, s.*field);
        return most;
    }
    static int EndOfTiles(const std::vector<OrderedPipeline::Stage>& stages)
    {
        int end = 0;
        for (const auto& s : stages) end = std::max(end, s.firstTile + s.tiles);
        return end;
    }

private:
    void CheckSlotHolds(long long stage, int pieces, int slot)
    {
        for (int p = 0; p < pieces; ++p)
            if (m_slotPieces[static_cast<std::size_t>(slot) * m_pieces + p].load() != stage) m_faults.fetch_add(1);
    }

    // Uneven tasks, so that threads overtake one another.
    static void Pause(long long seed)
    {
        for (long long spin = (seed * 7919) % 23; spin > 0; --spin) std::this_thread::yield();
    }

    const std::vector<OrderedPipeline::Stage>& m_stages;
    const int m_pieces;
    std::vector<std::atomic<long long>> m_slotPieces;  // the stage each piece of each slot holds
    std::vector<std::atomic<int>> m_readers;           // tiles reading each slot now
    std::vector<std::atomic<long long>> m_tileRounds;  // the last round each tile took in
    std::atomic<long long> m_faults{0};
    std::atomic<long long> m_multiplied{0};
};

// Chains of stages, each chain with tiles of its own, as the product's
// passes have them.
std::vector<OrderedPipeline::Stage> Passes(const std::vector<std::vector<int>>& passes, int tiles)
{
    std::vector<OrderedPipeline::Stage> stages;
    int firstTile = 0;
    for (const std::vector<int>& packs : passes) {
        for (std::size_t r = 0; r < packs.size(); ++r)
            stages.push_back({packs[r], tiles, firstTile, static_cast<int>(r)});
        firstTile += tiles;
    }
    return stages;
}

TEST(OrderedPipelineTest, TilesReadWholeStagesInOrderAndSlotsWaitForTheirReaders)
{
    struct Shape {
        const char* what;
        std::vector<OrderedPipeline::Stage> stages;
        int slots, leadTiles;
    };
    const std::vector<Shape> shapes = {
        {"one chain, two slots", OrderedPipeline::Chain(40, 3, 5), 2, 0},
        {"one chain, four slots", OrderedPipeline::Chain(25, 1, 12), 4, 0},
        {"one chain, three slots", OrderedPipeline::Chain(60, 4, 2), 3, 0},
        {"one stage, one slot", OrderedPipeline::Chain(1, 2, 3), 1, 0},
        {"one slot, lead tiles asked for", OrderedPipeline::Chain(9, 2, 3), 1, 2},
        {"tiles before the next packs", OrderedPipeline::Chain(30, 2, 7), 2, 3},
        {"more lead tiles than tiles", OrderedPipeline::Chain(12, 3, 2), 2, 8},
        {"passes of uneven depth", Passes({{3, 3, 1}, {2, 2}, {4}, {1, 1, 1, 1}}, 6), 2, 4},
        {"passes, four slots", Passes({{2, 1}, {3, 3, 3, 3, 2}}, 5), 4, 0},
    };
    for (const Shape& s : shapes) {
        RecordingTasks tasks(s.stages, s.slots);
        OrderedPipeline pipeline(s.stages, s.slots, s.leadTiles);
        parallel::SetThreadCount(8);
        parallel::ParallelFor(8, [&](std::size_t) { pipeline.Work(tasks); });
        parallel::SetThreadCount(0);
        long long tiles = 0;
        for (const auto& stage : s.stages) tiles += stage.tiles;
        EXPECT_EQ(tasks.Faults(), 0) << s.what;
        EXPECT_EQ(tasks.Multiplied(), tiles) << s.what;
        // Every tile took every stage of its chain.
        for (const auto& stage : s.stages)
            for (int t = 0; t < stage.tiles; ++t)
                EXPECT_GE(tasks.LastRoundOf(stage.firstTile + t), stage.round) << s.what;
    }
}

// Raises the starting thread's flag in the middle of the job, from
// whichever thread runs that task; counts the tasks begun and finished.
class StoppingTasks final : public OrderedPipeline::Tasks {
public:
    explicit StoppingTasks(CCancelFlag& flag) : m_flag(flag) {}
    void Pack(long long, int, int) override {}
    void Multiply(long long stage, int tile, int) override
    {
        m_begun.fetch_add(1);
        if (stage == 3 && tile == 1) m_flag.Raise();
        std::this_thread::yield();
        m_finished.fetch_add(1);
    }
    long long Begun() const { return m_begun.load(); }
    long long Finished() const { return m_finished.load(); }

private:
    CCancelFlag& m_flag;
    std::atomic<long long> m_begun{0}, m_finished{0};
};

TEST(OrderedPipelineTest, StopsBetweenTasksOnceTheStartingThreadsFlagIsRaised)
{
    for (int threads : {1, 8}) {
        CCancelFlag flag;
        const CCancelScope scope(flag);
        StoppingTasks tasks(flag);
        const long long stages = 200;
        const int tiles = 6;
        OrderedPipeline pipeline(OrderedPipeline::Chain(stages, 2, tiles), 4, 0);
        parallel::SetThreadCount(threads);
        // The job's own loop stops too: the pipeline's stop is what is looked at here.
        EXPECT_THROW(
            parallel::ParallelFor(static_cast<std::size_t>(threads), [&](std::size_t) { pipeline.Work(tasks); }),
            COperationCancelled)
            << threads;
        parallel::SetThreadCount(0);
        EXPECT_THROW(pipeline.ThrowIfStopped(), COperationCancelled) << threads;
        EXPECT_EQ(tasks.Begun(), tasks.Finished()) << "a task once taken is finished";
        EXPECT_LT(tasks.Finished(), stages * tiles) << threads;
        EXPECT_GE(tasks.Finished(), 3 * tiles + 2) << threads;
    }
}

// Checks that every chunk has had every earlier step when a step starts on
// it, and that the steps are prepared once each, in order, by one thread
// at a time; refuses to prepare step `refuse`.
class CheckingSteps final : public parallel::StepSweep::Steps {
public:
    CheckingSteps(int first, int chunks, int refuse)
        : m_chunkSteps(static_cast<std::size_t>(chunks)), m_prepared(first - 1), m_refuse(refuse)
    {
        for (auto& c : m_chunkSteps) c.store(first - 1);
    }

    void Sweep(int step, int chunk) override
    {
        if (m_prepared.load() != step) m_faults.fetch_add(1);
        if (m_chunkSteps[static_cast<std::size_t>(chunk)].exchange(step) != step - 1) m_faults.fetch_add(1);
        for (int spin = (step * 31 + chunk * 7) % 13; spin > 0; --spin) std::this_thread::yield();
        m_swept.fetch_add(1);
    }

    bool Prepare(int step) override
    {
        if (m_preparing.exchange(true)) m_faults.fetch_add(1);
        for (const auto& c : m_chunkSteps)
            if (c.load() != step - 1) m_faults.fetch_add(1);
        if (m_prepared.load() != step - 1) m_faults.fetch_add(1);
        const bool go = step != m_refuse;
        if (go) m_prepared.store(step);
        m_preparing.store(false);
        return go;
    }

    long long Faults() const { return m_faults.load(); }
    long long Swept() const { return m_swept.load(); }

private:
    std::vector<std::atomic<int>> m_chunkSteps;
    std::atomic<int> m_prepared;
    std::atomic<bool> m_preparing{false};
    const int m_refuse;
    std::atomic<long long> m_faults{0}, m_swept{0};
};

TEST(StepSweepTest, EveryChunkTakesEveryStepInOrderAndARefusedStepEndsTheRun)
{
    struct Case {
        int first, end, threads, refuse;
        int expected;  // the step the run ends at
    };
    const Case cases[] = {
        {0, 50, 1, -1, 50}, {5, 60, 4, -1, 60}, {3, 40, 6, 17, 17}, {7, 20, 3, 7, 7}, {2, 2, 4, -1, 2},
    };
    for (const Case& c : cases) {
        parallel::SetThreadCount(c.threads);
        parallel::StepSweep sweep(c.first, c.end, c.threads, 4);
        CheckingSteps steps(c.first, sweep.Chunks(), c.refuse);
        EXPECT_EQ(sweep.Run(steps), c.expected) << c.first << ".." << c.end;
        parallel::SetThreadCount(0);
        EXPECT_EQ(steps.Faults(), 0) << c.first << ".." << c.end << " on " << c.threads;
        EXPECT_EQ(steps.Swept(), static_cast<long long>(c.expected - c.first) * sweep.Chunks());
    }
}

}  // namespace
