#pragma once
// The random digits of the performance test and of the random data file:
// rand() % 10 of the C library, seeded with srand(time(NULL)) once per test
// or file, so two runs started within the same second draw the same digits.
//
// Drawing half a billion digits through rand() takes seconds; where a
// generator of our own reproduces the C library's sequence exactly (checked
// against rand() itself on first use), the digits come from it instead.

#include <array>
#include <cstdint>

// The additive generator of the GNU C library's rand(): seeded like
// srand(seed), Next() gives what rand() gives.
class CLibraryRandom {
public:
    static constexpr int kDegree = 31;
    // The last 31 values of the table, oldest first; the next value is
    // history[0] + history[28].
    using History = std::array<std::uint32_t, kDegree>;

    void Seed(unsigned seed);
    History GetHistory() const;
    void SetHistory(const History& history);
    // Where the generator stands after `count` more draws, without drawing:
    // the step is linear, so it is a power of one matrix.
    static History Advance(const History& history, unsigned long long count);

    std::int32_t Next()
    {
        const std::uint32_t value = m_state[m_front] += m_state[m_rear];
        if (++m_front >= kDegree) m_front = 0;
        if (++m_rear >= kDegree) m_rear = 0;
        return static_cast<std::int32_t>(value >> 1);
    }

private:
    static constexpr int kSeparation = 3;
    std::uint32_t m_state[kDegree] = {};
    int m_front = kSeparation;
    int m_rear = 0;
};

// True when CLibraryRandom reproduces this C library's rand().
bool OwnGeneratorMatchesCLibrary();

// srand(time(NULL)), and the own generator from the same seed.
void SeedRandomDigits();
// The same from a given seed.
void SeedRandomDigits(unsigned seed);
// The next rand() % 10.
int NextRandomDigit();
// The next `count` digits, in order, as doubles; the own generator draws
// them on several threads from jumped-ahead starting points.
void FillRandomDigits(double* out, long long count);
