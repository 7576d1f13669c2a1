/*
 * Supplies pseudo-random decimal digits, either from the C library's rand() or from a replica
 * whose work can be split over threads. Seeding decides between the two and should come first,
 * since until then the digits come from rand(). A large fill cuts the output into chunks, jumps
 * the generator's 31-word history ahead by matrix powers to each chunk's start, and lets each task
 * draw from its own copy. Afterwards the shared generator is moved past the whole fill, so single
 * draws and fills continue one sequence.
 */
#include "matrix/RandomDigits.h"

#include "matrix/parallel/ThreadPool.h"

#include <cstdlib>
#include <ctime>
#include <initializer_list>
#include <vector>

namespace {

CLibraryRandom g_generator;
bool g_useOwn = false;

// Digits per task of a parallel fill.
constexpr long long kChunk = 1LL << 22;

using Matrix = std::array<std::array<std::uint32_t, CLibraryRandom::kDegree>, CLibraryRandom::kDegree>;

// Entries wrap modulo 2^32, the same arithmetic as the addition in Next(), so a jumped history is
// exact.
Matrix Product(const Matrix& a, const Matrix& b)
{
    Matrix c{};
    for (int i = 0; i < CLibraryRandom::kDegree; ++i)
        for (int k = 0; k < CLibraryRandom::kDegree; ++k) {
            const std::uint32_t aik = a[i][k];
            if (aik == 0) continue;
            for (int j = 0; j < CLibraryRandom::kDegree; ++j) c[i][j] += aik * b[k][j];
        }
    return c;
}

// One draw: (h0 .. h30) -> (h1 .. h30, h0 + h28).
Matrix Step()
{
    Matrix m{};
    for (int i = 0; i + 1 < CLibraryRandom::kDegree; ++i) m[i][i + 1] = 1;
    m[CLibraryRandom::kDegree - 1][0] = 1;
    m[CLibraryRandom::kDegree - 1][28] = 1;
    return m;
}

// Square and multiply: for count 5, binary 101, the result takes in Step^1 and then Step^4. Count
// 0 gives the identity, which leaves a history unchanged.
Matrix Power(unsigned long long count)
{
    Matrix result{};
    for (int i = 0; i < CLibraryRandom::kDegree; ++i) result[i][i] = 1;
    Matrix base = Step();
    for (; count > 0; count >>= 1) {
        if (count & 1) result = Product(base, result);
        base = Product(base, base);
    }
    return result;
}

CLibraryRandom::History Apply(const Matrix& m, const CLibraryRandom::History& h)
{
    CLibraryRandom::History out{};
    for (int i = 0; i < CLibraryRandom::kDegree; ++i)
        for (int j = 0; j < CLibraryRandom::kDegree; ++j) out[i] += m[i][j] * h[j];
    return out;
}

}  // namespace

CLibraryRandom::History CLibraryRandom::GetHistory() const
{
    History h;
    // The entry at m_front is the oldest and the next to be overwritten; m_rear stays three places
    // behind it, which is index 28 of the history.
    for (int j = 0; j < kDegree; ++j) h[j] = m_state[(m_front + j) % kDegree];
    return h;
}

void CLibraryRandom::SetHistory(const History& history)
{
    for (int j = 0; j < kDegree; ++j) m_state[j] = history[j];
    m_front = 0;
    m_rear = kDegree - kSeparation;
}

CLibraryRandom::History CLibraryRandom::Advance(const History& history, unsigned long long count)
{
    return Apply(Power(count), history);
}

void CLibraryRandom::Seed(unsigned seed)
{
    // Lehmer's generator fills the table; 310 draws are discarded.
    std::int64_t word = static_cast<std::int32_t>(seed == 0 ? 1u : seed);
    m_state[0] = static_cast<std::uint32_t>(word);
    for (int i = 1; i < kDegree; ++i) {
        // Together with the correction below this gives 16807 * word modulo 2147483647; word 1 has
        // hi 0 and lo 1 and becomes 16807.
        const std::int64_t hi = word / 127773;
        const std::int64_t lo = word % 127773;
        word = 16807 * lo - 2836 * hi;
        if (word < 0) word += 2147483647;
        m_state[i] = static_cast<std::uint32_t>(word);
    }
    m_front = kSeparation;
    m_rear = 0;
    for (int i = 0; i < 10 * kDegree; ++i) Next();
}

bool OwnGeneratorMatchesCLibrary()
{
    static const bool matches = [] {
        for (const unsigned seed : {0u, 1u, 12345u, 1766400000u, 4000000000u}) {
            CLibraryRandom own;
            own.Seed(seed);
            std::srand(seed);
            for (int i = 0; i < 2000; ++i)
                if (own.Next() != std::rand()) return false;
        }
        return true;
    }();
    return matches;
}

void SeedRandomDigits()
{
    SeedRandomDigits(static_cast<unsigned>(std::time(nullptr)));
}

void SeedRandomDigits(unsigned seed)
{
    g_useOwn = OwnGeneratorMatchesCLibrary();  // before the seeding: the check draws from rand()
    std::srand(seed);
    if (g_useOwn) g_generator.Seed(seed);
}

int NextRandomDigit()
{
    return (g_useOwn ? g_generator.Next() : std::rand()) % 10;
}

void FillRandomDigits(double* out, long long count)
{
    if (count <= 0) return;
    if (!g_useOwn || count <= kChunk) {
        for (long long i = 0; i < count; ++i) out[i] = NextRandomDigit();
        return;
    }
    // Rounded up: 10,000,000 digits make 3 tasks, the last drawing only 1,611,392.
    const long long tasks = (count + kChunk - 1) / kChunk;
    std::vector<CLibraryRandom::History> starts(static_cast<std::size_t>(tasks));
    starts[0] = g_generator.GetHistory();
    const Matrix jump = Power(kChunk);
    // Each start is one jump from the one before, so the matrix power is computed once, and this
    // loop has to finish before the tasks run.
    for (long long t = 1; t < tasks; ++t) starts[t] = Apply(jump, starts[t - 1]);
    parallel::ParallelFor(static_cast<std::size_t>(tasks), [&](std::size_t t) {
        CLibraryRandom local;
        local.SetHistory(starts[t]);
        const long long end = std::min(count, static_cast<long long>(t + 1) * kChunk);
        for (long long i = static_cast<long long>(t) * kChunk; i < end; ++i) out[i] = local.Next() % 10;
    });
    g_generator.SetHistory(CLibraryRandom::Advance(starts[0], static_cast<unsigned long long>(count)));
}
