// Every path of the blocked product against the literal chain of each
// element, bit for bit: each option of GemmAccumulate, the edge tiles, the
// passes, phases and blocks of k, the tiles of large products, on every
// kernel set of the processor, with one thread and with several. Sizes
// come from the product's own tile, pass and phase sizes.
#include "matrix/RealMatrix.h"
#include "matrix/kernels/Gemm.h"
#include "matrix/kernels/KernelSet.h"
#include "matrix/parallel/ThreadPool.h"
#include "tests/engine/EngineSupport.h"
#include "tests/engine/KernelPathTest.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <tuple>
#include <vector>

using testing_support::FromFlat;
using testing_support::SameBits;
using testing_support::SameValue;
using Kind = testing_support::ValueSource::Kind;

namespace {

using kernels::GemmOptions;

const GemmOptions kDefaults;

int RoundUp(int count, int width)
{
    return (count + width - 1) / width * width;
}

// The depth of one block of k for which the panels of an m x n product
// fill a phase `blocks` times over (at least once).
int DepthForBlocksPerPhase(int m, int n, int blocks, int MR, int NR)
{
    const std::size_t panelDoubles = static_cast<std::size_t>(RoundUp(m, MR) + RoundUp(n, NR));
    return static_cast<int>(kernels::PhaseBytes() / (panelDoubles * sizeof(double) * blocks));
}

struct Case {
    std::string what;
    int m, n, k;
    GemmOptions options;
    bool packBoth = false;  // B(p, c) = A(c, p): both operands from one matrix, as for A^T A
};

GemmOptions With(void (*set)(GemmOptions&))
{
    GemmOptions o;
    set(o);
    return o;
}

// The cases for the register tile mr x nr.
std::vector<Case> Cases(int MR, int NR)
{
    const int kc = kDefaults.kc;
    const int kTaskRows = kDefaults.taskRowStrips * MR;
    const int kTaskCols = kDefaults.taskColStrips * NR;
    std::vector<Case> cases = {
        {"onto C, edge tiles, two blocks of k", kTaskRows + 1, kTaskCols + NR + 1, kc + 1, kDefaults},
        {"subtracted from C", kTaskRows + MR + 1, kTaskCols + 1, kc + 1,
         With([](GemmOptions& o) { o.subtract = true; })},
        {"from zero, several blocks in one phase", kTaskRows + MR + 1, NR + 1, 2 * kc + 1,
         With([](GemmOptions& o) { o.startFromZero = true; })},
        {"subtracted from zero, whole tiles", 2 * MR, 2 * NR, 3, With([](GemmOptions& o) {
             o.startFromZero = true;
             o.subtract = true;
         })},
        {"subtracted from zero, edge tiles", MR + 1, NR - 1, kc + 2, With([](GemmOptions& o) {
             o.startFromZero = true;
             o.subtract = true;
         })},
        {"lower triangle, tasks above the diagonal", 2 * kTaskCols + 1, 2 * kTaskCols + 1, 5,
         With([](GemmOptions& o) { o.lowerOnly = true; })},
        {"lower triangle, a pass above the diagonal", MR + 1, kernels::kOuterCols + 1, 3,
         With([](GemmOptions& o) { o.lowerOnly = true; })},
        // Rows past the first column of the second pass: that pass meets the diagonal.
        {"lower triangle from zero, a pass across the diagonal", kernels::kOuterCols / 2 + kTaskRows + 1,
         kernels::kOuterCols + 1, 2, With([](GemmOptions& o) {
             o.lowerOnly = true;
             o.startFromZero = true;
         })},
        {"on the calling thread alone", 2 * kTaskRows + 1, 2 * kTaskCols + 1, 7,
         With([](GemmOptions& o) { o.parallel = false; })},
        {"small task tiles", 3 * MR + 1, 3 * NR + 1, 9, With([](GemmOptions& o) {
             o.taskRowStrips = 1;
             o.taskColStrips = 1;
         })},
        {"both panels packed together", kernels::kSharedChunk + 1, kernels::kSharedChunk + 1, 4,
         With([](GemmOptions& o) { o.lowerOnly = true; }), true},
        {"both panels from one matrix, not square", kernels::kSharedChunk + 1, MR + 2, 4, kDefaults, true},
        {"nothing to add", MR + 1, NR + 1, 0, kDefaults},
        {"nothing to add, from zero", MR + 1, NR + 1, 0, With([](GemmOptions& o) { o.startFromZero = true; })},
        {"no columns", MR, 0, 5, With([](GemmOptions& o) { o.startFromZero = true; })},
        {"no rows", 0, NR, 5, With([](GemmOptions& o) { o.startFromZero = true; })},
    };
    // Panels too large for one phase even with a single block of k; from
    // zero, so the later phases must add to what the first one left.
    Case oneBlock{"from zero, one block per phase", MR + 1, NR + 1, 0, kDefaults};
    oneBlock.options.startFromZero = true;
    oneBlock.options.kc = DepthForBlocksPerPhase(oneBlock.m, oneBlock.n, 1, MR, NR) + 1;
    oneBlock.k = oneBlock.options.kc + 1;
    cases.push_back(oneBlock);
    // Two blocks per phase over three blocks of k: the last phase holds fewer.
    Case shortPhase{"a last phase with fewer blocks", MR + 1, NR + 1, 0, kDefaults};
    shortPhase.options.kc = DepthForBlocksPerPhase(shortPhase.m, shortPhase.n, 2, MR, NR);
    shortPhase.k = 3 * shortPhase.options.kc;
    cases.push_back(shortPhase);
    return cases;
}

class ProductPathTest : public testing_support::KernelPathTest {
protected:
    testing_support::ValueSource values{20261223};
};

TEST_P(ProductPathTest, EveryOptionGivesTheLiteralChainOfEachElement)
{
    const double kOutside = -7.25;  // beyond C's columns, in its row stride: never written
    for (const Case& c : Cases(MR, NR)) {
        SCOPED_TRACE(c.what + ": " + std::to_string(c.m) + "x" + std::to_string(c.k) + " by " + std::to_string(c.k) +
                     "x" + std::to_string(c.n));
        const Kind kind = c.m % 2 ? Kind::Special : Kind::Reals;
        // A (m x k) and B (k x n); with packBoth both come from one k x max(m, n) matrix S:
        // A(i, p) = S(p, i), B(p, j) = S(p, j).
        oracle::Flat a, b, s;
        if (c.packBoth) {
            s = values.Matrix(c.k, std::max(c.m, c.n), kind);
            a = oracle::Flat(c.m, c.k);
            b = oracle::Flat(c.k, c.n);
            for (int p = 0; p < c.k; ++p) {
                for (int i = 0; i < c.m; ++i) a.at(i, p) = s.at(p, i);
                for (int j = 0; j < c.n; ++j) b.at(p, j) = s.at(p, j);
            }
        } else {
            a = values.Matrix(c.m, c.k, kind);
            b = values.Matrix(c.k, c.n, kind);
        }
        const long ldc = c.n + 3;
        std::vector<double> C(static_cast<std::size_t>(std::max(c.m, 1)) * ldc, kOutside);
        for (int i = 0; i < c.m; ++i)
            for (int j = 0; j < c.n; ++j)
                C[i * ldc + j] = c.options.startFromZero ? (j % 2 ? std::numeric_limits<double>::quiet_NaN() : -0.0)
                                                         : values.Next(kind);
        const std::vector<double> before = C;

        const double* A = a.a.data();
        const double* B = b.a.data();
        const int k = c.k, n = c.n;
        kernels::GemmOperands operands{
            [A, k](double* dst, int i0, int rows, int p0, int kc, int mr) {
                kernels::PackRowMajorA(A, k, dst, i0, rows, p0, kc, mr);
            },
            [B, n](double* dst, int p0, int kc, int j0, int cols, int nr) {
                kernels::PackRowMajorB(B, n, dst, p0, kc, j0, cols, nr);
            },
            {},
        };
        if (c.packBoth)
            operands.packBoth = [A, B, k, n](double* dstA, double* dstB, int c0, int count, int p0, int kc, int mr,
                                             int nr) {
                kernels::PackRowMajorA(A, k, dstA, c0, count, p0, kc, mr);
                kernels::PackRowMajorB(B, n, dstB, p0, kc, c0, count, nr);
            };
        kernels::GemmAccumulate(c.m, c.n, c.k, operands, C.data(), ldc, c.options);

        for (int i = 0; i < c.m; ++i) {
            for (int j = 0; j < c.n; ++j) {
                if (c.options.lowerOnly && j > i) continue;  // no part of a symmetric C's result
                double sum = c.options.startFromZero ? 0.0 : before[i * ldc + j];
                for (int p = 0; p < c.k; ++p) {
                    const double product = a.at(i, p) * b.at(p, j);
                    sum = c.options.subtract ? sum - product : sum + product;
                }
                ASSERT_TRUE(SameValue(C[i * ldc + j], sum))
                    << "element (" << i << ", " << j << ") is " << C[i * ldc + j] << ", expected " << sum;
            }
            for (long j = c.n; j < ldc; ++j) ASSERT_EQ(C[i * ldc + j], kOutside) << "row " << i << " beyond C";
        }
        if (c.m == 0) {
            for (double v : C) ASSERT_EQ(v, kOutside);
        }
    }
}

TEST_P(ProductPathTest, LargeProductsWithTheLargeTilesAndEdges)
{
    // Past the switch to the large tiles, ending in a partial tile both ways,
    // over two of MultiplyRowMajor's blocks of k. The literal product of a set
    // of rows is the judge: the first and last row of every task's rows, and
    // the last rows.
    const int m = kernels::kLargeProductFrom + MR + 1;
    const int n = kernels::kLargeProductFrom + NR + 1;
    const int k = kernels::kProductDepth + 1;
    const int taskRows = kernels::kLargeTaskRowStrips * MR;
    const oracle::Flat a = values.Matrix(m, k, Kind::Special);
    const oracle::Flat b = values.Matrix(k, n, Kind::Reals);
    const CRealMatrix product = FromFlat(a).Multiply(FromFlat(b));
    ASSERT_EQ(product.GetRowCount(), m);
    ASSERT_EQ(product.GetColCount(), n);

    std::vector<int> rows;
    for (int r = 0; r < m; r += taskRows) rows.insert(rows.end(), {r, std::min(m, r + taskRows) - 1});
    for (int r = m - MR - 1; r < m; ++r) rows.push_back(r);
    oracle::Flat picked(static_cast<int>(rows.size()), k);
    for (std::size_t i = 0; i < rows.size(); ++i)
        for (int p = 0; p < k; ++p) picked.at(static_cast<int>(i), p) = a.at(rows[i], p);
    const oracle::Flat expected = oracle::Multiply(picked, b);
    for (std::size_t i = 0; i < rows.size(); ++i)
        for (int j = 0; j < n; ++j)
            ASSERT_TRUE(SameValue(product.GetAt(rows[i], j), expected.at(static_cast<int>(i), j)))
                << "element (" << rows[i] << ", " << j << ")";
}

INSTANTIATE_TEST_SUITE_P(Paths, ProductPathTest, testing_support::EveryKernelPath(), testing_support::KernelPathName);

}  // namespace
