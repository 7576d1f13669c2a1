#include "matrix/kernels/EpochPipeline.h"

#include "matrix/kernels/SpinWait.h"

namespace kernels {

EpochPipeline::EpochPipeline(long long epochs, int pieces, int tiles, int slots)
    : m_epochs(epochs), m_pieces(pieces), m_tiles(tiles), m_slots(slots),
      m_tasks(pieces + epochs * (static_cast<long long>(pieces) + tiles)), m_packed(new Counter[slots]),
      m_consumed(new Counter[slots]), m_progress(new Counter[tiles])
{
}

void EpochPipeline::Work(Stages& stages)
{
    const long long group = static_cast<long long>(m_pieces) + m_tiles;
    for (;;) {
        const long long task = m_next.value.fetch_add(1, std::memory_order_relaxed);
        if (task >= m_tasks) return;
        if (task < m_pieces) {
            Pack(stages, 0, static_cast<int>(task));
            continue;
        }
        const long long epoch = (task - m_pieces) / group;
        const long long local = (task - m_pieces) - epoch * group;
        if (local < m_pieces) {
            if (epoch + 1 < m_epochs) Pack(stages, epoch + 1, static_cast<int>(local));
        } else {
            Multiply(stages, epoch, static_cast<int>(local - m_pieces));
        }
    }
}

void EpochPipeline::Pack(Stages& stages, long long epoch, int piece)
{
    const int slot = Slot(epoch);
    const long long freedBy = Round(epoch) * m_tiles;
    SpinUntil([&] { return m_consumed[slot].value.load(std::memory_order_acquire) >= freedBy; });
    stages.Pack(epoch, piece, slot);
    m_packed[slot].value.fetch_add(1, std::memory_order_release);
}

void EpochPipeline::Multiply(Stages& stages, long long epoch, int tile)
{
    const int slot = Slot(epoch);
    const long long packedBy = (Round(epoch) + 1) * m_pieces;
    SpinUntil([&] { return m_packed[slot].value.load(std::memory_order_acquire) >= packedBy; });
    SpinUntil([&] { return m_progress[tile].value.load(std::memory_order_acquire) == epoch; });
    stages.Multiply(epoch, tile, slot);
    m_progress[tile].value.store(epoch + 1, std::memory_order_release);
    m_consumed[slot].value.fetch_add(1, std::memory_order_release);
}

}  // namespace kernels
