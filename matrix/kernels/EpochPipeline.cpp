/*
 * Threads calling Work share out packing and multiplying by drawing task numbers from one counter.
 * Packing runs m_ahead epochs in front of multiplying, into slots that later epochs reuse.
 * Counters per slot and per tile hold a task back until the data it needs is packed or its slot is
 * free.
 */
#include "matrix/kernels/EpochPipeline.h"

#include "matrix/kernels/SpinWait.h"

namespace kernels {

// m_tasks is computed from m_ahead, so m_ahead must be declared before it.
EpochPipeline::EpochPipeline(long long epochs, int pieces, int tiles, int slots)
    : m_epochs(epochs), m_pieces(pieces), m_tiles(tiles), m_slots(slots), m_ahead(slots > 2 ? slots - 2 : slots - 1),
      m_tasks(static_cast<long long>(m_ahead) * pieces + epochs * (static_cast<long long>(pieces) + tiles)),
      m_packed(new Counter[slots]), m_consumed(new Counter[slots]), m_progress(new Counter[tiles])
{
}

void EpochPipeline::Work(Stages& stages)
{
    const long long group = static_cast<long long>(m_pieces) + m_tiles;
    const long long prologue = static_cast<long long>(m_ahead) * m_pieces;
    while (!m_stop.Requested()) {
        const long long task = m_next.value.fetch_add(1, std::memory_order_relaxed);
        if (task >= m_tasks) return;
        if (task < prologue) {
            const long long epoch = task / m_pieces;
            if (epoch < m_epochs) Pack(stages, epoch, static_cast<int>(task - epoch * m_pieces));
            continue;
        }
        // With 3 pieces, 5 tiles and m_ahead 2, the prologue is 6 tasks and a group 8: task 14
        // packs piece 0 of epoch 3, task 17 multiplies tile 0 of epoch 1.
        const long long epoch = (task - prologue) / group;
        const long long local = (task - prologue) - epoch * group;
        if (local < m_pieces) {
            if (epoch + m_ahead < m_epochs) Pack(stages, epoch + m_ahead, static_cast<int>(local));
        } else {
            Multiply(stages, epoch, static_cast<int>(local - m_pieces));
        }
    }
}

void EpochPipeline::Pack(Stages& stages, long long epoch, int piece)
{
    const int slot = Slot(epoch);
    // Slot counters keep growing across epochs, so the threshold scales with the round: in round 2
    // with 5 tiles, packing waits for 10.
    const long long freedBy = Round(epoch) * m_tiles;
    WaitUntil(m_consumed[slot], [&](long long consumed) { return consumed >= freedBy; });
    stages.Pack(epoch, piece, slot);
    m_packed[slot].value.fetch_add(1, std::memory_order_release);
    Announce(m_packed[slot]);
}

void EpochPipeline::Multiply(Stages& stages, long long epoch, int tile)
{
    const int slot = Slot(epoch);
    const long long packedBy = (Round(epoch) + 1) * m_pieces;
    WaitUntil(m_packed[slot], [&](long long packed) { return packed >= packedBy; });
    // A tile takes its epochs strictly in order, so one thread at a time works on it and a plain
    // store can advance its progress.
    WaitUntil(m_progress[tile], [&](long long done) { return done == epoch; });
    stages.Multiply(epoch, tile, slot);
    m_progress[tile].value.store(epoch + 1, std::memory_order_release);
    Announce(m_progress[tile]);
    m_consumed[slot].value.fetch_add(1, std::memory_order_release);
    Announce(m_consumed[slot]);
}

}  // namespace kernels
