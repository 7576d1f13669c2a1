#pragma once
// Matrices built from a fuzzer's input bytes. The input is read in order;
// once it is used up, the bytes come from a generator seeded by the whole
// input, so that a short input still fills a large matrix. Shapes straddle
// the kernels' tile and block sizes; values are chosen to hit zeros of
// both signs, exact small integers, NaN, infinities, subnormals and huge
// magnitudes as often as ordinary reals.

#include "tests/support/LiteralOracle.h"

#include <cstddef>
#include <cstdint>

namespace fuzzing {

class MatrixBytes {
public:
    MatrixBytes(const std::uint8_t* data, std::size_t size);

    std::uint8_t Byte();
    std::uint16_t Word();  // two bytes, the first the low one
    // A row or column count: mostly 1 .. 16, often a count next to a tile
    // or block edge, sometimes one large enough for the blocked
    // eliminations (up to 260).
    int Dimension();
    double Value();

    // A rows x cols matrix. A header byte picks how it is made: element by
    // element from the allowed kinds of values (with a share of zeros), or
    // as an exact product of integer triangular factors with a zero pivot
    // at a chosen step, its rows optionally shuffled.
    oracle::Flat Matrix(int rows, int cols);

private:
    double ValueOfKind(int kind, std::uint8_t low);
    void FillElements(oracle::Flat& m);
    void FillFactorProduct(oracle::Flat& m);

    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_pos = 0;
    std::uint64_t m_state;
    bool m_fromInput = true;
    // Of the matrix being built:
    int m_kindMask = 0xFF;
    int m_zeroShare = 0;  // out of 256, for generated elements
};

}  // namespace fuzzing
