#include "fuzz/MatrixBytes.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <utility>

namespace fuzzing {

namespace {

std::uint64_t SplitMix(std::uint64_t& state)
{
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// Counts next to the edges of the micro-kernel tiles (6 x 8), the product's
// panels and the elimination's blocks of 96 steps.
constexpr int kEdgeCounts[] = {0,  1,  2,  3,  5,  6,  7,  8,  9,  11, 12, 13, 15, 16,  17,  23, 24,
                               25, 31, 32, 33, 47, 48, 49, 63, 64, 65, 95, 96, 97, 127, 128, 129};
// Large enough for the blocked eliminations (at least 2 x 96 steps and
// 2^16 elements) and the threaded products.
constexpr int kLargeCounts[] = {150, 191, 192, 193, 200, 255, 256, 257, 259, 260};

const double kSpecial[32] = {
    std::numeric_limits<double>::quiet_NaN(),
    -std::numeric_limits<double>::quiet_NaN(),
    std::numeric_limits<double>::infinity(),
    -std::numeric_limits<double>::infinity(),
    std::numeric_limits<double>::max(),
    -std::numeric_limits<double>::max(),
    std::numeric_limits<double>::min(),
    -std::numeric_limits<double>::min(),
    std::numeric_limits<double>::denorm_min(),
    -std::numeric_limits<double>::denorm_min(),
    1e300,
    -1e300,
    1e-300,
    -1e-300,
    1e16,
    -1e16,
    9007199254740992.0,  // 2^53: adding 1 is lost
    9007199254740994.0,
    0.1,
    -0.1,
    1.0 / 3.0,
    1e154,  // its square is near the top of the range
    1e-154,
    1e308,
    -1e308,
    2.2250738585072009e-308,  // the largest subnormal
    1.5,
    0.5,
    -0.5,
    1e-5,
    65536.0,
    1.0 / 7.0,
};

}  // namespace

MatrixBytes::MatrixBytes(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size)
{
    // FNV-1a of the whole input seeds the bytes that follow it.
    std::uint64_t hash = 0xCBF29CE484222325ull;
    for (std::size_t i = 0; i < size; ++i) hash = (hash ^ data[i]) * 0x100000001B3ull;
    m_state = hash;
}

std::uint8_t MatrixBytes::Byte()
{
    if (m_pos < m_size) return m_data[m_pos++];
    m_fromInput = false;
    return static_cast<std::uint8_t>(SplitMix(m_state) >> 56);
}

std::uint16_t MatrixBytes::Word()
{
    const std::uint8_t low = Byte();
    return static_cast<std::uint16_t>(low | (Byte() << 8));
}

int MatrixBytes::Dimension()
{
    const std::uint8_t b = Byte();
    if (b < 160) return 1 + b % 16;
    if (b < 240) return kEdgeCounts[(b - 160) % std::size(kEdgeCounts)];
    return kLargeCounts[(b - 240) % std::size(kLargeCounts)];
}

double MatrixBytes::ValueOfKind(int kind, std::uint8_t low)
{
    switch (kind) {
    case 0: return (low & 1) ? -0.0 : 0.0;
    case 1: return static_cast<double>(static_cast<int>(low) - 16);
    case 2: return static_cast<double>(low % 10);
    case 3: return kSpecial[low];
    case 4:  // a small integer times a power of two: exact in any product of a few
        return std::ldexp(static_cast<double>(static_cast<int>(low) - 16), static_cast<int>(Byte() % 96) - 48);
    case 5: {  // a decimal with three places: inexact in binary
        const int whole = static_cast<std::int16_t>(Word());
        return static_cast<double>(whole) / 1000.0;
    }
    case 6: {  // any bit pattern
        std::uint64_t bits = 0;
        for (int i = 0; i < 8; ++i) bits |= static_cast<std::uint64_t>(Byte()) << (8 * i);
        double v;
        std::memcpy(&v, &bits, sizeof v);
        return v;
    }
    default: {  // a wide range of magnitudes
        const int whole = static_cast<std::int16_t>(Word());
        return static_cast<double>(whole) * std::pow(10.0, static_cast<int>(low) - 16);
    }
    }
}

double MatrixBytes::Value()
{
    if (!m_fromInput && m_zeroShare > 0 && Byte() < m_zeroShare) return 0.0;
    const std::uint8_t b = Byte();
    int kind = b >> 5;
    while (((m_kindMask >> kind) & 1) == 0) kind = (kind + 1) & 7;
    return ValueOfKind(kind, b & 31);
}

void MatrixBytes::FillElements(oracle::Flat& m)
{
    for (double& v : m.a) v = Value();
}

void MatrixBytes::FillFactorProduct(oracle::Flat& m)
{
    // m = L * U with L unit lower triangular in {-1, 0, 1} and U upper
    // triangular in {-2 .. 2} with pivots of +-1: every product and sum is
    // an exact integer, and so is every step of an elimination without
    // exchanges. At a chosen step z either U's pivot is 0 (the matrix is
    // singular), or rows z and w > z trade places with L[w][z] = 0: the
    // elimination then meets an exactly zero pivot at step z of a matrix
    // that is not singular.
    const int rows = m.rows;
    const int cols = m.cols;
    const int steps = std::min(rows, cols);
    const bool singular = Byte() & 1;
    const int z = steps > 0 ? Byte() % steps : 0;
    const int w = z + 1 < rows ? z + 1 + Byte() % (rows - z - 1) : z;
    oracle::Flat L(rows, rows);
    oracle::Flat U(rows, cols);
    auto l = [&](int i, int j) -> double& { return L.a[static_cast<std::size_t>(i) * rows + j]; };
    auto u = [&](int i, int j) -> double& { return U.a[static_cast<std::size_t>(i) * cols + j]; };
    for (int i = 0; i < rows; ++i) {
        l(i, i) = 1.0;
        for (int j = 0; j < i; ++j) l(i, j) = static_cast<double>(Byte() % 3) - 1.0;
        for (int j = i; j < cols; ++j) u(i, j) = static_cast<double>(Byte() % 5) - 2.0;
        if (i < cols) u(i, i) = singular && i == z ? 0.0 : ((Byte() & 1) ? 1.0 : -1.0);
    }
    if (!singular && w != z) l(w, z) = 0.0;
    m = oracle::Multiply(L, U);
    if (!singular && w != z)
        for (int k = 0; k < cols; ++k)
            std::swap(m.a[static_cast<std::size_t>(z) * cols + k], m.a[static_cast<std::size_t>(w) * cols + k]);
}

oracle::Flat MatrixBytes::Matrix(int rows, int cols)
{
    oracle::Flat m(rows, cols);
    const std::uint8_t header = Byte();
    m_kindMask = 0xFF;
    m_zeroShare = 0;
    switch (header & 3) {
    case 0: break;
    case 1:
        m_kindMask = Byte();
        if (m_kindMask == 0) m_kindMask = 0xFF;
        m_zeroShare = Byte();
        break;
    case 2:  // the digits 0 .. 9, with zeros
        m_kindMask = 1 << 2;
        m_zeroShare = Byte() / 2;
        break;
    default: FillFactorProduct(m); break;
    }
    if ((header & 3) != 3) FillElements(m);
    if (rows > 1 && (header & 4)) {
        // The rows in another order: the zero pivots move.
        for (int i = rows - 1; i > 0; --i) {
            const int j = static_cast<int>(Word() % (i + 1));
            for (int k = 0; k < cols; ++k) std::swap(m.at(i, k), m.at(j, k));
        }
    }
    if (rows > 1 && (header & 8)) {
        // Two equal rows.
        const int from = Byte() % rows;
        const int to = Byte() % rows;
        for (int k = 0; k < cols; ++k) m.at(to, k) = m.at(from, k);
    }
    if (rows > 0 && cols > 0 && (header & 16)) m.at(0, 0) = (header & 32) ? -0.0 : 0.0;
    return m;
}

}  // namespace fuzzing
