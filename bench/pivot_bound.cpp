// How the bound on the elimination's multipliers was chosen, and what it
// costs: for each candidate bound, the share of random digit matrices
// (4 x 4, 6 x 6, 8 x 8, digits 0-9) whose determinant or triangular form
// changes in any bit against the elimination that exchanges on exactly zero
// pivots only, and the worst error of the determinant against the exact one
// (fraction-free elimination in 128-bit integers), relative to Hadamard's
// bound, on those matrices and on integer matrices with many zeros and with
// repeated and nearly repeated rows.
//
//   pivot_bound [--count N] [--seed S] [--smoke]
//
// The last row is the engine itself: it must agree with the literal
// elimination at the engine's bound.
#include "matrix/RealMatrix.h"
#include "matrix/kernels/PivotRule.h"
#include "tests/support/ExactDeterminant.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

struct Square {
    int n = 0;
    std::vector<double> a;
    double& at(int r, int c) { return a[static_cast<std::size_t>(r) * n + c]; }
};

// The row below i with the largest |a[j][i]|, exchanged in when the pivot is
// zero or a multiplier exceeds bound; false when there is none.
bool ExchangeIfNeeded(Square& x, int i, double bound, bool& exchanged)
{
    exchanged = false;
    const double p = x.at(i, i);
    bool needed = p == 0.0;
    if (!needed) {
        const double r = 1.0 / p;
        for (int j = i + 1; j < x.n; ++j) needed = needed || std::fabs(r * x.at(j, i)) > bound;
    }
    if (!needed) return true;
    int best = -1;
    double largest = 0.0;
    for (int j = i + 1; j < x.n; ++j)
        if (std::fabs(x.at(j, i)) > largest) {
            largest = std::fabs(x.at(j, i));
            best = j;
        }
    if (best < 0) return false;
    for (int k = 0; k < x.n; ++k) std::swap(x.at(i, k), x.at(best, k));
    exchanged = true;
    return true;
}

void Step(Square& x, int i)
{
    const double r = 1.0 / x.at(i, i);
    for (int j = i + 1; j < x.n; ++j) {
        const double f = r * x.at(j, i);
        for (int k = i; k < x.n; ++k) x.at(j, k) = x.at(j, k) - f * x.at(i, k);
    }
}

double Determinant(Square x, double bound)
{
    double sign = 1.0, d = 1.0;
    for (int i = 0; i < x.n; ++i) {
        bool exchanged = false;
        if (std::isnan(x.at(i, i)) || !ExchangeIfNeeded(x, i, bound, exchanged)) return 0.0;
        if (exchanged) sign = -sign;
        d = d * x.at(i, i);
        Step(x, i);
    }
    return sign * d;
}

Square Triangular(Square x, double bound)
{
    for (int i = 0; i + 1 < x.n; ++i) {
        bool exchanged = false;
        if (ExchangeIfNeeded(x, i, bound, exchanged)) Step(x, i);
    }
    return x;
}

Square Digits(std::mt19937_64& g, int n)
{
    Square x{n, std::vector<double>(static_cast<std::size_t>(n) * n)};
    for (double& v : x.a) v = static_cast<double>(g() % 10);
    return x;
}

// Small integers, mostly zero, with repeated and nearly repeated rows: the
// matrices whose elimination meets pivots that are zero in exact arithmetic.
Square Awkward(std::mt19937_64& g)
{
    const int n = 2 + static_cast<int>(g() % 7);
    Square x{n, std::vector<double>(static_cast<std::size_t>(n) * n)};
    const int zeroPercent = static_cast<int>(g() % 80);
    for (double& v : x.a) v = static_cast<int>(g() % 100) < zeroPercent ? 0.0 : static_cast<double>(int(g() % 19) - 9);
    const int copies = static_cast<int>(g() % 3);
    for (int c = 0; c < copies; ++c) {
        const int from = static_cast<int>(g() % n), to = static_cast<int>(g() % n);
        for (int k = 0; k < n; ++k) x.at(to, k) = x.at(from, k);
        if (g() % 2) x.at(to, static_cast<int>(g() % n)) += g() % 2 ? 1.0 : -1.0;
    }
    return x;
}

std::uint64_t Bits(double v)
{
    std::uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

bool SameBits(const Square& a, const Square& b)
{
    for (std::size_t k = 0; k < a.a.size(); ++k)
        if (Bits(a.a[k]) != Bits(b.a[k])) return false;
    return true;
}

struct Tally {
    long changed = 0, failed = 0;
    double worst = 0.0;  // |det - exact| / Hadamard
};

void Measure(const Square& x, double bound, Tally& t)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double det = Determinant(x, bound);
    if (Bits(det) != Bits(Determinant(x, inf)) || !SameBits(Triangular(x, bound), Triangular(x, inf))) ++t.changed;
    const double error = std::fabs(det - static_cast<double>(exact::Determinant(x.a, x.n)));
    const double h = exact::HadamardBound(x.a, x.n);
    const double relative = h > 0 ? error / h : (error > 0 ? inf : 0.0);
    t.worst = std::max(t.worst, relative);
    if (relative > 1e-9) ++t.failed;
}

// The engine's determinant and triangular form against the literal ones at
// the engine's bound; the count of matrices where they differ.
long EngineDisagreements(const std::vector<Square>& all)
{
    long differ = 0;
    for (const Square& x : all) {
        CRealMatrix d(x.n, x.n), t(x.n, x.n);
        for (int r = 0; r < x.n; ++r)
            for (int c = 0; c < x.n; ++c) {
                d.SetAt(r, c, x.a[static_cast<std::size_t>(r) * x.n + c]);
                t.SetAt(r, c, x.a[static_cast<std::size_t>(r) * x.n + c]);
            }
        t.Triangularize();
        const Square expected = Triangular(x, kernels::kLargestMultiplier);
        bool same = Bits(d.Determinant()) == Bits(Determinant(x, kernels::kLargestMultiplier));
        for (int r = 0; r < x.n; ++r)
            for (int c = 0; c < x.n; ++c)
                same = same && Bits(t.GetAt(r, c)) == Bits(expected.a[static_cast<std::size_t>(r) * x.n + c]);
        differ += same ? 0 : 1;
    }
    return differ;
}

}  // namespace

int main(int argc, char** argv)
{
    long count = 200000;
    unsigned long long seed = 20261225;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--smoke")
            count = 2000;
        else if (arg == "--count" && i + 1 < argc)
            count = std::atol(argv[++i]);
        else if (arg == "--seed" && i + 1 < argc)
            seed = std::strtoull(argv[++i], nullptr, 10);
        else {
            std::fprintf(stderr, "usage: pivot_bound [--count N] [--seed S] [--smoke]\n");
            return 2;
        }
    }
    std::mt19937_64 g(seed);
    const int sizes[] = {4, 6, 8};
    std::vector<Square> digits[3], awkward;
    for (int s = 0; s < 3; ++s)
        for (long k = 0; k < count; ++k) digits[s].push_back(Digits(g, sizes[s]));
    for (long k = 0; k < count; ++k) awkward.push_back(Awkward(g));

    std::printf("%ld matrices of each kind; changed: any bit of the determinant or the triangular form\n", count);
    std::printf("%10s | %-28s | %-28s | %-28s | %-24s\n", "bound", "4 x 4 changed, worst error", "6 x 6", "8 x 8",
                "many zeros, repeated rows");
    std::vector<double> bounds;
    for (int e = 2; e <= 32; ++e) bounds.push_back(std::ldexp(1.0, 2 * e));  // 2^4 .. 2^64
    bounds.push_back(kernels::kLargestMultiplier);
    bounds.push_back(std::numeric_limits<double>::infinity());
    std::sort(bounds.begin(), bounds.end());
    bounds.erase(std::unique(bounds.begin(), bounds.end()), bounds.end());
    for (const double bound : bounds) {
        std::printf("%10.3g%s|", bound, bound == kernels::kLargestMultiplier ? "*" : " ");
        for (auto& set : digits) {
            Tally t;
            for (const Square& x : set) Measure(x, bound, t);
            std::printf(" %8.4f%% %7.1e %5ld fail |", 100.0 * t.changed / count, t.worst, t.failed);
        }
        Tally t;
        for (const Square& x : awkward) Measure(x, bound, t);
        std::printf(" %7.4f%% %7.1e %5ld fail\n", 100.0 * t.changed / count, t.worst, t.failed);
    }
    long differ = 0;
    for (auto& set : digits) differ += EngineDisagreements(set);
    differ += EngineDisagreements(awkward);
    std::printf("* the engine's bound; the engine differs from the literal elimination on %ld matrices\n", differ);
    return differ == 0 ? 0 : 1;
}
