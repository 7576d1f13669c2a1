#pragma once
// The least time the inversion of an n x n matrix can take on this
// machine's threads, in two parts measured in this process:
//
// - memory: complete pivoting needs, at every step k, the largest magnitude
//   of the whole remaining (n-k) x (n-k) block after the step's update, so
//   the step reads and writes that block once: 16 (n-k)^2 bytes, at the
//   bandwidth a plain streaming read-modify-write over a block of that size
//   gets on the same threads, each keeping its own rows pass after pass;
// - products: the rest of every step's update (the other n^2 - (n-k)^2
//   elements, 2 flops each) at the rate of the engine's own n x n product.
//
// The one-line JSON report gives both, the bandwidths measured and which
// part is the larger.

namespace bench {

// Measures and prints the report line; returns the process status.
int InversionFloor(int n);

}  // namespace bench
