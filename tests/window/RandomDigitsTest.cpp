/*
 * Checks a generator that reproduces the C library's rand(), with rand() as the reference
 * everywhere except for jumping ahead, which is compared with drawing step by step. The free
 * functions for seeding, single draws and filling share one sequence, so a test seeds first and
 * then compares in the order drawn. The reference is restarted with srand() from the same seed
 * only after the digits have been taken.
 */
#include "matrix/RandomDigits.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <vector>

TEST(RandomDigitsTest, OwnGeneratorReproducesTheCLibrary)
{
    // Where it does not (another C library), the digits come from rand().
    ASSERT_TRUE(OwnGeneratorMatchesCLibrary()) << "this C library's rand() differs: the slow path is taken";
    for (const unsigned seed : {7u, 1700000000u, 2147483647u, 2147483648u, 0xFFFFFFFFu}) {
        CLibraryRandom own;
        own.Seed(seed);
        std::srand(seed);
        for (int i = 0; i < 100000; ++i) ASSERT_EQ(own.Next(), std::rand()) << "seed " << seed << ", draw " << i;
    }
}

TEST(RandomDigitsTest, DigitsAreRandModTenAfterSeedingWithTheTime)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        const std::time_t before = std::time(nullptr);
        SeedRandomDigits();
        int digits[1000];
        for (int& d : digits) d = NextRandomDigit();
        // If the second changed, the seed is unknown and the digits cannot be recomputed.
        if (std::time(nullptr) != before) continue;
        std::srand(static_cast<unsigned>(before));
        for (int i = 0; i < 1000; ++i) ASSERT_EQ(digits[i], std::rand() % 10) << i;
        return;
    }
    FAIL() << "every attempt crossed a second of the clock";
}

TEST(RandomDigitsTest, JumpingAheadLandsWhereDrawingDoes)
{
    CLibraryRandom drawn;
    drawn.Seed(99);
    const CLibraryRandom::History start = drawn.GetHistory();
    for (unsigned long long count : {0ull, 1ull, 30ull, 31ull, 1000ull, 123457ull}) {
        // A fresh generator starts from the same history for each count; count 0 must return that
        // history unchanged.
        CLibraryRandom stepper;
        stepper.SetHistory(start);
        for (unsigned long long i = 0; i < count; ++i) stepper.Next();
        EXPECT_EQ(CLibraryRandom::Advance(start, count), stepper.GetHistory()) << count;
    }
}

TEST(RandomDigitsTest, ParallelFillDrawsTheSequenceInOrder)
{
    // A fixed seed: the check does not depend on how long the fill takes.
    for (const unsigned seed : {1u, 20261222u}) {
        SeedRandomDigits(seed);
        // More than two tasks of the parallel fill, then digits drawn one by one.
        std::vector<double> filled((1 << 23) + 12345);
        FillRandomDigits(filled.data(), static_cast<long long>(filled.size()));
        // These draws must continue at position 8400953, right behind the fill, so the fill has to
        // leave the shared state advanced by exactly its own length.
        int after[50];
        for (int& d : after) d = NextRandomDigit();
        std::srand(seed);
        for (std::size_t i = 0; i < filled.size(); ++i) ASSERT_EQ(filled[i], std::rand() % 10) << i;
        for (int i = 0; i < 50; ++i) ASSERT_EQ(after[i], std::rand() % 10) << i;
    }
}
