#pragma once
// Small helpers for the engine tests: building matrices from literals,
// converting to and from the oracle's flat arrays, comparing bit patterns,
// and recording the engine's refusals.

#include "matrix/RealMatrix.h"
#include "matrix/Refusals.h"
#include "tests/support/LiteralOracle.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace testing_support {

inline std::uint64_t Bits(double v)
{
    std::uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

inline double FromBits(std::uint64_t b)
{
    double v;
    std::memcpy(&v, &b, sizeof v);
    return v;
}

inline CRealMatrix MakeMatrix(std::initializer_list<std::initializer_list<double>> rows)
{
    const int r = static_cast<int>(rows.size());
    const int c = r ? static_cast<int>(rows.begin()->size()) : 0;
    CRealMatrix m(r, c);
    int i = 0;
    for (const auto& row : rows) {
        int j = 0;
        for (double v : row) m.SetAt(i, j++, v);
        ++i;
    }
    return m;
}

inline oracle::Flat ToFlat(const CRealMatrix& m)
{
    oracle::Flat f(m.GetRowCount(), m.GetColCount());
    for (int i = 0; i < f.rows; ++i)
        for (int j = 0; j < f.cols; ++j) f.at(i, j) = m.GetAt(i, j);
    return f;
}

inline CRealMatrix FromFlat(const oracle::Flat& f)
{
    CRealMatrix m(f.rows, f.cols);
    for (int i = 0; i < f.rows; ++i)
        for (int j = 0; j < f.cols; ++j) m.SetAt(i, j, f.at(i, j));
    return m;
}

// Bit patterns equal, except that any NaN matches any NaN: when both
// operands of an add are NaN, IEEE 754 leaves open which one propagates,
// and compilers may swap the operands of a commutative operation, so the
// sign and payload of a NaN are no part of the order of operations.
inline bool SameValue(double a, double b)
{
    return Bits(a) == Bits(b) || (a != a && b != b);
}

// Same shape and the same value bit for bit in every element (so -0.0
// differs from +0.0, and NaN must stand where the oracle has NaN).
inline ::testing::AssertionResult SameBits(const CRealMatrix& actual, const oracle::Flat& expected)
{
    if (actual.GetRowCount() != expected.rows || actual.GetColCount() != expected.cols)
        return ::testing::AssertionFailure() << "shape " << actual.GetRowCount() << "x" << actual.GetColCount()
                                             << ", expected " << expected.rows << "x" << expected.cols;
    for (int i = 0; i < expected.rows; ++i)
        for (int j = 0; j < expected.cols; ++j)
            if (!SameValue(actual.GetAt(i, j), expected.at(i, j)))
                return ::testing::AssertionFailure()
                       << "element (" << i << ", " << j << ") is " << actual.GetAt(i, j) << " [0x" << std::hex
                       << Bits(actual.GetAt(i, j)) << "], expected " << expected.at(i, j) << " [0x"
                       << Bits(expected.at(i, j)) << std::dec << "]";
    return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult SameBits(const CRealMatrix& actual, const CRealMatrix& expected)
{
    return SameBits(actual, ToFlat(expected));
}

struct RecordedBox {
    std::string text;
    std::string caption;
};

// Installs itself as the ownerless message box for its lifetime.
class MessageRecorder {
public:
    MessageRecorder()
        : m_previous(engine::SetRefusalHandler([this](const CString& text, const CString& caption) {
              boxes.push_back({text.str(), caption.str()});
          }))
    {
    }
    ~MessageRecorder() { engine::SetRefusalHandler(std::move(m_previous)); }
    MessageRecorder(const MessageRecorder&) = delete;
    MessageRecorder& operator=(const MessageRecorder&) = delete;

    std::vector<RecordedBox> boxes;

private:
    engine::RefusalHandler m_previous;
};

// Values that stress the order of operations: integers, reals of mixed
// magnitude, signed zeros, infinities, NaN, subnormals, 1e+-300, and values
// that cancel.
class ValueSource {
public:
    enum class Kind { SmallIntegers, Reals, Special };

    explicit ValueSource(std::uint32_t seed) : m_engine(seed) {}

    double Next(Kind kind)
    {
        switch (kind) {
        case Kind::SmallIntegers: return static_cast<double>(Pick(10));
        case Kind::Reals: return Real();
        case Kind::Special: break;
        }
        switch (Pick(16)) {
        case 0: return 0.0;
        case 1: return -0.0;
        case 2: return 1e16;
        case 3: return -1e16;
        case 4: return 1.0;
        case 5: return 4.9406564584124654e-324;
        case 6: return -2.2250738585072009e-308;
        case 7: return 1e300;
        case 8: return -1e-300;
        case 9: return Pick(40) == 0 ? std::numeric_limits<double>::infinity() : Real();
        case 10: return Pick(40) == 0 ? -std::numeric_limits<double>::infinity() : Real();
        case 11: return Pick(60) == 0 ? std::numeric_limits<double>::quiet_NaN() : Real();
        default: return Real();
        }
    }

    oracle::Flat Matrix(int rows, int cols, Kind kind)
    {
        oracle::Flat f(rows, cols);
        for (double& v : f.a) v = Next(kind);
        return f;
    }

    int Pick(int bound) { return static_cast<int>(m_engine() % static_cast<std::uint32_t>(bound)); }

private:
    double Real()
    {
        std::uniform_real_distribution<double> unit(-1.0, 1.0);
        const double scale[] = {1.0, 10.0, 1e-3, 1e5};
        return unit(m_engine) * scale[Pick(4)];
    }

    std::mt19937 m_engine;
};

}  // namespace testing_support
