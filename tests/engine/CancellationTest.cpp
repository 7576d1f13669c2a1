// Long operations stop at their next check once the running thread's flag
// is raised, and give exactly their usual result while it stays down: the
// products and eliminations, the arithmetic, parsing and formatting.
#include "matrix/Cancellation.h"
#include "matrix/RealMatrix.h"
#include "matrix/kernels/BlockedElimination.h"
#include "matrix/kernels/RowOps.h"
#include "matrix/kernels/Transpose.h"
#include "matrix/parallel/ThreadPool.h"
#include "tests/engine/EngineSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

namespace {

using testing_support::FromFlat;
using testing_support::SameBits;
using testing_support::ValueSource;

// The smallest square order whose eliminations take the blocked path.
int BlockedOrder()
{
    int n = 2;
    while (!kernels::WorthBlocking(n, n, n - 1)) ++n;
    return n;
}

// For one case: threads enough to share an element-wise loop out, on any machine.
struct SomeThreads {
    SomeThreads() { parallel::SetThreadCount(4); }
    ~SomeThreads() { parallel::SetThreadCount(0); }
    SomeThreads(const SomeThreads&) = delete;
    SomeThreads& operator=(const SomeThreads&) = delete;
};

// Rows of a square matrix whose element-wise loops go to the pool.
constexpr int kSharedOutOrder = 256;
static_assert(kSharedOutOrder * kSharedOutOrder >= kernels::kParallelElements, "the loop is shared out");

// One operation on fixed operands; its result as a matrix.
struct CancelCase {
    const char* name;
    std::function<CRealMatrix()> run;
};

CRealMatrix Operand(int rows, int cols, std::uint32_t seed, bool diagonallyDominant = false)
{
    ValueSource values(seed);
    CRealMatrix m = FromFlat(values.Matrix(rows, cols, ValueSource::Kind::Reals));
    if (diagonallyDominant)
        for (int i = 0; i < std::min(rows, cols); ++i) m.SetAt(i, i, m.GetAt(i, i) + cols);
    return m;
}

// The text form of a matrix, made with no flag of the caller's: the text
// (not its making) is what a parsing case reads.
CString FormattedText(int rows, int cols)
{
    CString text;
    std::thread maker([&] { text = Operand(rows, cols, 17).FormatText(" ", TRUE); });
    maker.join();
    return text;
}

CRealMatrix Parsed(const CString& text, BOOL byLines)
{
    CRealMatrix m;
    m.ParseText(text, " ", byLines);
    return m;
}

// A text as a matrix the table can compare: its length and its bytes' sum.
CRealMatrix TextSummary(const CString& text)
{
    double sum = 0.0;
    for (int i = 0; i < text.GetLength(); ++i) sum += static_cast<unsigned char>(text[i]);
    CRealMatrix m(1, 2);
    m.SetAt(0, 0, text.GetLength());
    m.SetAt(0, 1, sum);
    return m;
}

std::vector<CancelCase> Cases()
{
    const int n = BlockedOrder();
    return {
        {"Product", [n] { return Operand(n, n, 1).Multiply(Operand(n, n, 2)); }},
        {"BlockedDeterminant",
         [n] {
             CRealMatrix a = Operand(n, n, 3, true);
             CRealMatrix d(1, 1);
             d.SetAt(0, 0, a.Determinant());
             return d;
         }},
        {"StepwiseDeterminantOfATallMatrix",
         [] {
             CRealMatrix a = Operand(4000, 40, 4, true);
             CRealMatrix d(1, 1);
             d.SetAt(0, 0, a.Determinant());
             return d;
         }},
        {"BlockedTriangularForm",
         [n] {
             CRealMatrix a = Operand(n, n, 5, true);
             a.Triangularize();
             return a;
         }},
        {"BlockedLU",
         [n] {
             CRealMatrix a = Operand(n, n, 6, true), L, U;
             a.DecomposeLU(L, U);
             return L.Multiply(U);
         }},
        {"Inverse",
         [] {
             CRealMatrix a = Operand(40, 40, 7, true);
             a.Invert();
             return a;
         }},
        {"SharedOutSum",
         [] {
             const SomeThreads threads;
             return Operand(kSharedOutOrder, kSharedOutOrder, 10).Add(Operand(kSharedOutOrder, kSharedOutOrder, 11));
         }},
        {"SharedOutDifference",
         [] {
             const SomeThreads threads;
             return Operand(kSharedOutOrder, kSharedOutOrder, 12)
                 .Subtract(Operand(kSharedOutOrder, kSharedOutOrder, 13));
         }},
        {"Transpose", [] { return Operand(300, 70, 14).Transpose(); }},
        {"ThreadedTranspose",
         [] {
             const SomeThreads threads;
             return Operand(kernels::kThreadedTransposeFrom / 600 + 1, 600, 14).Transpose();
         }},
        {"LeastSquaresFit",
         [] { return Operand(5000, 6, 8).LeastSquaresFit(Operand(5000, 6, 8), Operand(5000, 1, 9)); }},
        // Above the element count at which the sum goes over the threads, and below it.
        {"ThreadedSum", [] { return Operand(300, 200, 10).Add(Operand(300, 200, 11)); }},
        {"SmallDifference", [] { return Operand(10, 10, 12).Subtract(Operand(10, 10, 13)); }},
        {"ParseLinesInShares", [] { return Parsed(FormattedText(300, 40), TRUE); }},
        {"ParseOneLine", [] { return Parsed("1 2 3", TRUE); }},
        {"ParseFlat", [] { return Parsed("2 2 1 2 3 4", FALSE); }},
        {"FormatInShares", [] { return TextSummary(Operand(200, 100, 15).FormatText(" ", TRUE)); }},
        {"FormatOneField", [] { return TextSummary(Operand(1, 1, 16).FormatText(" ", TRUE)); }},
    };
}

class CancellationTest : public ::testing::TestWithParam<CancelCase> {};

TEST_P(CancellationTest, RaisedFlagStopsTheOperationLoweredFlagChangesNothing)
{
    const CRealMatrix reference = GetParam().run();
    {
        CCancelFlag flag;
        flag.Raise();
        const CCancelScope scope(flag);
        EXPECT_THROW(GetParam().run(), COperationCancelled);
    }
    // After a stop, with the flag down: the usual result, bit for bit.
    CCancelFlag flag;
    const CCancelScope scope(flag);
    EXPECT_TRUE(SameBits(GetParam().run(), reference));
}

INSTANTIATE_TEST_SUITE_P(Operations, CancellationTest, ::testing::ValuesIn(Cases()),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(CancelScopeTest, BelongsToItsThreadAndRestoresTheOuterFlag)
{
    const CancelCase product = Cases().front();
    CCancelFlag down;
    const CCancelScope outer(down);
    {
        CCancelFlag raised;
        raised.Raise();
        const CCancelScope inner(raised);
        EXPECT_THROW(ThrowIfCancelled(), COperationCancelled);
        // Another thread has no flag: it runs to the end.
        bool finished = false;
        std::thread other([&] {
            product.run();
            finished = true;
        });
        other.join();
        EXPECT_TRUE(finished);
    }
    EXPECT_NO_THROW(ThrowIfCancelled());
    EXPECT_NO_THROW(product.run());
}

}  // namespace
