// The kernels of every instruction set from one source: Highway compiles
// this file once for each of its targets (foreach_target.h), each with its
// own register tiles, and HWY_EXPORT keeps one table of them. Only
// separate multiplies and adds: no MulAdd, and -ffp-contract=off keeps the
// compiler from fusing them on the targets that have FMA.

// Scalable vectors (SVE, RVV) cannot be held in arrays of registers, as
// the tiles here are; NEON serves Arm.
#ifndef HWY_DISABLED_TARGETS
#define HWY_DISABLED_TARGETS (HWY_SVE | HWY_SVE2 | HWY_SVE_256 | HWY_SVE2_128 | HWY_RVV)
#endif
// Ice Lake and Zen 4 or later: AVX-512 with its later extensions.
#ifndef HWY_WANT_AVX3_DL
#define HWY_WANT_AVX3_DL
#endif

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "matrix/kernels/SimdKernels.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep

#include <hwy/highway.h>

#include "matrix/kernels/Gemm.h"
#include "matrix/kernels/KernelSet.h"
#include "matrix/kernels/NormalEquations.h"

#include <cmath>

HWY_BEFORE_NAMESPACE();
namespace kernels {
namespace HWY_NAMESPACE {
namespace {

namespace hn = hwy::HWY_NAMESPACE;

#if HWY_ARCH_X86 || HWY_TARGET == HWY_SCALAR || HWY_TARGET == HWY_EMU128
using D = hn::ScalableTag<double>;
#else
using D = hn::CappedTag<double, 2>;
#endif
using V = decltype(hn::Zero(D()));
constexpr int kLanes = static_cast<int>(hn::MaxLanes(D()));

// The register tiles: rows of the product's tile, its width in vectors,
// and the Gram's rows, so that the accumulators, the vectors of B and a
// broadcast fit the target's registers.
#if HWY_TARGET == HWY_AVX3 || HWY_TARGET == HWY_AVX3_DL
// 32 registers of 8: 24 accumulators (8 x 24) for both tiles; 8 broadcasts
// and 3 loads of B per 24 multiplies.
constexpr int kRows = 8, kVectors = 3, kGramRows = 8;
#elif HWY_TARGET == HWY_AVX2 || HWY_TARGET == HWY_SSE4 || HWY_TARGET == HWY_SSSE3
// 16 registers: 12 accumulators (6 x 2 vectors), the Gram 8 (4 x 2 vectors).
constexpr int kRows = 6, kVectors = 2, kGramRows = 4;
#elif HWY_TARGET == HWY_SCALAR || HWY_TARGET == HWY_EMU128
constexpr int kRows = 4, kVectors = 4 / kLanes, kGramRows = 4;
#else
// 32 registers of 2 (NEON): 24 accumulators.
constexpr int kRows = 6, kVectors = 4, kGramRows = 4;
#endif
constexpr int kWidth = kVectors * kLanes;
static_assert(kRows <= kMaxMR && kWidth <= kMaxNR && kWidth % kGramRows == 0 && kVectors <= kMaxGramVectors,
              "tiles within the shared bounds");
static_assert(kSharedChunk % kRows == 0 && kSharedChunk % kWidth == 0 && kProjectionChunk % kRows == 0,
              "the shared chunks end on whole strips");

// Rows x (Vectors lanes) of C, for p = 0 .. kc-1 in this order:
// c[r][j] = c[r][j] +- a[p * AStride + r] * b[p * kWidth + j]; Vectors
// below kVectors leaves the rest of the strip's columns alone. With
// scale, each finished row r is stored times scale[r] instead.
template <int Rows, bool Subtract, int AStride, int Vectors = kVectors>
HWY_INLINE void Tile(int kc, const double* HWY_RESTRICT a, const double* HWY_RESTRICT b, double* HWY_RESTRICT c,
                     long ldc, bool load, const double* HWY_RESTRICT scale = nullptr)
{
    const D d;
    V acc[Rows][Vectors];
    HWY_UNROLL(16)
    for (int r = 0; r < Rows; ++r) {
        HWY_UNROLL(16)
        for (long v = 0; v < Vectors; ++v) acc[r][v] = load ? hn::LoadU(d, c + r * ldc + v * kLanes) : hn::Zero(d);
    }
    for (int p = 0; p < kc; ++p) {
        V bv[Vectors];
        HWY_UNROLL(16)
        for (long v = 0; v < Vectors; ++v) bv[v] = hn::LoadU(d, b + v * kLanes);
        HWY_UNROLL(16)
        for (int r = 0; r < Rows; ++r) {
            const V av = hn::Set(d, a[r]);
            HWY_UNROLL(16)
            for (long v = 0; v < Vectors; ++v)
                acc[r][v] = Subtract ? hn::Sub(acc[r][v], hn::Mul(av, bv[v])) : hn::Add(acc[r][v], hn::Mul(av, bv[v]));
        }
        a += AStride;
        b += kWidth;
    }
    if (scale != nullptr) {
        HWY_UNROLL(16)
        for (int r = 0; r < Rows; ++r) {
            const V sr = hn::Set(d, scale[r]);
            HWY_UNROLL(16)
            for (long v = 0; v < Vectors; ++v) acc[r][v] = hn::Mul(acc[r][v], sr);
        }
    }
    HWY_UNROLL(16)
    for (int r = 0; r < Rows; ++r) {
        HWY_UNROLL(16)
        for (long v = 0; v < Vectors; ++v) hn::StoreU(acc[r][v], d, c + r * ldc + v * kLanes);
    }
}

void Multiply(int kc, const double* a, const double* b, double* c, long ldc, bool load)
{
    Tile<kRows, false, kRows>(kc, a, b, c, ldc, load);
}

void MultiplyScaled(int kc, const double* a, const double* b, double* c, long ldc, bool load, const double* scale)
{
    Tile<kRows, false, kRows>(kc, a, b, c, ldc, load, scale);
}

void MultiplySubtract(int kc, const double* a, const double* b, double* c, long ldc, bool load)
{
    Tile<kRows, true, kRows>(kc, a, b, c, ldc, load);
}

void Gram(int kc, const double* a, const double* b, double* c, long ldc)
{
    Tile<kGramRows, false, kWidth>(kc, a, b, c, ldc, true);
}

// The Gram's tile on the diagonal: only its first Vectors vectors of
// columns reach into the lower triangle.
template <int Vectors>
void GramLeading(int kc, const double* a, const double* b, double* c, long ldc)
{
    Tile<kGramRows, false, kWidth, (Vectors < kVectors ? Vectors : kVectors)>(kc, a, b, c, ldc, true);
}

void SubtractScaled(double* dst, const double* src, double f, long n)
{
    const D d;
    const V fv = hn::Set(d, f);
    long k = 0;
    for (; k + kLanes <= n; k += kLanes)
        hn::StoreU(hn::Sub(hn::LoadU(d, dst + k), hn::Mul(fv, hn::LoadU(d, src + k))), d, dst + k);
    for (; k < n; ++k) dst[k] = dst[k] - f * src[k];
}

// Four running maxima: one alone makes each vector wait for the compare
// and select of the one before, which halves the speed from the cache.
double SubtractScaledMax(double* dst, const double* src, double f, long n)
{
    const D d;
    const V fv = hn::Set(d, f);
    constexpr long kRunning = 4;
    V best[kRunning];
    for (V& b : best) b = hn::Zero(d);
    auto step = [&](long k, V& b) {
        const V v = hn::Sub(hn::LoadU(d, dst + k), hn::Mul(fv, hn::LoadU(d, src + k)));
        hn::StoreU(v, d, dst + k);
        const V magnitude = hn::Abs(v);
        b = hn::IfThenElse(hn::Gt(magnitude, b), magnitude, b);  // a NaN is never greater
    };
    long k = 0;
    for (; k + kRunning * kLanes <= n; k += kRunning * kLanes) {
        HWY_UNROLL(4)
        for (long r = 0; r < kRunning; ++r) step(k + r * kLanes, best[r]);
    }
    for (; k + kLanes <= n; k += kLanes) step(k, best[0]);
    HWY_ALIGN double lanes[kLanes];
    double m = 0.0;
    for (const V& b : best) {
        hn::Store(b, d, lanes);
        for (double lane : lanes)
            if (lane > m) m = lane;
    }
    for (; k < n; ++k) {
        dst[k] = dst[k] - f * src[k];
        if (std::fabs(dst[k]) > m) m = std::fabs(dst[k]);
    }
    return m;
}

void ScaleRows(double* rows, long ld, const double* y, int count, int width)
{
    const D d;
    for (int j = 0; j < count; ++j) {
        const V yj = hn::Set(d, y[j]);
        double* row = rows + j * ld;
        int r = 0;
        for (; r + kLanes <= width; r += kLanes) hn::StoreU(hn::Mul(hn::LoadU(d, row + r), yj), d, row + r);
        for (; r < width; ++r) row[r] = row[r] * y[j];
    }
}

void AddRows(double* sums, const double* rows, long ld, int count, int width)
{
    const D d;
    // Four rows per pass over the sums, each sum still taking its terms one
    // after another in row order.
    int j = 0;
    for (; j + 4 <= count; j += 4) {
        const double* r0 = rows + j * ld;
        const double* r1 = r0 + ld;
        const double* r2 = r1 + ld;
        const double* r3 = r2 + ld;
        int r = 0;
        for (; r + kLanes <= width; r += kLanes) {
            V s = hn::LoadU(d, sums + r);
            s = hn::Add(s, hn::LoadU(d, r0 + r));
            s = hn::Add(s, hn::LoadU(d, r1 + r));
            s = hn::Add(s, hn::LoadU(d, r2 + r));
            s = hn::Add(s, hn::LoadU(d, r3 + r));
            hn::StoreU(s, d, sums + r);
        }
        for (; r < width; ++r) sums[r] = (((sums[r] + r0[r]) + r1[r]) + r2[r]) + r3[r];
    }
    for (; j < count; ++j) {
        const double* row = rows + j * ld;
        int r = 0;
        for (; r + kLanes <= width; r += kLanes)
            hn::StoreU(hn::Add(hn::LoadU(d, sums + r), hn::LoadU(d, row + r)), d, sums + r);
        for (; r < width; ++r) sums[r] = sums[r] + row[r];
    }
}

}  // namespace

const KernelSet* TargetKernels()
{
    static const KernelSet set{hwy::TargetName(HWY_TARGET),
                               HWY_TARGET,
                               kRows,
                               kWidth,
                               kGramRows,
                               &Multiply,
                               &MultiplySubtract,
                               &MultiplyScaled,
                               &Gram,
                               {&GramLeading<1>, &GramLeading<2>, &GramLeading<3>, &GramLeading<4>},
                               kLanes,
                               &SubtractScaled,
                               &SubtractScaledMax,
                               &ScaleRows,
                               &AddRows};
    return &set;
}

}  // namespace HWY_NAMESPACE
}  // namespace kernels
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace kernels {

HWY_EXPORT(TargetKernels);

const KernelSet& BestKernels()
{
    return *HWY_DYNAMIC_DISPATCH(TargetKernels)();
}

const std::vector<const KernelSet*>& AvailableKernels()
{
    static const std::vector<const KernelSet*> sets = [] {
        std::vector<const KernelSet*> found;
        const std::int64_t supported = hwy::SupportedTargets();
        // The table's first entry chooses and calls; the others are the
        // compiled targets, best first, the portable one last (or nullptr).
        bool first = true;
        for (const auto entry : HWY_DISPATCH_TABLE(TargetKernels)) {
            if (first || entry == nullptr) {
                first = false;
                continue;
            }
            const KernelSet* set = entry();
            const bool portable = set->target == HWY_SCALAR || set->target == HWY_EMU128;
            bool seen = false;
            for (const KernelSet* earlier : found) seen = seen || earlier->target == set->target;
            if (!seen && (portable || (supported & set->target) != 0)) found.push_back(set);
        }
        return found;
    }();
    return sets;
}

}  // namespace kernels
#endif  // HWY_ONCE
