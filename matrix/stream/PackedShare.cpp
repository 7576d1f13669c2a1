/*
 * Keeps packed design rows in one 64-byte aligned buffer made of whole epochs. Reserve must have
 * made the room before Pack writes into it, and Finish then fixes the row count and clears the
 * tail of a partial last epoch. The kernel set taken in the constructor fixes the strip width on
 * which the later offsets rest.
 */
#include "matrix/stream/PackedShare.h"

#include "matrix/kernels/DesignPacking.h"
#include "matrix/kernels/LargePages.h"

#include "base/Index.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace stream {

PackedShare::PackedShare(int n)
    : m_n(n), m_set(&kernels::ActiveKernels()), m_strips((n + 1 + m_set->nr - 1) / m_set->nr)
{
}

void PackedShare::Reserve(long long rows)
{
    // Rounds up to whole epochs: 400 rows get room for 768.
    const long long room = (rows + kShareEpoch - 1) / kShareEpoch * kShareEpoch;
    if (room <= m_room) return;
    const auto doubles = static_cast<std::size_t>(room / kShareEpoch) * static_cast<std::size_t>(EpochDoubles());
    const std::size_t bytes = std::max<std::size_t>(64, (doubles * sizeof(double) + 63) / 64 * 64);
    std::unique_ptr<double, Free> larger(static_cast<double*>(std::aligned_alloc(64, bytes)));
    if (!larger) throw std::bad_alloc();
    // Far fewer page faults when the share is first written.
    kernels::AdviseLargePages(larger.get(), bytes);
    if (m_room > 0)
        std::memcpy(larger.get(), m_data.get(),
                    static_cast<std::size_t>(m_room / kShareEpoch) * EpochDoubles() * sizeof(double));
    m_data = std::move(larger);
    m_room = room;
}

void PackedShare::Pack(const double* rows, long long first, long count)
{
    // An epoch's part at a time; each row goes once, front to back, past the cache.
    for (long long lo = first; lo < first + count;) {
        // The bounds passed on count from first, so an epoch begun by an earlier range starts
        // below zero: with first = 400, epoch 1 starts at -16.
        const long long e = lo / kShareEpoch;
        const long long hi = std::min(first + count, (e + 1) * kShareEpoch);
        kernels::PackDesignRows(rows, m_n, lo - first, hi - first, e * kShareEpoch - first, kShareEpoch, Epoch(e),
                                m_strips, m_set->nr, true);
        lo = hi;
    }
}

void PackedShare::Finish(long long rows)
{
    m_rows = rows;
    // With 400 rows, used is 16, and slots 16 to 383 of each strip are cleared.
    const int used = static_cast<int>(rows % kShareEpoch);
    if (used == 0) return;
    double* last = Epoch(rows / kShareEpoch);
    const int nr = m_set->nr;
    for (int t = 0; t < m_strips; ++t)
        std::fill(last + (Times(t, kShareEpoch) + used) * nr, last + Times(t + 1, kShareEpoch) * nr, 0.0);
}

void PackedShare::Release()
{
    m_data.reset();
    m_rows = m_room = 0;
}

}  // namespace stream
