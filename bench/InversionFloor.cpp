#include "bench/InversionFloor.h"

#include "bench/PeerSupport.h"
#include "matrix/RealMatrix.h"
#include "matrix/kernels/KernelSet.h"
#include "matrix/parallel/ThreadPool.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace bench {

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since)
{
    return std::chrono::duration<double>(Clock::now() - since).count();
}

// Bytes a second of a read-modify-write (dst = dst - f * src, src one row
// in the cache) over an m x m block, each thread on its own share of the
// rows for every pass, as the elimination's threads keep theirs; the best
// of three jobs.
double StreamingBandwidth(int m)
{
    const int threads = parallel::ThreadCount();
    const std::size_t count = static_cast<std::size_t>(m) * m;
    std::vector<double> block(count);
    const double bytesPerPass = 16.0 * static_cast<double>(count);
    const int passes = static_cast<int>(std::clamp(3e9 / bytesPerPass, 3.0, 20000.0));
    const kernels::KernelSet& set = kernels::ActiveKernels();
    auto job = [&](int repeat) {
        parallel::ParallelFor(static_cast<std::size_t>(threads), [&](std::size_t t) {
            const int first = static_cast<int>(static_cast<long long>(m) * static_cast<long long>(t) / threads);
            const int last = static_cast<int>(static_cast<long long>(m) * static_cast<long long>(t + 1) / threads);
            std::vector<double> src(static_cast<std::size_t>(m), 1.0);
            for (int pass = 0; pass < repeat; ++pass)
                for (int r = first; r < last; ++r)
                    set.subtractScaled(block.data() + static_cast<std::size_t>(r) * m, src.data(), 1e-17, m);
        });
    };
    job(1);  // the first touch, by the threads that keep the rows
    double best = 1e30;
    for (int trial = 0; trial < 3; ++trial) {
        const Clock::time_point start = Clock::now();
        job(passes);
        best = std::min(best, Seconds(start));
    }
    return bytesPerPass * passes / best;
}

// The engine's n x n product in FLOP/s (the best of two warm runs, at most
// 2000 x 2000).
double ProductRate(int n)
{
    const int p = std::min(n, 2000);
    CRealMatrix a(p, p), b(p, p);
    FillData(a.Data(), static_cast<std::size_t>(p) * p, 1, parallel::ThreadCount());
    FillData(b.Data(), static_cast<std::size_t>(p) * p, 2, parallel::ThreadCount());
    double best = 1e30;
    for (int trial = 0; trial < 3; ++trial) {
        const Clock::time_point start = Clock::now();
        const CRealMatrix c = a.Multiply(b);
        if (trial > 0) best = std::min(best, Seconds(start));
    }
    return 2.0 * p * p * static_cast<double>(p) / best;
}

}  // namespace

int InversionFloor(int n)
{
    // Bandwidths at block sides n, n / sqrt 2, n / 2, ... down to 64; a
    // step's is interpolated between the two nearest, on log scales.
    std::vector<std::pair<double, double>> measured;  // (side, bytes a second), sides falling
    for (double side = n; side >= 64 || measured.empty(); side /= std::sqrt(2.0)) {
        const int m = std::max(1, static_cast<int>(std::lround(side)));
        measured.emplace_back(m, StreamingBandwidth(m));
    }
    auto bandwidth = [&](double side) {
        if (side >= measured.front().first) return measured.front().second;
        if (side <= measured.back().first) return measured.back().second;
        std::size_t i = 1;
        while (measured[i].first > side) ++i;
        const auto [big, bigRate] = measured[i - 1];
        const auto [small, smallRate] = measured[i];
        const double t = std::log(side / small) / std::log(big / small);
        return std::exp(std::log(smallRate) + t * (std::log(bigRate) - std::log(smallRate)));
    };
    double memory = 0, flops = 0;
    const double n2 = static_cast<double>(n) * n;
    for (int k = 0; k < n; ++k) {
        const double side = n - k;
        memory += 16.0 * side * side / bandwidth(side);
        flops += 2.0 * (n2 - side * side);
    }
    const double rate = ProductRate(n);
    const double products = flops / rate;

    std::string sizes;
    for (const auto& [side, bytesPerSecond] : measured) {
        char item[96];
        std::snprintf(item, sizeof item, "%s[%.0f, %.2f]", sizes.empty() ? "" : ", ", side, bytesPerSecond / 1e9);
        sizes += item;
    }
    std::printf("{\"memory_s\": %.6f, \"products_s\": %.6f, \"product_gflops\": %.2f, \"bandwidth_gbs\": [%s], "
                "\"threads\": %d}\n",
                memory, products, rate / 1e9, sizes.c_str(), parallel::ThreadCount());
    std::fflush(stdout);
    return 0;
}

}  // namespace bench
