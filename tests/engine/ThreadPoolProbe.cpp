// A child process for the thread pool's tests, run under the CPU mask,
// environment and limits its parent set for it.
//
//   thread_pool_probe count   prints the thread count the pool was given
//   thread_pool_probe work    runs parallel loops and a threaded product,
//                             checks them, and prints "THREADS ok"
//                             (exit status 1 on a wrong result)
#include "matrix/RealMatrix.h"
#include "matrix/parallel/ThreadPool.h"
#include "tests/support/LiteralOracle.h"

#include <sys/mman.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Above the engine's threshold for a threaded product.
constexpr int kProductSize = 240;

bool EveryTaskRanOnce()
{
    std::vector<std::atomic<int>> runs(4096);
    parallel::ParallelFor(runs.size(), [&](std::size_t i) { runs[i].fetch_add(1); });
    for (const auto& r : runs)
        if (r.load() != 1) return false;
    return true;
}

bool ProductMatchesTheLiteralLoops()
{
    oracle::Flat a(kProductSize, kProductSize), b(kProductSize, kProductSize);
    unsigned state = 12345;
    for (oracle::Flat* f : {&a, &b})
        for (double& v : f->a) {
            state = state * 1103515245u + 12345u;
            v = static_cast<int>(state >> 16 & 0x7fff) / 1024.0 - 13.3;
        }
    CRealMatrix A(kProductSize, kProductSize), B(kProductSize, kProductSize);
    std::memcpy(A.Data(), a.a.data(), a.a.size() * sizeof(double));
    std::memcpy(B.Data(), b.a.data(), b.a.size() * sizeof(double));
    const CRealMatrix C = A.Multiply(B);
    const oracle::Flat expected = oracle::Multiply(a, b);
    return C.GetRowCount() == kProductSize && C.GetColCount() == kProductSize &&
           std::memcmp(C.Data(), expected.a.data(), expected.a.size() * sizeof(double)) == 0;
}

int Work()
{
    // Address space held back while the pool starts its threads, given back
    // for the product: under an address-space limit the threads take all
    // there is, and the product still needs room for its matrices.
    const std::size_t ballastBytes = std::size_t{64} << 20;
    void* ballast = mmap(nullptr, ballastBytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    const bool loopsRight = EveryTaskRanOnce();
    if (ballast != MAP_FAILED) munmap(ballast, ballastBytes);
    const bool right = loopsRight && EveryTaskRanOnce() && ProductMatchesTheLiteralLoops();
    std::printf("%d %s\n", parallel::ThreadCount(), right ? "ok" : "wrong");
    return right ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "count") == 0) {
        std::printf("%d\n", parallel::ThreadCount());
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "work") == 0) return Work();
    std::fprintf(stderr, "usage: thread_pool_probe count|work\n");
    return 2;
}
