/*
 * Plans all packs and tiles of a job as one numbered list, then lets threads draw numbers from a
 * shared counter and run them. The constructor fixes each stage's place in the list and the
 * counter values its tasks must wait for. Run turns a number back into a Pack or Multiply, and
 * these two hand slots to each other through counters that grow over the whole job and are not
 * reset between stages.
 */
#include "matrix/parallel/OrderedPipeline.h"

#include <algorithm>

namespace parallel {

std::vector<OrderedPipeline::Stage> OrderedPipeline::Chain(long long count, int packs, int tiles)
{
    std::vector<Stage> stages(static_cast<std::size_t>(std::max(0LL, count)));
    for (std::size_t s = 0; s < stages.size(); ++s) stages[s] = {packs, tiles, 0, static_cast<int>(s)};
    return stages;
}

OrderedPipeline::OrderedPipeline(std::vector<Stage> stages, int slots, int leadTiles)
    : m_slots(slots), m_leadTiles(leadTiles), m_ahead(slots > 2 ? slots - 2 : slots - 1),
      m_packed(new Counter[static_cast<std::size_t>(slots)]), m_consumed(new Counter[static_cast<std::size_t>(slots)])
{
    const long long count = static_cast<long long>(stages.size());
    std::vector<long long> packedBy(static_cast<std::size_t>(slots), 0), freedBy(static_cast<std::size_t>(slots), 0);
    int tiles = 0;
    m_stages.reserve(stages.size());
    for (long long s = 0; s < count; ++s) {
        const Stage& stage = stages.data()[s];
        const int slot = Slot(s);
        packedBy.data()[slot] += stage.packs;
        // freedBy is stored before this stage's own tiles are added, as packing waits only for
        // earlier users of the slot. With 3 slots, 2 packs and 4 tiles per stage, stage 3 reuses
        // slot 0 with packedBy 4 and freedBy 4.
        m_stages.push_back({stage, packedBy.data()[slot], freedBy.data()[slot], 0});
        freedBy.data()[slot] += stage.tiles;
        tiles = std::max(tiles, stage.firstTile + stage.tiles);
    }
    for (long long s = 0; s < std::min(m_ahead, count); ++s) m_prologue += m_stages.data()[s].stage.packs;
    long long at = m_prologue;
    for (long long s = 0; s < count; ++s) {
        m_stages.data()[s].start = at;
        at += m_stages.data()[s].stage.tiles + PacksPlacedIn(s);
    }
    m_tasks = at;
    m_progress.reset(new Counter[static_cast<std::size_t>(tiles)]);
}

// The packs of stage s + ahead, which go among the tiles of stage s.
int OrderedPipeline::PacksPlacedIn(long long stage) const
{
    const long long packed = stage + m_ahead;
    return packed < static_cast<long long>(m_stages.size()) ? m_stages.data()[packed].stage.packs : 0;
}

void OrderedPipeline::Work(Tasks& tasks)
{
    // The stop is checked before a number is drawn, not after: a number drawn and dropped would
    // leave later tasks waiting for it forever.
    while (!m_stop.Requested()) {
        const long long task = m_next.value.fetch_add(1, std::memory_order_relaxed);
        if (task >= m_tasks) return;
        Run(tasks, task);
    }
}

void OrderedPipeline::Run(Tasks& tasks, long long task)
{
    if (task < m_prologue) {
        long long stage = 0;
        for (; task >= m_stages.data()[stage].stage.packs; ++stage) task -= m_stages.data()[stage].stage.packs;
        Pack(tasks, stage, static_cast<int>(task));
        return;
    }
    // The last stage that starts at or before the task.
    const auto after = std::upper_bound(m_stages.begin(), m_stages.end(), task,
                                        [](long long t, const Planned& p) { return t < p.start; });
    const long long stage = (after - m_stages.begin()) - 1;
    const Planned& planned = m_stages.data()[stage];
    // With 3 slots, 2 packs, 4 tiles and 1 lead tile, stage 0 starts at 2. Task 3 has local 1 and
    // packs piece 0 of stage 1; task 5 has local 3 and multiplies tile 3 - 2 = 1.
    const long long local = task - planned.start;
    // Without stages packed ahead a stage's packs come before all its tiles.
    const int lead = m_ahead > 0 ? std::min(m_leadTiles, planned.stage.tiles) : 0;
    const int packs = PacksPlacedIn(stage);
    if (local < lead) {
        Multiply(tasks, stage, static_cast<int>(local));
    } else if (local < lead + packs) {
        Pack(tasks, stage + m_ahead, static_cast<int>(local - lead));
    } else {
        Multiply(tasks, stage, static_cast<int>(local - packs));
    }
}

void OrderedPipeline::Pack(Tasks& tasks, long long stage, int piece)
{
    const int slot = Slot(stage);
    const long long freedBy = m_stages.data()[stage].freedBy;
    WaitUntil(m_consumed[slot], [&](long long consumed) { return consumed >= freedBy; });
    tasks.Pack(stage, piece, slot);
    m_packed[slot].value.fetch_add(1, std::memory_order_release);
    Announce(m_packed[slot]);
}

void OrderedPipeline::Multiply(Tasks& tasks, long long stage, int tile)
{
    const Planned& planned = m_stages.data()[stage];
    const int slot = Slot(stage);
    Counter& progress = m_progress[planned.stage.firstTile + tile];
    const long long round = planned.stage.round;
    WaitUntil(m_packed[slot], [&](long long packed) { return packed >= planned.packedBy; });
    // The rounds of one tile must run 0, 1, 2 and so on in stage order; a gap would leave this
    // wait without an end.
    WaitUntil(progress, [&](long long done) { return done == round; });
    tasks.Multiply(stage, tile, slot);
    progress.value.store(round + 1, std::memory_order_release);
    Announce(progress);
    // Comes after the tile has finished reading the slot, because the last such count lets the
    // slot's next stage overwrite it.
    m_consumed[slot].value.fetch_add(1, std::memory_order_release);
    Announce(m_consumed[slot]);
}

}  // namespace parallel
