// The product and the eliminations against OpenBLAS and its LAPACK, each
// side in a process of its own (started afresh for every round, so neither
// sees the other's threads), rounds interleaved, best and median printed.
//
//   kernel_compare [--ops multiply,determinant,lu,invert] [--sizes 500,1000]
//                  [--threads N[,M...]] [--rounds R] [--repeats K] [--smoke]
//
// Thread counts default to the size of the process's CPU mask and one. Each
// side's output arrays are allocated uninitialised, with the large-page
// advice numpy gives, so their pages are first touched by the threads that
// compute into them. LAPACK gets the row-major array as a column-major one
// (the transpose: the same work without LAPACKE's copies). The engine's
// LU time includes forming L and U, its inversion the determinant pre-test.
#include "matrix/RealMatrix.h"
#include "matrix/Refusals.h"

#include <cblas.h>
#include <lapacke.h>

#include <sched.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Time(const std::function<void()>& run)
{
    const auto start = Clock::now();
    run();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void RandomFill(double* out, std::size_t count, unsigned seed)
{
    std::mt19937_64 engine(seed);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    for (std::size_t i = 0; i < count; ++i) out[i] = unit(engine) * 3.7 + 0.25;
}

// Well conditioned and without a zero or small pivot on the way: the engine
// exchanges rows only where a pivot is zero or a multiplier exceeds 2^20.
void SquareInput(double* out, int n)
{
    RandomFill(out, static_cast<std::size_t>(n) * n, 5);
    for (int i = 0; i < n; ++i) out[static_cast<std::size_t>(i) * n + i] += n;
}

// Uninitialised doubles on large pages where they are large, as numpy has them.
struct Freer {
    void operator()(double* p) const { std::free(p); }
};
using Array = std::unique_ptr<double[], Freer>;

Array Uninitialised(std::size_t count)
{
    const std::size_t bytes = (count * sizeof(double) + 4095) / 4096 * 4096;
    auto* p = static_cast<double*>(std::aligned_alloc(4096, bytes));
    if (p == nullptr) throw std::bad_alloc();
    if (bytes >= (4u << 20)) madvise(p, bytes, MADV_HUGEPAGE);
    return Array(p);
}

// --- one side, in a child: prints one time per repeat -----------------------

std::vector<double> RunOurs(const std::string& op, int n, int repeats)
{
    engine::SetRefusalHandler([](const CString&, const CString&) {});
    std::vector<double> times;
    const std::size_t count = static_cast<std::size_t>(n) * n;
    if (op == "multiply") {
        CRealMatrix A(n, n), B(n, n);
        RandomFill(A.Data(), count, 3);
        RandomFill(B.Data(), count, 4);
        for (int r = 0; r <= repeats; ++r) {
            std::optional<CRealMatrix> C;
            const double t = Time([&] { C.emplace(A.Multiply(B)); });
            if (r > 0) times.push_back(t);  // the first run warms up
        }
        return times;
    }
    CRealMatrix input(n, n);
    SquareInput(input.Data(), n);
    for (int r = 0; r <= repeats; ++r) {
        CRealMatrix work(input);
        std::optional<CRealMatrix> L, U;
        double t = 0;
        if (op == "determinant") {
            t = Time([&] { work.Determinant(); });
        } else if (op == "lu") {
            t = Time([&] {
                L.emplace();
                U.emplace();
                work.DecomposeLU(*L, *U);
            });
        } else if (op == "invert") {
            t = Time([&] { work.Invert(); });
        }
        if (r > 0) times.push_back(t);
    }
    return times;
}

std::vector<double> RunBlas(const std::string& op, int n, int repeats)
{
    std::vector<double> times;
    const std::size_t count = static_cast<std::size_t>(n) * n;
    if (op == "multiply") {
        std::vector<double> a(count), b(count);
        RandomFill(a.data(), count, 3);
        RandomFill(b.data(), count, 4);
        for (int r = 0; r <= repeats; ++r) {
            Array c;
            const double t = Time([&] {
                c = Uninitialised(count);
                cblas_dgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, n, n, n, 1.0, a.data(), n, b.data(), n, 0.0,
                            c.get(), n);
            });
            if (r > 0) times.push_back(t);
        }
        return times;
    }
    std::vector<double> input(count);
    SquareInput(input.data(), n);
    std::vector<lapack_int> pivots(static_cast<std::size_t>(n));
    for (int r = 0; r <= repeats; ++r) {
        std::vector<double> work(input);
        const double t = Time([&] {
            LAPACKE_dgetrf(LAPACK_COL_MAJOR, n, n, work.data(), n, pivots.data());
            if (op == "invert") LAPACKE_dgetri(LAPACK_COL_MAJOR, n, work.data(), n, pivots.data());
        });
        if (r > 0) times.push_back(t);
    }
    return times;
}

// --- the driver --------------------------------------------------------------

struct Options {
    std::vector<std::string> ops{"multiply", "determinant", "lu", "invert"};
    std::vector<int> sizes{500, 1000, 2000, 4000};
    std::vector<int> threads;
    int rounds = 3;
    int repeats = 2;
};

std::vector<std::string> Split(const std::string& text)
{
    std::vector<std::string> parts;
    std::stringstream in(text);
    for (std::string part; std::getline(in, part, ',');)
        if (!part.empty()) parts.push_back(part);
    return parts;
}

int MaskSize()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    return std::max(1, CPU_COUNT(&set));
}

// Runs this program as a child with the given arguments and extra variables;
// returns the times it prints.
std::vector<double> Child(const std::vector<std::string>& args, const std::vector<std::string>& variables,
                          bool dropTuning)
{
    int pipes[2];
    if (pipe(pipes) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        close(pipes[0]);
        dup2(pipes[1], STDOUT_FILENO);
        if (dropTuning) {
            unsetenv("OPENBLAS_CORETYPE");
            unsetenv("OPENBLAS_L2_SIZE");
        }
        for (const std::string& v : variables) putenv(strdup(v.c_str()));
        std::vector<char*> argv;
        static char self[] = "/proc/self/exe";
        argv.push_back(self);
        for (const std::string& a : args) argv.push_back(strdup(a.c_str()));
        argv.push_back(nullptr);
        execv(self, argv.data());
        _exit(127);
    }
    close(pipes[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t got; (got = read(pipes[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(got));
    close(pipes[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    std::vector<double> times;
    std::stringstream in(text);
    for (double t; in >> t;) times.push_back(t);
    return times;
}

double Median(std::vector<double> v)
{
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : 0.5 * (v[v.size() / 2 - 1] + v[v.size() / 2]);
}

double Flops(const std::string& op, int n)
{
    const double c = static_cast<double>(n) * n * n;
    if (op == "multiply") return 2 * c;
    if (op == "invert") return 2 * c;  // LAPACK's count: 2/3 n^3 for the factors, 4/3 n^3 for the inverse
    return 2.0 / 3.0 * c;
}

void Compare(const Options& o, bool dropTuning)
{
    std::printf("%-12s %6s %4s %12s %12s %12s %12s %8s %8s %8s\n", "operation", "n", "thr", "ours best", "ours med",
                "blas best", "blas med", "ratio", "med rat", "GF/s");
    for (const std::string& op : o.ops)
        for (int n : o.sizes)
            for (int t : o.threads) {
                std::vector<double> ours, blas;
                const std::vector<std::string> args{"--child", "", op, std::to_string(n), std::to_string(o.repeats)};
                for (int round = 0; round < o.rounds; ++round) {
                    auto a = args;
                    a[1] = "ours";
                    // OpenBLAS is loaded in the engine's child but never called: one thread, none started.
                    const auto mine =
                        Child(a, {"VELTRANE_THREADS=" + std::to_string(t), "OPENBLAS_NUM_THREADS=1"}, dropTuning);
                    a[1] = "blas";
                    const auto theirs = Child(a, {"OPENBLAS_NUM_THREADS=" + std::to_string(t)}, dropTuning);
                    ours.insert(ours.end(), mine.begin(), mine.end());
                    blas.insert(blas.end(), theirs.begin(), theirs.end());
                }
                if (ours.empty() || blas.empty()) {
                    std::printf("%-12s %6d %4d   (a child failed)\n", op.c_str(), n, t);
                    continue;
                }
                const double bestOurs = *std::min_element(ours.begin(), ours.end());
                const double bestBlas = *std::min_element(blas.begin(), blas.end());
                std::printf("%-12s %6d %4d %12.4f %12.4f %12.4f %12.4f %8.3f %8.3f %8.1f\n", op.c_str(), n, t, bestOurs,
                            Median(ours), bestBlas, Median(blas), bestOurs / bestBlas, Median(ours) / Median(blas),
                            Flops(op, n) / bestOurs / 1e9);
                std::fflush(stdout);
            }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 6 && std::strcmp(argv[1], "--child") == 0) {
        const std::string side = argv[2], op = argv[3];
        const int n = std::atoi(argv[4]), repeats = std::atoi(argv[5]);
        const std::vector<double> times = side == "ours" ? RunOurs(op, n, repeats) : RunBlas(op, n, repeats);
        for (double t : times) std::printf("%.6f\n", t);
        return 0;
    }
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const std::string value = i + 1 < argc ? argv[i + 1] : "";
        if (arg == "--smoke") {
            o.sizes = {120};
            o.rounds = 1;
            o.repeats = 1;
            o.threads = {2, 1};
        } else if (arg == "--ops") {
            o.ops = Split(value), ++i;
        } else if (arg == "--sizes" || arg == "--threads") {
            std::vector<int> v;
            for (const std::string& s : Split(value)) v.push_back(std::atoi(s.c_str()));
            (arg == "--sizes" ? o.sizes : o.threads) = v, ++i;
        } else if (arg == "--rounds") {
            o.rounds = std::max(1, std::atoi(value.c_str())), ++i;
        } else if (arg == "--repeats") {
            o.repeats = std::max(1, std::atoi(value.c_str())), ++i;
        } else {
            std::fprintf(stderr, "unknown argument %s\n", arg.c_str());
            return 2;
        }
    }
    if (o.threads.empty()) o.threads = {MaskSize(), 1};
    std::printf("CPU mask: %d processors; %d rounds of %d timed runs per side, each after a warm-up run\n", MaskSize(),
                o.rounds, o.repeats);
    const char* coretype = std::getenv("OPENBLAS_CORETYPE");
    const char* l2 = std::getenv("OPENBLAS_L2_SIZE");
    if (coretype || l2) {
        std::printf("\nOPENBLAS_CORETYPE=%s OPENBLAS_L2_SIZE=%s as set here:\n", coretype ? coretype : "(unset)",
                    l2 ? l2 : "(unset)");
        Compare(o, false);
        std::printf("\nThe same without them (OpenBLAS chooses for itself):\n");
    }
    Compare(o, true);
    return 0;
}
