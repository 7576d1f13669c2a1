// The banded steps of the fit that the processes of a distributed fit run,
// here one share after another in one process: whatever the shares and the
// bands, the Gram and the projection's sums are the literal ones.
#include "matrix/stream/BandKernels.h"
#include "matrix/kernels/KernelSet.h"
#include "matrix/kernels/NormalEquations.h"
#include "tests/engine/EngineSupport.h"
#include "tests/engine/KernelPathTest.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using testing_support::SameBits;
using Kind = testing_support::ValueSource::Kind;
using oracle::Design;

// Splits the observations of a fit into shares, runs the banded kernels on them in turn and
// compares the results bit for bit with plain matrix products from the oracle. Each share is
// packed, its Gram contributions are added band by band into one common buffer, then its
// projection products are formed and folded into one vector. Floating-point addition depends on
// order, so shares are visited in order of observations within each band. A separate test checks
// how BandBounds cuts strips into bands.
CRealMatrix AsMatrix(const std::vector<double>& values, int rows, int cols)
{
    // values may be longer than the matrix: the folded vector is padded to its stride, and only
    // its leading elements are copied.
    CRealMatrix m(rows, cols);
    std::copy(values.begin(), values.begin() + static_cast<long>(rows) * cols, m.Data());
    return m;
}

// Adds nothing to its base; it gives the suite a name to instantiate over the kernel paths.
class BandKernelsTest : public testing_support::KernelPathTest {};

TEST_P(BandKernelsTest, SharesAndBandsGiveTheLiteralSums)
{
    struct Case {
        int n;
        std::vector<int> shares;  // observations of each process, in order
        int bands;
    };
    constexpr int E = stream::kShareEpoch;
    // The sizes sit on edges: NR - 1 variables make NR columns and so exactly one strip for two
    // bands, a share of 0 is a process without observations, and E + 1 and E - 1 end just past and
    // just short of an epoch.
    const Case cases[] = {
        {3, {50}, 1},
        {NR - 1, {1, 0, 97, 3}, 2},
        {2 * NR + 3, {E + 1, E - 1, 5}, 3},
        {2 * NR + 3, {2 * E + kernels::kGramDepth + 1, 1}, 100},  // more bands than strips
        {40, {300, 301, 299, 2 * kernels::kProjectionChunk + 1}, 4},
        {2 * 8 * NR + 3, {200, 1, 150}, 3},  // bands that start inside a strip's rows
        {2 * 8 * NR + 3, {700, 7}, 4},       // bands of several threads' tiles
        {2 * NR + 3, {25000, 3}, 2},         // a fold shared out among threads
    };
    testing_support::ValueSource values(77);
    for (const Case& c : cases) {
        int m = 0;
        for (const int s : c.shares) m += s;
        const oracle::Flat X = values.Matrix(m, c.n, Kind::Reals);
        const oracle::Flat Y = values.Matrix(m, 1, Kind::Reals);
        // Random values, not the true inverse of the Gram: only the arithmetic of the products is
        // tested, so any matrix of this size will do.
        const oracle::Flat inverse = values.Matrix(c.n + 1, c.n + 1, Kind::Reals);
        const oracle::Flat A = Design(X);
        const int columns = c.n + 1;
        // Rounded up, so the last strip may be only partly filled.
        const int strips = (columns + NR - 1) / NR;

        // Each share packed as a process reads it: blocks of rows that do
        // not keep to the epochs, taken in any order once there is room for
        // all, or appended with the room growing.
        std::vector<std::unique_ptr<stream::PackedShare>> shares;
        int first = 0;
        for (std::size_t r = 0; r < c.shares.size(); ++r) {
            const int rows = c.shares[r];
            auto share = std::make_unique<stream::PackedShare>(c.n);
            const int block = 97;
            const double* at = X.a.data() + static_cast<long>(first) * c.n;
            if (r % 2 == 0) {
                share->Reserve(rows);
                // Starts at the last block and goes down: 300 rows begin at 299 / 97 * 97 = 291
                // with 9 rows, then 194, 97 and 0 with 97 each.
                for (int b0 = (rows - 1) / block * block; b0 >= 0; b0 -= block)
                    share->Pack(at + static_cast<long>(b0) * c.n, b0, std::min(block, rows - b0));
            } else {
                for (int b0 = 0; b0 < rows; b0 += block) {
                    // May ask for more room than there are rows, and must keep the rows packed so
                    // far.
                    share->Reserve(b0 + block);
                    share->Pack(at + static_cast<long>(b0) * c.n, b0, std::min(block, rows - b0));
                }
            }
            // Gives the true number of rows, which Reserve may have exceeded. An empty share here
            // gets this call alone.
            share->Finish(rows);
            shares.push_back(std::move(share));
            first += rows;
        }

        const long ld = kernels::GramSumsStride(c.n);
        ASSERT_EQ(shares[0]->Stride(), ld);
        // Starts at zero because every band and share adds to it.
        std::vector<double> sums(static_cast<std::size_t>(ld * ld), 0.0);
        const std::vector<int> gramBands = stream::BandBounds(strips, c.bands, true);
        for (std::size_t b = 0; b + 1 < gramBands.size(); ++b)
            for (const auto& share : shares)
                stream::AccumulateGramBand(*share, gramBands[b], gramBands[b + 1], sums.data());
        std::vector<double> N(static_cast<std::size_t>(columns) * columns);
        // Only the lower triangle of the sums is read; symmetry supplies the rest. The sums have
        // stride ld, N has no padding.
        for (int a = 0; a < columns; ++a)
            for (int k = 0; k <= a; ++k) N[a * columns + k] = N[k * columns + a] = sums[a * ld + k];
        ASSERT_TRUE(SameBits(AsMatrix(N, columns, columns), oracle::Multiply(oracle::Transpose(A), A)))
            << m << " x " << c.n << " in " << c.bands << " bands";

        const long qld = stream::ProductsStride(c.n);
        std::vector<double> b(static_cast<std::size_t>(qld), 0.0);
        first = 0;
        for (std::size_t r = 0; r < shares.size(); ++r) {
            // The fold below reads the products from the share's own data, so this must run for
            // every share first, and only after the Gram bands, which need the packed rows.
            stream::ProjectionProducts(inverse.a.data(), *shares[r], Y.a.data() + first, 1);
            first += c.shares[r];
        }
        // Bounds count strips and are multiplied by NR to give columns. The last one can pass the
        // true number of columns.
        const std::vector<int> foldBands = stream::BandBounds(strips, c.bands, false);
        for (std::size_t k = 0; k + 1 < foldBands.size(); ++k)
            for (std::size_t r = 0; r < shares.size(); ++r)
                stream::FoldProducts(b.data(), shares[r]->Data(), c.shares[r], qld, foldBands[k] * NR,
                                     foldBands[k + 1] * NR);
        // The inverse is multiplied by the transposed design first and by Y second; the other
        // grouping could round differently and break the comparison of bits.
        const oracle::Flat P = oracle::Multiply(inverse, oracle::Transpose(A));
        ASSERT_TRUE(SameBits(AsMatrix(b, columns, 1), oracle::Multiply(P, Y))) << m << " x " << c.n;
    }
}

TEST(BandBoundsTest, BandsCoverEveryStripOnceAndNeverEmpty)
{
    for (const bool triangle : {true, false})
        for (const int strips : {1, 2, 7, 63})
            for (const int bands : {1, 2, 5, 100}) {
                const std::vector<int> b = stream::BandBounds(strips, bands, triangle);
                ASSERT_EQ(b.front(), 0);
                ASSERT_EQ(b.back(), strips);
                // Surplus bands are dropped: 5 bands over 2 strips give 2 bands, hence 3 bounds.
                ASSERT_EQ(static_cast<int>(b.size()) - 1, std::min(bands, strips));
                // Strictly rising bounds from 0 to strips leave no gap, no overlap and no empty
                // band.
                for (std::size_t k = 1; k < b.size(); ++k) ASSERT_LT(b[k - 1], b[k]);
            }
}

// Without this the TEST_P above would have no parameters to run with. The bounds test uses no
// kernels and is a plain TEST.
INSTANTIATE_TEST_SUITE_P(Paths, BandKernelsTest, testing_support::EveryKernelPath(), testing_support::KernelPathName);

}  // namespace
