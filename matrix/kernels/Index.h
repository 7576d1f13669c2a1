#pragma once
// Bounds of blocks over counts that can reach 2^31 - 1: the end of the last
// block must not be formed as begin + size, which overflows an int there.
// The loops' own index type comes with them.

#include "base/Index.h"

namespace kernels {

// The end of the block that starts at begin and has at most size entries
// of a count of count; never beyond count, never past the range of an int.
constexpr int BlockEnd(int begin, int size, int count)
{
    return count - begin <= size ? count : begin + size;
}

// How many blocks of width cover count: count / width rounded up, without
// forming count + width - 1.
constexpr int CeilDiv(int count, int width)
{
    return count / width + (count % width != 0 ? 1 : 0);
}

}  // namespace kernels
