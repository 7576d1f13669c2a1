#pragma once
// The random digits of the performance test and of the random data file:
// the C library's generator, seeded with the time once per test or file,
// so two runs started within the same second draw the same digits.

#include <cstdlib>
#include <ctime>

inline void SeedRandomDigits()
{
    std::srand(static_cast<unsigned>(std::time(nullptr)));
}

inline int NextRandomDigit()
{
    return std::rand() % 10;
}
