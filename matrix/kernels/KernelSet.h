#pragma once
// The kernels of one instruction set, with the register tiles they were
// written for. Every target Highway offers is compiled from one source
// (SimdKernels.cpp); the best one the processor has is chosen when the
// program starts. An operation takes ActiveKernels() once and uses that
// set throughout, packing its panels in the set's strip widths.
//
// Every kernel keeps the literal order of operations: each product rounded
// before its add or subtract (never a fused multiply-add), the terms of a
// sum in ascending order. A vector's width changes no element's rounding,
// so every set gives the same bits.

#include <cstdint>
#include <vector>

namespace kernels {

// The product's register tile: an mr x nr tile of C gets, for p = 0 ..
// kc-1 in this order, c[r][j] = c[r][j] + a[p * mr + r] * b[p * nr + j],
// each product rounded before its add; a is a packed strip of A (kc x mr),
// b a packed strip of B (kc x nr). load false: the tile starts from +0.0
// instead of C's contents.
using MicroKernelFn = void (*)(int kc, const double* a, const double* b, double* c, long ldc, bool load);
// The product's tile, each of its finished rows r then multiplied by
// scale[r] (each sum rounded, then its product rounded) before it is stored.
using ScaledKernelFn = void (*)(int kc, const double* a, const double* b, double* c, long ldc, bool load,
                                const double* scale);
// The Gram's register tile, both operands from one panel of strips nr
// wide: gramRows x nr of C get c[r][j] = c[r][j] + a[p * nr + r] * b[p * nr + j].
using GramKernelFn = void (*)(int kc, const double* a, const double* b, double* c, long ldc);
// dst[k] = dst[k] - f * src[k] for k < n; n may be 0 or less.
using SubtractScaledFn = void (*)(double* dst, const double* src, double f, long n);
// The same; returns the largest |dst[k]| afterwards, NaN never counting
// (0.0 when n <= 0).
using SubtractScaledMaxFn = double (*)(double* dst, const double* src, double f, long n);

// rows[j * ld + r] = rows[j * ld + r] * y[j] for j < count, r < width.
using ScaleRowsFn = void (*)(double* rows, long ld, const double* y, int count, int width);
// sums[r] = sums[r] + rows[j * ld + r] for j = 0 .. count-1 in this order,
// for each r < width: running sums taking one term at a time.
using AddRowsFn = void (*)(double* sums, const double* rows, long ld, int count, int width);

// The largest tiles of any set: for buffers of one tile on the stack.
constexpr int kMaxMR = 16;
constexpr int kMaxNR = 32;
constexpr int kMaxGramVectors = 4;  // vectors across a strip

struct KernelSet {
    const char* name;     // Highway's name of the target: "AVX3", "AVX2", "SSE4", "SCALAR", ...
    std::int64_t target;  // Highway's bit of the target
    int mr, nr;           // the product's register tile, rows by columns
    int gramRows;         // the Gram's register tile: gramRows x nr, gramRows dividing nr
    MicroKernelFn multiply;
    MicroKernelFn multiplySubtract;  // c[r][j] = c[r][j] - a * b for p ascending
    ScaledKernelFn multiplyScaled;   // the projection's last block of k, times y
    GramKernelFn gram;
    // The same tile where it meets the diagonal: gramLeading[v - 1] takes
    // the strip's first v vectors of columns only (v up to nr / lanes),
    // leaving the others, above the diagonal, alone.
    GramKernelFn gramLeading[kMaxGramVectors];
    int lanes;  // doubles a vector holds
    SubtractScaledFn subtractScaled;
    SubtractScaledMaxFn subtractScaledMax;
    ScaleRowsFn scaleRows;  // products by y (the MPI bands' projection), then their sums in order
    AddRowsFn addRows;
};

// The set operations use now: the best the processor has, unless the
// environment's VELTRANE_ISA names a lower one or a test forced one.
const KernelSet& ActiveKernels();
// The best set the processor has, as Highway's dispatch chooses it.
const KernelSet& BestKernels();
// Every compiled set the processor can run, best first; the last is
// Highway's portable one.
const std::vector<const KernelSet*>& AvailableKernels();
// The available set named name (case ignored; "avx512" for AVX3,
// "portable", "scalar" and "emu128" for the portable one), or nullptr.
const KernelSet* FindKernels(const char* name);
// For tests and benchmarks, between operations: every operation from now
// on takes set; ResetKernels returns to the default.
void ForceKernels(const KernelSet& set);
void ResetKernels();

}  // namespace kernels
