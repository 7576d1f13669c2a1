/*
 * Checks how a matrix owns its element array: the counts it reports, whether an array exists at
 * all, and what the elements hold after construction, resizing, copying, assignment and moves. The
 * counts and the array are tested apart, because a resize that fails still stores the counts and
 * leaves Data() null. The tests share no state, and several compare array pointers or bits where
 * comparing values would miss a difference. The last two turn to shapes near the largest int and
 * to the block arithmetic that loops over them rely on.
 */
#include "matrix/RealMatrix.h"
#include "matrix/kernels/Index.h"
#include "tests/EngineSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <limits>
#include <memory>
#include <utility>

using testing_support::Bits;
using testing_support::MakeMatrix;
using testing_support::SameBits;

TEST(MatrixStorageTest, DefaultIsOneByOneZero)
{
    const CRealMatrix m;
    EXPECT_EQ(m.GetRowCount(), 1);
    EXPECT_EQ(m.GetColCount(), 1);
    EXPECT_EQ(Bits(m.GetAt(0, 0)), Bits(0.0));
}

TEST(MatrixStorageTest, ConstructorWithCountsGivesZeros)
{
    const CRealMatrix m(2, 3);
    EXPECT_EQ(m.GetRowCount(), 2);
    EXPECT_EQ(m.GetColCount(), 3);
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_EQ(Bits(m.GetAt(i, j)), Bits(0.0));
}

// A count of zero is a valid shape, unlike a negative one: Resize succeeds and Data() is not null.
// SetAt still refuses (0, 0), since no row 0 exists.
TEST(MatrixStorageTest, ResizeToNoRowsKeepsAnArray)
{
    CRealMatrix m;
    EXPECT_TRUE(m.Resize(0, 5));
    EXPECT_EQ(m.GetRowCount(), 0);
    EXPECT_EQ(m.GetColCount(), 5);
    EXPECT_NE(m.Data(), nullptr);
    EXPECT_FALSE(m.SetAt(0, 0, 1.0));
}

TEST(MatrixStorageTest, NegativeCountFailsButKeepsTheCounts)
{
    CRealMatrix m;
    EXPECT_FALSE(m.Resize(-1, 3));
    EXPECT_EQ(m.GetRowCount(), -1);
    EXPECT_EQ(m.GetColCount(), 3);
    EXPECT_EQ(m.Data(), nullptr);
    EXPECT_FALSE(m.SetAt(0, 0, 1.0));
    // Two negative counts multiply to a positive count; still no array.
    EXPECT_FALSE(m.Resize(-2, -3));
    EXPECT_EQ(m.Data(), nullptr);
    // Copying, assigning and destroying a matrix without an array are safe.
    CRealMatrix copy(m);
    EXPECT_EQ(copy.GetRowCount(), -2);
    EXPECT_EQ(copy.Data(), nullptr);
    // Starts as 1 x 1 with an array of its own, so the assignment has to drop that array as well
    // as take over the counts -2 and -3.
    CRealMatrix assigned;
    assigned = m;
    EXPECT_EQ(assigned.GetColCount(), -3);
    EXPECT_EQ(assigned.Data(), nullptr);
}

TEST(MatrixStorageTest, SizesThatCannotBeRepresentedFailInsteadOfWrapping)
{
    // About 2^62 elements of 8 bytes come to 2^65 bytes, past a 64-bit size. A product that
    // wrapped could end up as a small allocation under huge counts.
    CRealMatrix m;
    EXPECT_FALSE(m.Resize(INT_MAX, INT_MAX));
    EXPECT_EQ(m.GetRowCount(), INT_MAX);
    EXPECT_EQ(m.GetColCount(), INT_MAX);
    EXPECT_EQ(m.Data(), nullptr);
    EXPECT_FALSE(m.SetAt(0, 0, 1.0));
}

TEST(MatrixStorageTest, OutOfMemoryRaisesBadAllocWithCountsStored)
{
    // 2^31 x 2^20 doubles (16 PiB) fits the size type but no address space.
    CRealMatrix m;
    // Unlike a size that cannot be represented, this one is reported by an exception and not by
    // the return value. The counts are already stored by then, and the former 1 x 1 array is gone.
    EXPECT_THROW(m.Resize(INT_MAX, 1 << 20), std::bad_alloc);
    EXPECT_EQ(m.GetRowCount(), INT_MAX);
    EXPECT_EQ(m.Data(), nullptr);
    EXPECT_TRUE(m.Resize(1, 1));  // the matrix stays usable
}

TEST(MatrixStorageTest, ResizeDiscardsTheContents)
{
    CRealMatrix m = MakeMatrix({{1, 2}, {3, 4}});
    // The shape stays 2 x 2, so a shortcut for unchanged counts that kept the old elements would
    // fail here.
    EXPECT_TRUE(m.Resize(2, 2));
    EXPECT_TRUE(SameBits(m, MakeMatrix({{0, 0}, {0, 0}})));
}

TEST(MatrixStorageTest, SetAtTestsEveryBound)
{
    // Not square, so that mixed-up bounds show: with rows and columns swapped, (0, 2) would be
    // accepted and (2, 1) refused.
    CRealMatrix m(3, 2);
    EXPECT_FALSE(m.SetAt(-1, 0, 9));
    EXPECT_FALSE(m.SetAt(0, -1, 9));
    EXPECT_FALSE(m.SetAt(0, 2, 9));
    EXPECT_FALSE(m.SetAt(3, 0, 9));
    EXPECT_TRUE(SameBits(m, CRealMatrix(3, 2)));
    EXPECT_TRUE(m.SetAt(2, 1, 9));
    EXPECT_EQ(m.GetAt(2, 1), 9);
}

TEST(MatrixStorageTest, CopiesAreDeep)
{
    // Held by pointer so that the source can be destroyed before the assigned matrix is read; a
    // shared array would be gone by then.
    auto source = std::make_unique<CRealMatrix>(MakeMatrix({{1, 2}, {3, 4}, {5, 6}}));
    CRealMatrix copy(*source);
    EXPECT_TRUE(SameBits(copy, *source));
    copy.SetAt(0, 0, 100);
    EXPECT_EQ(source->GetAt(0, 0), 1);
    CRealMatrix assigned;
    assigned = *source;
    source.reset();
    EXPECT_TRUE(SameBits(assigned, MakeMatrix({{1, 2}, {3, 4}, {5, 6}})));
    EXPECT_EQ(copy.GetAt(2, 1), 6);
}

TEST(MatrixStorageTest, SelfAssignmentChangesNothing)
{
    // The negative zero equals 0.0 as a value, so only a comparison of bits notices if its sign is
    // lost.
    CRealMatrix m = MakeMatrix({{1, -0.0}, {3, 4}});
    const double* before = m.Data();
    CRealMatrix& alias = m;
    m = alias;
    EXPECT_EQ(m.Data(), before);
    EXPECT_TRUE(SameBits(m, MakeMatrix({{1, -0.0}, {3, 4}})));
}

TEST(MatrixStorageTest, MovesHandTheArrayOver)
{
    // The same pointer after each move shows that the array changed hands and no element was
    // copied. Construction and assignment are both tried; the assignment's target owns a 1 x 1
    // array beforehand.
    CRealMatrix source = MakeMatrix({{1, 2}});
    const double* array = source.Data();
    CRealMatrix moved(std::move(source));
    EXPECT_EQ(moved.Data(), array);
    CRealMatrix target;
    target = std::move(moved);
    EXPECT_EQ(target.Data(), array);
    EXPECT_TRUE(SameBits(target, MakeMatrix({{1, 2}})));
}

TEST(MatrixStorageTest, OperationsOnAShapeThatCannotBeSizedDoNotCrash)
{
    // Only the flat text form can ask for such a shape; the result keeps the
    // requested counts and has no array, like the operand.
    CRealMatrix huge;
    EXPECT_FALSE(huge.ParseText("2147483647 2147483647", " ", FALSE));
    EXPECT_EQ(huge.Transpose().Data(), nullptr);
    EXPECT_EQ(huge.Add(huge).Data(), nullptr);
    EXPECT_EQ(huge.Subtract(huge).Data(), nullptr);
}

TEST(MatrixStorageTest, EmptyShapesAtTheLargestCountsAreWalkedWithoutOverflow)
{
    // No element, but loops over 2^31 - 1 rows or columns in blocks: the
    // last block's end must not be formed past the range of an int (the
    // sanitizer build traps signed overflow).
    constexpr int kMax = std::numeric_limits<int>::max();
    // In blocks of 32, kMax rows leave a last block that begins at 2147483616, and adding 32 gives
    // 2^31, one past the range. kMax - 31 rows are exactly 67108863 blocks, the neighbouring case
    // without a partial block.
    for (const auto& [rows, cols] : {std::pair{kMax, 0}, std::pair{0, kMax}, std::pair{kMax - 31, 0}}) {
        const CRealMatrix x(rows, cols);
        const CRealMatrix t = x.Transpose();
        EXPECT_EQ(t.GetRowCount(), cols);
        EXPECT_EQ(t.GetColCount(), rows);
        const CRealMatrix sum = x.Add(x);
        EXPECT_EQ(sum.GetRowCount(), rows);
        CRealMatrix eliminated = x;
        EXPECT_EQ(eliminated.Triangularize(), TRUE);
    }
}

struct BlockBoundCase {
    int begin, size, count, end;
};

TEST(MatrixStorageTest, BlockBoundsStayWithinTheCount)
{
    // The end is the smaller of begin + size and count: 96 + 32 is cut to 100, while kMax - 40 +
    // 32 fits and stays kMax - 8. For kMax - 31 and kMax - 1 the plain sum would overflow, so the
    // bound has to be found without forming it.
    constexpr int kMax = std::numeric_limits<int>::max();
    for (const BlockBoundCase c :
         {BlockBoundCase{0, 32, 100, 32}, BlockBoundCase{96, 32, 100, 100}, BlockBoundCase{kMax - 31, 32, kMax, kMax},
          BlockBoundCase{kMax - 40, 32, kMax, kMax - 8}, BlockBoundCase{kMax - 1, kMax, kMax, kMax}})
        EXPECT_EQ(kernels::BlockEnd(c.begin, c.size, c.count), c.end) << c.begin << " + " << c.size;
    // kMax / 32 is 67108863 with 31 left over, hence one more. The common form (a + b - 1) / b
    // would overflow on this input.
    EXPECT_EQ(kernels::CeilDiv(kMax, 32), kMax / 32 + 1);
    EXPECT_EQ(kernels::CeilDiv(64, 32), 2);
    EXPECT_EQ(kernels::CeilDiv(0, 8), 0);
}
