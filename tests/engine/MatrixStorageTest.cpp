#include "matrix/RealMatrix.h"
#include "matrix/kernels/Index.h"
#include "matrix/kernels/RowOps.h"
#include "matrix/parallel/ThreadPool.h"
#include "tests/engine/EngineSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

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
    CRealMatrix assigned;
    assigned = m;
    EXPECT_EQ(assigned.GetColCount(), -3);
    EXPECT_EQ(assigned.Data(), nullptr);
}

TEST(MatrixStorageTest, SizesThatCannotBeRepresentedFailInsteadOfWrapping)
{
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
    EXPECT_THROW(m.Resize(INT_MAX, 1 << 20), std::bad_alloc);
    EXPECT_EQ(m.GetRowCount(), INT_MAX);
    EXPECT_EQ(m.Data(), nullptr);
    EXPECT_TRUE(m.Resize(1, 1));  // the matrix stays usable
}

TEST(MatrixStorageTest, ResizeDiscardsTheContents)
{
    CRealMatrix m = MakeMatrix({{1, 2}, {3, 4}});
    EXPECT_TRUE(m.Resize(2, 2));
    EXPECT_TRUE(SameBits(m, MakeMatrix({{0, 0}, {0, 0}})));
}

TEST(MatrixStorageTest, SetAtTestsEveryBound)
{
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
    CRealMatrix m = MakeMatrix({{1, -0.0}, {3, 4}});
    const double* before = m.Data();
    CRealMatrix& alias = m;
    m = alias;
    EXPECT_EQ(m.Data(), before);
    EXPECT_TRUE(SameBits(m, MakeMatrix({{1, -0.0}, {3, 4}})));
}

TEST(MatrixStorageTest, MovesHandTheArrayOver)
{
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

// Shape and presence of the array in one: rows x cols with elements.
::testing::AssertionResult Sized(const CRealMatrix& m, int rows, int cols)
{
    if (m.GetRowCount() == rows && m.GetColCount() == cols && m.Data() != nullptr) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << m.GetRowCount() << " x " << m.GetColCount()
                                         << (m.Data() ? " with" : " without") << " an array";
}

TEST(MatrixStorageTest, ProductsAndTextsAtTheLargestCountsHaveConsistentSizes)
{
    constexpr int kMax = std::numeric_limits<int>::max();
    const CRealMatrix tall(kMax, 0), wide(0, kMax), none(0, 0);
    // (2^31 - 1) x 0 by 0 x (2^31 - 1): 2^62 zeros cannot be held; refused
    // as too large for memory, not handed back as counts without elements.
    EXPECT_THROW(tall.Multiply(wide), std::bad_alloc);
    EXPECT_TRUE(Sized(wide.Multiply(tall), 0, 0));
    EXPECT_TRUE(Sized(tall.Multiply(none), kMax, 0));
    EXPECT_TRUE(Sized(none.Multiply(wide), 0, kMax));
    // Operands that could never be sized: the work is not counted past a long long.
    CRealMatrix huge;
    EXPECT_FALSE(huge.ParseText("2147483647 2147483647", " ", FALSE));
    EXPECT_THROW(huge.Multiply(huge), std::bad_alloc);

    // Rows without columns are their line breaks, two bytes each, as long as
    // a CString's int can count them: 2^30 of them would be 2^31 bytes.
    EXPECT_THROW(tall.FormatText(" ", TRUE), std::bad_alloc);
    EXPECT_THROW(CRealMatrix((1 << 30) + 1, 0).FormatText("", TRUE), std::bad_alloc);
    const CString three = CRealMatrix(3, 0).FormatText(" ", TRUE);
    EXPECT_EQ(three, CString("\r\n\r\n"));
    EXPECT_EQ(three.GetLength(), 4);
    EXPECT_EQ(tall.FormatText(" ", FALSE).GetLength(), 0);  // the flat form has no line breaks
    EXPECT_EQ(wide.FormatText(" ", TRUE).GetLength(), 0);
}

struct BlockBoundCase {
    int begin, size, count, end;
};

TEST(MatrixStorageTest, BlockBoundsStayWithinTheCount)
{
    constexpr int kMax = std::numeric_limits<int>::max();
    for (const BlockBoundCase c :
         {BlockBoundCase{0, 32, 100, 32}, BlockBoundCase{96, 32, 100, 100}, BlockBoundCase{kMax - 31, 32, kMax, kMax},
          BlockBoundCase{kMax - 40, 32, kMax, kMax - 8}, BlockBoundCase{kMax - 1, kMax, kMax, kMax}})
        EXPECT_EQ(kernels::BlockEnd(c.begin, c.size, c.count), c.end) << c.begin << " + " << c.size;
    EXPECT_EQ(kernels::CeilDiv(kMax, 32), kMax / 32 + 1);
    EXPECT_EQ(kernels::CeilDiv(64, 32), 2);
    EXPECT_EQ(kernels::CeilDiv(0, 8), 0);
    EXPECT_EQ(kernels::CeilDiv(kMax, kMax), 1);
    EXPECT_EQ(kernels::CeilDiv(kMax, 1), kMax);
    EXPECT_EQ(kernels::CeilDiv(kMax, 2), 1 << 30);
    // Walking 2^31 - 1 in blocks of 2^28: CeilDiv(count, size) blocks, each
    // starting where the last ended, the last one ending on the count.
    int blocks = 0, end = 0;
    for (int begin = 0; begin < kMax; begin = kernels::BlockEnd(begin, 1 << 28, kMax), ++blocks) {
        EXPECT_EQ(begin, end);
        end = kernels::BlockEnd(begin, 1 << 28, kMax);
    }
    EXPECT_EQ(blocks, kernels::CeilDiv(kMax, 1 << 28));
    EXPECT_EQ(end, kMax);
}

TEST(MatrixStorageTest, RowsSharedOverThreadsUpToTheLargestCount)
{
    // 2^31 - 1 rows over the pool's threads, in chunks formed without
    // overflow: every row exactly once, in ranges that meet.
    constexpr int kMax = std::numeric_limits<int>::max();
    parallel::SetThreadCount(4);
    std::mutex mutex;
    std::vector<std::pair<int, int>> ranges;
    kernels::ForRows(0, kMax, 1, [&](int first, int last) {
        const std::lock_guard<std::mutex> lock(mutex);
        ranges.emplace_back(first, last);
    });
    parallel::SetThreadCount(0);
    std::sort(ranges.begin(), ranges.end());
    ASSERT_GT(ranges.size(), 1u);
    int next = 0;
    for (const auto& [first, last] : ranges) {
        EXPECT_EQ(first, next);
        EXPECT_LT(first, last);
        next = last;
    }
    EXPECT_EQ(next, kMax);
}
