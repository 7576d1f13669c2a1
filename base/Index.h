#pragma once
// The engine's one type for loop indices and offsets into arrays: signed, so
// that pointer arithmetic through .data() takes it without a cast, and 64
// bits wide, so that row * stride of the largest matrix cannot overflow.
// An int count is widened to it before it is multiplied.

#include <cstddef>

using Index = std::ptrdiff_t;

// a * b formed in Index: int counts are widened before they are multiplied,
// so an offset such as row * stride cannot overflow an int.
constexpr Index Times(Index a, Index b)
{
    return a * b;
}
