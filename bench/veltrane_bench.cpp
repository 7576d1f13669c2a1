// The benchmark: the engine against its peers, each peer in a process of
// its own and run as its users run it: this program re-run for the engine,
// veltrane_blas_peer for C on OpenBLAS and LAPACKE, numpy_peer.py for numpy
// itself. Every row gives the first run and the warm ones apart (best and
// median), the phases, the peak memory of its process and GFLOP/s from
// honest flop counts; a table, then the same as JSON.
//
//   veltrane_bench               the full set (tens of minutes; numpy's largest fit takes ~12 GB)
//   veltrane_bench --smoke       tiny sizes, to keep every peer working (the tests run this)
//   veltrane_bench --only pool,multiply,elimination,fit   (inversion: the inversion alone, with its floor)
//   veltrane_bench --repeats N   warm runs per row (at least 3)
//   veltrane_bench --threads N   what "all threads" means (default: the CPU mask, lowered by a cgroup quota)
//   veltrane_bench --squares 500,1000 --fits 100000x200   other sizes
//   VELTRANE_BENCH_PYTHON=...    the Python that has numpy (default /usr/bin/python3, else python3)
#include "bench/InversionFloor.h"
#include "bench/PeerSupport.h"
#include "matrix/RealMatrix.h"
#include "matrix/kernels/KernelSet.h"
#include "matrix/kernels/NormalEquations.h"
#include "matrix/parallel/CpuBudget.h"
#include "matrix/parallel/ThreadPool.h"

#include <nlohmann/json.hpp>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

// Times the engine, a BLAS program and numpy on the same operations by running each in a child
// process that answers with a JSON report. Started with --peer, the program is such a child: the
// functions in ours time one operation and hand the runs to bench::Report. Otherwise it is the
// parent: the products, eliminations and fits are described as Spec values, which RunRows launches
// in rounds, Report condenses into Row figures and Compare sets side by side. The parent's
// functions share the g_ variables, so main sets the options, its own path and the Python before
// the first group; the collected g_results are printed last.
extern char** environ;

namespace {

using Json = nlohmann::json;

// --- the engine's side: this program run with --peer ours ----------------

namespace ours {

// Each value is asked for by its index alone, so the way the work is split over threads does not
// decide which value lands where. `first` shifts the index, which lets one generator feed several
// matrices.
void Fill(CRealMatrix& matrix, std::uint64_t first)
{
    double* data = matrix.Data();
    const std::size_t count = static_cast<std::size_t>(matrix.GetRowCount()) * matrix.GetColCount();
    constexpr std::size_t kChunk = 1 << 16;
    // The division rounds up so that a partial last chunk gets a task, and the min stops that task
    // at the end. With 100000 elements there are 2 chunks: 0 to 65535 and 65536 to 99999.
    parallel::ParallelFor((count + kChunk - 1) / kChunk, [&](std::size_t c) {
        for (std::size_t i = c * kChunk; i < std::min(count, (c + 1) * kChunk); ++i)
            data[i] = bench::DataValue(first + i);
    });
}

// Adds in index order on the calling thread, so the rounding of the check value does not depend on
// the thread count. The callers sum after the timer's last mark, which keeps this cost out of the
// figures.
double Sum(const CRealMatrix& matrix)
{
    double s = 0;
    const std::size_t count = static_cast<std::size_t>(matrix.GetRowCount()) * matrix.GetColCount();
    for (std::size_t i = 0; i < count; ++i) s += matrix.Data()[i];
    return s;
}

// The thread count and the kernel name are read inside the child, so the note tells what was in
// force there and not what the parent asked for.
std::string Notes(const std::string& what)
{
    const int threads = parallel::ThreadCount();
    return what + "; " + std::to_string(threads) + (threads == 1 ? " thread, " : " threads, ") +
           kernels::ActiveKernels().name + " kernels";
}

// The fit as the window runs it, then (unless phases is false) the same
// steps one by one for the phases; they must give the fit's bits.
int Fit(int m, int n, int repeats, bool phases)
{
    CRealMatrix X(m, n), Y(m, 1);
    Fill(X, 0);
    Fill(Y, bench::kYOffset);
    std::vector<bench::Run> runs, phaseRuns;
    CRealMatrix result;
    // Runs repeats + 1 times: the parent takes run 0 as the first run and the others as the warm
    // ones. With repeats = 3 that is one first run and three warm ones.
    for (int r = 0; r <= repeats; ++r) {
        bench::PhaseTimer timer;
        result = X.LeastSquaresFit(X, Y);
        timer.Mark("fit");
        runs.push_back(timer.Phases());
    }
    bool same = true;
    // There is no extra first run here, because the fits above have already touched the data. The
    // parent therefore uses every entry of phaseRuns, while it drops entry 0 of runs.
    for (int r = 0; phases && r < repeats; ++r) {
        bench::PhaseTimer timer;
        // The system has one unknown more than X has columns, so 200 columns give a 201 x 201
        // matrix. It is created after the timer starts, which puts its allocation into the "gram"
        // phase.
        CRealMatrix N(n + 1, n + 1);
        kernels::DesignGram(X.Data(), m, n, N.Data());
        timer.Mark("gram");
        {
            // The determinant is taken of a copy so that Invert gets N as DesignGram left it. The
            // enclosing block ends the copy's life before the mark, so copying and freeing count
            // as part of "check".
            CRealMatrix copy(N);
            copy.Determinant();
        }
        timer.Mark("check");
        // Works in place: from here on N holds the inverse, which is what DesignProjection is
        // given below. The steps cannot be reordered.
        N.Invert();
        timer.Mark("inverse");
        CRealMatrix b(n + 1, 1);
        kernels::DesignProjection(N.Data(), X.Data(), m, n, Y.Data(), Y.GetColCount(), b.Data());
        timer.Mark("projection");
        phaseRuns.push_back(timer.Phases());
        // The row count is compared first, so that memcmp does not read past a shorter result. The
        // comparison is of bits, not of values: 0.0 and -0.0 would count as different. Once false,
        // `same` stays false for the remaining runs.
        same = same && b.GetRowCount() == result.GetRowCount() &&
               std::memcmp(b.Data(), result.Data(), sizeof(double) * (n + 1)) == 0;
    }
    std::string notes = Notes("LeastSquaresFit");
    if (phases) notes += "; phases from separate runs of its steps (Gram, determinant check, inverse, projection)";
    if (!same) notes += "; WARNING: the steps timed one by one no longer give the fit's bits";
    bench::Report(runs, phaseRuns, Sum(result), notes);
    // A status other than 0 makes RunProcess discard the report, so a fit whose steps have drifted
    // from it shows up as a failed row and not as a timing.
    return same ? 0 : 1;
}

CRealMatrix Square(int n, std::uint64_t first, bool eliminationInput)
{
    CRealMatrix a(n, n);
    Fill(a, first);
    if (eliminationInput) {  // I + E / n, as the BLAS peer has it
        // The division has to come before the ones are added: with n = 1000 a diagonal value of
        // 0.5 becomes 1.0005, while the other order would give 0.0015. The cast keeps n * n out of
        // int, which overflows from n = 46341 on.
        for (std::size_t i = 0; i < static_cast<std::size_t>(n) * n; ++i) a.Data()[i] /= n;
        for (int i = 0; i < n; ++i) a.Data()[static_cast<std::size_t>(i) * n + i] += 1.0;
    }
    return a;
}

int Multiply(int n, int repeats)
{
    const CRealMatrix A = Square(n, bench::kSquareOffset, false), B = Square(n, bench::kSecondSquareOffset, false);
    std::vector<bench::Run> runs;
    double check = 0;
    for (int r = 0; r <= repeats; ++r) {
        bench::PhaseTimer timer;
        // The product is constructed between the timer's start and its mark, so allocating the
        // result is part of the time. Its destruction and the sum come after the mark.
        const CRealMatrix C = A.Multiply(B);
        timer.Mark("multiply");
        runs.push_back(timer.Phases());
        check = Sum(C);
    }
    bench::Report(runs, {}, check, Notes("Multiply"));
    return 0;
}

// Main lets three names through, so the last branch stands for "lu". That branch sets no check
// value and leaves it at NAN.
int Eliminate(const std::string& op, int n, int repeats)
{
    const CRealMatrix input = Square(n, bench::kSquareOffset, true);
    std::vector<bench::Run> runs;
    double check = NAN;
    for (int r = 0; r <= repeats; ++r) {
        CRealMatrix a = input;  // not timed: each run on a fresh copy
        bench::PhaseTimer timer;
        if (op == "determinant") {
            check = a.Determinant();
        } else if (op == "invert") {
            // Overwrites `a` with its inverse, which is why each run needs its own copy: on a
            // shared matrix the second run would invert the inverse.
            a.Invert();
            check = Sum(a);
        } else {
            CRealMatrix L, U;
            a.DecomposeLU(L, U);
        }
        timer.Mark(op.c_str());
        runs.push_back(timer.Phases());
    }
    bench::Report(runs, {}, check,
                  Notes(op == "determinant" ? "Determinant"
                        : op == "invert"    ? "Invert"
                                            : "DecomposeLU"));
    return 0;
}

// Waits by reading the clock and not by sleeping, so that the thread keeps its processor busy as a
// real task would. The deadline is fixed once at entry; the wait ends at or just after it, and the
// overshoot counts as pool cost in Pool.
void SpinFor(std::chrono::microseconds span)
{
    const auto until = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < until) {
    }
}

// The thread pool's cost per job, in seconds per job: empty tasks (one per
// thread) from the shared counter; one task of 20 us per
// thread, less the 20 us; a job after 1 ms without one (the workers asleep).
int Pool(int repeats, bool smoke)
{
    const int threads = parallel::ThreadCount();
    const std::size_t tasks = static_cast<std::size_t>(threads);
    // The jobs of a batch are timed together and divided by their number, which spreads the two
    // clock readings over all of them. The idle case cannot be batched and uses fewer jobs, since
    // each one costs a sleep of 1 ms.
    const int jobs = smoke ? 500 : 20000;
    const int busyJobs = smoke ? 50 : 2000;
    const int idleJobs = smoke ? 10 : 200;
    constexpr auto kBusy = std::chrono::microseconds(20);
    auto perJob = [](int count, const std::function<void()>& job) {
        const auto start = std::chrono::steady_clock::now();
        for (int j = 0; j < count; ++j) job();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / count;
    };
    std::vector<bench::Run> runs;
    for (int r = 0; r <= repeats; ++r) {
        bench::Run run;
        run.emplace_back("empty tasks, shared counter",
                         perJob(jobs, [&] { parallel::ParallelFor(tasks, [](std::size_t) {}); }));
        // With one task on each thread a job without overhead would last 20 us, so that span is
        // taken off the wall time: 23.5 us per job is reported as 3.5 us. If one thread ran two of
        // the tasks, the job would last at least 40 us and the extra 20 us would be counted as
        // overhead.
        run.emplace_back("one 20 us task per thread, beyond 20 us",
                         perJob(busyJobs, [&] { parallel::ParallelFor(tasks, [&](std::size_t) { SpinFor(kBusy); }); }) -
                             std::chrono::duration<double>(kBusy).count());
        double idle = 0;
        for (int j = 0; j < idleJobs; ++j) {
            // The sleep stands outside perJob, so only the job that follows it is timed. The times
            // of the single jobs are added up and averaged after the loop.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            idle += perJob(1, [&] { parallel::ParallelFor(tasks, [](std::size_t) {}); });
        }
        run.emplace_back("empty tasks after 1 ms idle", idle / idleJobs);
        runs.push_back(run);
    }
    bench::Report(runs, {}, NAN, Notes("ParallelFor"));
    return 0;
}

// Takes the operation first and then its numbers, in the order in which the parent puts them:
// Launch appends the repeats last, so they are argument 3 for a fit and argument 2 for the square
// operations. The pool takes the repeats first and the smoke flag second. A missing argument reads
// as 0. The result becomes the exit status of the process.
int Main(const std::vector<std::string>& args)
{
    auto number = [&](std::size_t i) { return i < args.size() ? std::atoi(args[i].c_str()) : 0; };
    const std::string op = args.empty() ? "" : args[0];
    if (op == "fit" || op == "fit-no-phases") return Fit(number(1), number(2), number(3), op == "fit");
    if (op == "multiply") return Multiply(number(1), number(2));
    if (op == "determinant" || op == "lu" || op == "invert") return Eliminate(op, number(1), number(2));
    if (op == "pool") return Pool(number(1), number(2) != 0);
    if (op == "invert-floor") return bench::InversionFloor(number(1));
    std::fprintf(stderr, "unknown peer operation\n");
    return 2;
}

}  // namespace ours

// --- running a peer ------------------------------------------------------

std::string Directory(const std::string& path)
{
    // Cuts at the last slash: "/opt/bin/tool" gives "/opt/bin". A path without a slash comes back
    // whole.
    return path.substr(0, path.rfind('/'));
}

std::string SelfPath()
{
    char path[4096];
    // readlink does not end the text with a zero byte, so the string is built from the returned
    // length. The path does not depend on the working directory or on argv[0]; execve, which later
    // gets it, does not search PATH.
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    return length > 0 ? std::string(path, static_cast<std::size_t>(length)) : "veltrane_bench";
}

// A default-made value means "not ok" with no reason given, which is what Launch returns for a
// skipped peer. `report` is filled in only when `ok` is true, so test that first.
struct PeerRun {
    bool ok = false;
    std::string failure;
    Json report;
};

// Runs argv with the environment changed as given ("NAME=value" sets, a
// bare "NAME" removes); the report is the last line of its standard output
// that starts with '{'.
PeerRun RunProcess(const std::vector<std::string>& argv, const std::vector<std::string>& envChanges)
{
    // First collects the names to change, then copies the inherited entries that are not among
    // them, then adds the changes that have a value. With {"OPENBLAS_NUM_THREADS=4",
    // "OPENBLAS_CORETYPE"} both inherited entries are dropped and only the first name comes back.
    // For a bare name find returns npos, so substr yields the whole text.
    std::vector<std::string> env;
    std::set<std::string> changed;
    for (const std::string& change : envChanges) changed.insert(change.substr(0, change.find('=')));
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        if (!changed.count(entry.substr(0, entry.find('=')))) env.push_back(entry);
    }
    for (const std::string& change : envChanges)
        if (change.find('=') != std::string::npos) env.push_back(change);
    // These arrays point into the strings of env and argvCopy, so neither vector may be changed
    // from here until execve. Both arrays need the null pointer at the end, by which execve finds
    // their length.
    std::vector<char*> envp, args;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> argvCopy = argv;
    for (std::string& a : argvCopy) args.push_back(a.data());
    args.push_back(nullptr);

    PeerRun run;
    int pipes[2];
    if (pipe(pipes) != 0) {
        run.failure = "no pipe";
        return run;
    }
    // Puts the parent's pending lines out before the child starts, so that a group's header is
    // visible during a long run and comes before anything the child writes to stderr, which it
    // shares with the parent.
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
        // The child's standard output becomes the pipe. The two original descriptors are closed
        // after that, so the new program holds the write end only as its standard output.
        dup2(pipes[1], STDOUT_FILENO);
        close(pipes[0]);
        close(pipes[1]);
        // Returns only on failure. The child then leaves by _exit, which runs none of the exit
        // handlers and flushes none of the stdio buffers that it inherited from the parent.
        execve(args[0], args.data(), envp.data());
        std::fprintf(stderr, "cannot run %s: %s\n", args[0], std::strerror(errno));
        _exit(127);
    }
    // The parent has to give up its own copy of the write end: as long as it is open, read would
    // wait for more and never report the end of the output.
    close(pipes[1]);
    std::string out;
    char buffer[65536];
    ssize_t got;
    while ((got = read(pipes[0], buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<std::size_t>(got));
    close(pipes[0]);
    int status = 0;
    // Comes after the pipe has been read to its end. The other order could hang: a child with more
    // output than the pipe holds blocks in its write, while the parent waits for it to exit.
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        run.failure = WIFEXITED(status) ? "exit status " + std::to_string(WEXITSTATUS(status))
                                        : "killed by signal " + std::to_string(WTERMSIG(status));
        return run;
    }
    // Looks for the last '{' that starts a line: in "hello\n{...}" the match is at 5, so start is
    // 6. If there is none after a line break, the very first character may still be the '{'; rfind
    // with position 0 tests just that one.
    const std::size_t start =
        out.rfind("\n{") == std::string::npos ? (out.rfind('{', 0) == 0 ? 0 : std::string::npos) : out.rfind("\n{") + 1;
    if (start == std::string::npos) {
        run.failure = "no report";
        return run;
    }
    try {
        // Throws on malformed text, in which case the next statement is not reached and `ok` stays
        // false. Everything from `start` to the end is parsed, so other text after the report
        // makes it unreadable.
        run.report = Json::parse(out.substr(start));
        run.ok = true;
    } catch (const Json::exception& e) {
        run.failure = std::string("unreadable report: ") + e.what();
    }
    return run;
}

// Zero or empty stands for "not given": no thread count means the one the pool reports, an empty
// `only` means all parts, empty lists mean the built-in sizes, and an empty `python` leaves the
// numpy rows out. A value of `repeats` below 3 is raised where it is used.
struct Options {
    bool smoke = false;
    int repeats = 3;
    int threads = 0;
    std::set<std::string> only;
    std::vector<int> squares;                // sizes of the products and eliminations, when given
    std::vector<std::pair<long, int>> fits;  // the fits' m x n, when given
    std::string python;
};

Options g_options;
std::string g_self;
Json g_results = Json::array();
// Counts peers that ran and failed, not those skipped for lack of memory. Any count above 0 makes
// the exit status 1.
int g_failures = 0;
std::set<std::string> g_notesShown;

// MemAvailable in bytes, or a huge number when it cannot be read.
double MemoryAvailable()
{
    std::FILE* info = std::fopen("/proc/meminfo", "r");
    if (!info) return 1e30;
    char line[256];
    // Stays negative if the line is not found, which leads to the same huge result as a file that
    // cannot be opened: without a figure no peer is skipped. The file counts in units of 1024
    // bytes, so 1000000 becomes 1024000000.
    double kib = -1;
    while (std::fgets(line, sizeof line, info))
        if (std::strncmp(line, "MemAvailable:", 13) == 0) kib = std::atof(line + 13);
    std::fclose(info);
    return kib < 0 ? 1e30 : kib * 1024.0;
}

enum class PeerKind { Ours, Blas, Numpy };

// The label names the row and also marks whose notes have been shown. The thread count reaches the
// child through an environment variable, not as an argument.
struct Peer {
    PeerKind kind;
    int threads;
    std::string label;
};

Peer Ours(int threads, const std::string& label = "ours")
{
    return {PeerKind::Ours, threads, label};
}
Peer Blas(int threads, const std::string& label = "C/OpenBLAS")
{
    return {PeerKind::Blas, threads, label};
}
Peer Numpy(int threads, const std::string& label)
{
    return {PeerKind::Numpy, threads, label};
}

// A row's figures, from a peer's report.
struct Row {
    // Stays false for a peer that failed or was skipped. Such a row keeps its place in the list,
    // and Compare passes over it.
    bool ok = false;
    std::string label;
    double first = 0, best = 0, median = 0, peak = 0;
    Json check;
};

// Sorts its own copy, so the caller's order survives. An even count takes the mean of the middle
// two: {4, 1, 3, 2} gives 2.5. No values give NAN.
double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n == 0 ? NAN : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// A run is a list of [name, seconds] pairs, and its time is the sum of the seconds: [["gram",
// 0.2], ["inverse", 0.1]] counts as 0.3.
double Total(const Json& run)
{
    double total = 0;
    for (const Json& phase : run) total += phase[1].get<double>();
    return total;
}

// The median of each phase over `runs` (the first of them left out when
// skipFirst), in the order of the phases.
std::string PhaseText(const Json& runs, bool skipFirst)
{
    // The map sorts by name, so this list keeps the order in which the phases first appeared. The
    // medians are taken phase by phase and need not add up to the median of the whole runs.
    std::vector<std::string> names;
    std::map<std::string, std::vector<double>> values;
    for (std::size_t r = skipFirst ? 1 : 0; r < runs.size(); ++r)
        for (const Json& phase : runs[r]) {
            const std::string name = phase[0].get<std::string>();
            if (!values.count(name)) names.push_back(name);
            values[name].push_back(phase[1].get<double>());
        }
    std::string text;
    for (const std::string& name : names) {
        char item[128];
        std::snprintf(item, sizeof item, "%s%s %.4f", text.empty() ? "" : ", ", name.c_str(), Median(values[name]));
        text += item;
    }
    return text;
}

// One row of a group: a peer, its operation and arguments; `flops` gives
// GFLOP/s (0: none), `bytes` the memory it needs (it is skipped with a note
// where the machine has less available).
struct Spec {
    Peer peer;
    std::string op;
    // The number of repeats does not belong here, since Launch appends it as the last argument.
    std::vector<std::string> args;
    double flops = 0, bytes = 0;
};

// Runs the peer of `spec` once, in a process of its own (first run and
// warm ones); the failure or the skip is printed.
PeerRun Launch(const Spec& spec, const std::string& label)
{
    const std::string threads = std::to_string(spec.peer.threads);
    // At least three warm runs, whatever was asked for, so that the best and the median rest on
    // more than one or two values.
    const std::string repeats = std::to_string(std::max(3, g_options.repeats));
    std::vector<std::string> argv, env;
    switch (spec.peer.kind) {
    case PeerKind::Ours:
        argv = {g_self, "--peer", spec.op};
        env = {"VELTRANE_THREADS=" + threads};
        break;
    case PeerKind::Blas:
        argv = {Directory(g_self) + "/veltrane_blas_peer", spec.op};
        // OpenBLAS's own choice of kernel and cache sizes for this CPU.
        env = {"OPENBLAS_NUM_THREADS=" + threads, "OPENBLAS_CORETYPE", "OPENBLAS_L2_SIZE"};
        break;
    case PeerKind::Numpy:
        argv = {g_options.python, Directory(g_self) + "/numpy_peer.py", spec.op};
        env = {"OPENBLAS_NUM_THREADS=" + threads, "OPENBLAS_CORETYPE", "OPENBLAS_L2_SIZE"};
        break;
    }
    argv.insert(argv.end(), spec.args.begin(), spec.args.end());
    argv.push_back(repeats);

    const double available = MemoryAvailable();
    // Asks for 512 MiB beyond the stated need: 512000000 bytes of matrices require 1048870912
    // available. The margin is not part of the figure printed. Memory is looked up anew before
    // each launch, and a skip does not count as a failure.
    if (spec.bytes > 0 && spec.bytes + (512.0 * (1 << 20)) > available) {
        std::printf("  %-24s skipped: needs about %.1f GiB, %.1f GiB available\n", label.c_str(),
                    spec.bytes / (1 << 30), available / (1 << 30));
        return {};
    }
    PeerRun run = RunProcess(argv, env);
    if (!run.ok) {
        std::printf("  %-24s FAILED: %s\n", label.c_str(), run.failure.c_str());
        ++g_failures;
    }
    return run;
}

// Prints the row of `spec` from its processes' reports: the first run of
// the first process, and the warm runs of all of them.
Row Report(const std::string& group, const Spec& spec, const std::string& label, const std::vector<PeerRun>& reports)
{
    Row row;
    row.label = label;
    Json phaseRuns = Json::array();
    std::vector<double> warm;
    std::string notes;
    bool phasesApart = false;
    for (std::size_t p = 0; p < reports.size(); ++p) {
        // Every report passed in must be a successful one with "runs" and "check": operator[] on a
        // constant object requires the key. The peak and the notes are read through value(), which
        // has a fallback.
        const Json& runs = reports[p].report["runs"];
        // Only the first process supplies the first run; run 0 of later processes is left out
        // altogether. Two processes with three repeats thus give one first time and six warm ones.
        // The peak is the largest of all processes, while check and notes come from the last.
        if (p == 0) row.first = Total(runs[0]);
        for (std::size_t r = 1; r < runs.size(); ++r) warm.push_back(Total(runs[r]));
        row.peak = std::max(row.peak, reports[p].report.value("peak_mib", -1.0));
        row.check = reports[p].report["check"];
        notes = reports[p].report.value("notes", std::string());
        phasesApart = reports[p].report.contains("phase_runs");
        // Phases timed apart are used in full; otherwise they are taken from the warm runs,
        // starting at 1. As the first run is dropped here, PhaseText is called without skipFirst.
        const Json& phases = phasesApart ? reports[p].report["phase_runs"] : runs;
        for (std::size_t r = phasesApart ? 0 : 1; r < phases.size(); ++r) phaseRuns.push_back(phases[r]);
    }
    row.ok = !warm.empty();
    // Leaves before min_element, which must not be dereferenced for an empty range. Nothing is
    // printed or recorded for such a row.
    if (!row.ok) return row;
    row.best = *std::min_element(warm.begin(), warm.end());
    row.median = Median(warm);
    const std::string phases = PhaseText(phaseRuns, false);
    char gflops[32] = "";
    // The rate uses the best warm run: 2e9 operations in 0.05 s give 40.0. Without a flop count
    // the column stays blank and the JSON holds null.
    if (spec.flops > 0) std::snprintf(gflops, sizeof gflops, "%8.1f", spec.flops / row.best / 1e9);
    std::printf("  %-24s %9.4f %9.4f %9.4f %8s %9.0f  %s\n", row.label.c_str(), row.first, row.best, row.median, gflops,
                row.peak, phases.c_str());
    const std::string shown = spec.peer.label + ": " + notes;
    // insert reports whether the text was new, so the same note of the same peer is printed once
    // in the whole session, under the first row it applies to.
    if (g_notesShown.insert(shown).second) std::printf("  %-24s   (%s)\n", "", shown.c_str());
    std::fflush(stdout);

    g_results.push_back({{"group", group},
                         {"peer", row.label},
                         {"threads", spec.peer.threads},
                         {"first_s", row.first},
                         {"best_s", row.best},
                         {"median_s", row.median},
                         {"gflops", spec.flops > 0 ? Json(spec.flops / row.best / 1e9) : Json()},
                         {"peak_mib", row.peak},
                         {"phases", phases},
                         {"check", row.check},
                         {"processes", reports.size()},
                         {"notes", notes}});
    return row;
}

// The rows of a group, interleaved: every peer runs in a process of its
// own, in turn, and the round is repeated, so a slow spell of the machine
// falls on all of them alike; each row gives the first run of its first
// process and the best and median of all its warm runs.
constexpr int kRounds = 2;

// Returns one row for each spec, in the same order, whatever fails; the callers rely on this when
// they pick rows by index. With specs A, B and C the launches go A, B, C, A, B, C. A peer that
// fails or is skipped is not launched again, and if this happens in the second round its report
// from the first is not used either.
std::vector<Row> RunRows(const std::string& group, const std::vector<Spec>& specs)
{
    std::vector<std::vector<PeerRun>> reports(specs.size());
    std::vector<bool> failed(specs.size(), false);
    for (int round = 0; round < kRounds; ++round)
        for (std::size_t i = 0; i < specs.size(); ++i) {
            if (failed[i]) continue;
            const std::string label = specs[i].peer.label + (specs[i].peer.threads == 1 ? ", 1 thread" : "");
            PeerRun run = Launch(specs[i], label);
            if (run.ok) {
                reports[i].push_back(std::move(run));
            } else {
                failed[i] = true;
            }
        }
    std::vector<Row> rows;
    for (std::size_t i = 0; i < specs.size(); ++i) {
        const std::string label = specs[i].peer.label + (specs[i].peer.threads == 1 ? ", 1 thread" : "");
        rows.push_back(failed[i] || reports[i].empty() ? Row{} : Report(group, specs[i], label, reports[i]));
    }
    return rows;
}

// The column widths are the same as in the row that Report prints, so change the two together.
void Header(const std::string& group)
{
    std::printf("\n%s\n  %-24s %9s %9s %9s %8s %9s  %s\n", group.c_str(), "peer", "first s", "best s", "median s",
                "GFLOP/s", "peak MiB", "phases (median of the warm runs, s)");
}

// ours ÷ theirs on the warm runs' best and median, and how far the check
// values of the rows lie apart.
void Compare(const Row& ours, const std::vector<Row>& theirs)
{
    std::string text;
    for (const Row& t : theirs) {
        if (!ours.ok || !t.ok) continue;
        char item[160];
        // Below 1 means that ours is faster: 0.05 s against 0.10 s gives 0.50.
        std::snprintf(item, sizeof item, "%s%s %.2f / %.2f", text.empty() ? "" : ";  ", t.label.c_str(),
                      ours.best / t.best, ours.median / t.median);
        text += item;
    }
    if (!text.empty()) std::printf("  ours / theirs (best / median): %s\n", text.c_str());
    double spread = 0;
    bool any = false;
    for (const Row& t : theirs) {
        if (!ours.ok || !t.ok || !ours.check.is_number() || !t.check.is_number()) continue;
        const double a = ours.check.get<double>(), b = t.check.get<double>();
        // The difference is taken relative to the larger magnitude, and the worst peer counts: 100
        // against 100.001 gives about 1e-5. Two zeros give NaN, which compares as false, so
        // std::max keeps the previous spread.
        spread = std::max(spread, std::fabs(a - b) / std::max(std::fabs(a), std::fabs(b)));
        any = true;
    }
    if (any) std::printf("  results agree to a relative %.1e (check values of the results)\n", spread);
}

bool Wanted(const std::string& part)
{
    return g_options.only.empty() || g_options.only.count(part) != 0;
}

// Returns the first candidate that is executable and completes the script's "info" operation, or
// an empty string, which turns the numpy rows off. `note` is set either way: to the script's notes
// or to the reason for the skip. A candidate has to be a path, because neither access nor execve
// searches PATH. A failed attempt is not counted in g_failures.
std::string PythonWithNumpy(int threads, std::string& note)
{
    std::vector<std::string> candidates;
    if (const char* chosen = std::getenv("VELTRANE_BENCH_PYTHON")) candidates.push_back(chosen);
    candidates.push_back("/usr/bin/python3");
    candidates.push_back("/usr/local/bin/python3");
    for (const std::string& python : candidates) {
        if (access(python.c_str(), X_OK) != 0) continue;
        const PeerRun run =
            RunProcess({python, Directory(g_self) + "/numpy_peer.py", "info"},
                       {"OPENBLAS_NUM_THREADS=" + std::to_string(threads), "OPENBLAS_CORETYPE", "OPENBLAS_L2_SIZE"});
        if (run.ok) {
            note = run.report.value("notes", std::string());
            return python;
        }
    }
    note = "numpy peer skipped: no Python with numpy found (Debian: apt-get install python3-numpy; or set "
           "VELTRANE_BENCH_PYTHON)";
    return "";
}

void PoolRows(int all)
{
    std::printf("\nthread pool, cost per job (microseconds), %d threads\n", all);
    // Goes to RunProcess directly, because the entries of a run are separate measurements here,
    // and Report would add them up as phases of one time. The repeats come before the smoke flag,
    // as Main reads them.
    const PeerRun run = RunProcess(
        {g_self, "--peer", "pool", std::to_string(std::max(3, g_options.repeats)), g_options.smoke ? "1" : "0"},
        {"VELTRANE_THREADS=" + std::to_string(all)});
    if (!run.ok) {
        std::printf("  FAILED: %s\n", run.failure.c_str());
        ++g_failures;
        return;
    }
    const Json& runs = run.report["runs"];
    for (std::size_t p = 0; p < runs[0].size(); ++p) {
        std::vector<double> values;
        // Entry p is the same measurement in every run, so the values are gathered by position.
        // Run 0 is left out as the first one and lends only the names.
        for (std::size_t r = 1; r < runs.size(); ++r) values.push_back(runs[r][p][1].get<double>() * 1e6);
        const std::string name = runs[0][p][0].get<std::string>();
        const double best = *std::min_element(values.begin(), values.end());
        std::printf("  %-42s best %7.2f   median %7.2f\n", name.c_str(), best, Median(values));
        g_results.push_back({{"group", "thread pool"},
                             {"peer", "ours"},
                             {"threads", all},
                             {"what", name},
                             {"best_us", best},
                             {"median_us", Median(values)}});
    }
}

void MultiplyRows(int all)
{
    // Sizes given on the command line win over the smoke size, which wins over the full set.
    const std::vector<int> sizes = !g_options.squares.empty() ? g_options.squares
                                   : g_options.smoke          ? std::vector<int>{100}
                                                              : std::vector<int>{500, 1000, 2000, 4000};
    for (int n : sizes) {
        for (int threads : {all, 1}) {
            const std::string group = "multiply " + std::to_string(n) + " x " + std::to_string(n) + ", " +
                                      std::to_string(threads) + (threads == 1 ? " thread" : " threads");
            Header(group);
            // Starting with 2.0 makes the whole product floating-point; n * n * n in int would
            // overflow at n = 2000. The memory is that of three matrices of doubles: 24 MB for n =
            // 1000.
            const double flops = 2.0 * n * n * n;
            const double bytes = 3.0 * 8 * n * n;
            const std::vector<std::string> args = {std::to_string(n)};
            std::vector<Spec> specs = {{Ours(threads), "multiply", args, flops, bytes},
                                       {Blas(threads, "cblas_dgemm"), "multiply", args, flops, bytes}};
            if (!g_options.python.empty())
                specs.push_back({Numpy(threads, "numpy A @ B"), "multiply", args, flops, bytes});
            const std::vector<Row> rows = RunRows(group, specs);
            // Our spec is the first in the list, so row 0 is ours and all others are the peers it
            // is measured against.
            Compare(rows[0], {rows.begin() + 1, rows.end()});
        }
    }
}

// The inversion's floor on these threads (bench/InversionFloor.h), and
// ours against it.
void InversionFloorRow(const std::string& group, int n, int all, const Row& ours)
{
    // This operation takes the size alone and no repeats, so it does not go through Launch, which
    // would append them.
    const PeerRun run =
        RunProcess({g_self, "--peer", "invert-floor", std::to_string(n)}, {"VELTRANE_THREADS=" + std::to_string(all)});
    if (!run.ok) {
        std::printf("  floor: FAILED: %s\n", run.failure.c_str());
        ++g_failures;
        return;
    }
    const Json& r = run.report;
    const double memory = r["memory_s"].get<double>(), products = r["products_s"].get<double>();
    std::string rates;
    for (const Json& m : r["bandwidth_gbs"]) {
        char item[64];
        std::snprintf(item, sizeof item, "%s%.0f: %.0f", rates.empty() ? "" : ", ", m[0].get<double>(),
                      m[1].get<double>());
        rates += item;
    }
    std::printf("  floor: memory %.4f s (each step reads and writes its remaining block once, at the read-modify-write "
                "bandwidth of a block that size on %d threads, GB/s by side: %s)\n",
                memory, all, rates.c_str());
    // The side of the product in this line is worked out here, capped at 2000, and not read from
    // the report.
    std::printf("         products %.4f s (the rest of each step's update, %.1f GFLOP/s as our %d x %d product)\n",
                products, r["product_gflops"].get<double>(), std::min(n, 2000), std::min(n, 2000));
    // The two parts are added, not overlapped: 0.02 s of memory and 0.05 s of products make a
    // floor of 0.07 s, and an inversion of 0.14 s is then 2.00 times the floor. The ratios are
    // left out if our own row failed.
    const double floor = memory + products;
    std::printf("         floor %.4f s, the %s part the larger", floor, memory >= products ? "memory" : "products");
    if (ours.ok)
        std::printf("; ours / floor (best / median): %.2f / %.2f; ours / memory part: %.2f / %.2f", ours.best / floor,
                    ours.median / floor, ours.best / memory, ours.median / memory);
    std::printf("\n");
    g_results.push_back({{"group", group},
                         {"peer", "floor"},
                         {"threads", all},
                         {"memory_s", memory},
                         {"products_s", products},
                         {"floor_s", floor},
                         {"bandwidth_gbs", r["bandwidth_gbs"]},
                         {"product_gflops", r["product_gflops"]}});
}

void EliminationRows(int all)
{
    const std::vector<int> sizes = !g_options.squares.empty() ? g_options.squares
                                   : g_options.smoke          ? std::vector<int>{60}
                                                              : std::vector<int>{1000, 2000, 4000};
    for (int n : sizes) {
        const std::string size = std::to_string(n);
        // The factors must be floating-point literals, as 2 / 3 in integers would be 0. For n =
        // 1000 this gives about 0.67e9 operations for the LU, 2e9 for the inverse and 32 MB for
        // four matrices.
        const double lu = 2.0 / 3.0 * n * n * n, inverse = 2.0 * n * n * n, bytes = 4.0 * 8 * n * n;
        // Guards the first group only. The inversion below runs whenever this function is called,
        // so "--only inversion" skips the determinant and LU, while "--only elimination" runs both
        // groups.
        if (Wanted("elimination")) {
            const std::string group =
                "determinant and LU " + size + " x " + size + ", " + std::to_string(all) + " threads";
            Header(group);
            std::vector<Spec> specs = {{Ours(all, "ours determinant"), "determinant", {size}, lu, bytes},
                                       {Blas(all, "dgetrf"), "lu", {size}, lu, bytes},
                                       {Ours(all, "ours LU"), "lu", {size}, lu, bytes}};
            if (!g_options.python.empty())
                specs.push_back({Numpy(all, "numpy det (dgetrf)"), "determinant", {size}, lu, bytes});
            std::vector<Row> rows = RunRows(group, specs);
            // Picks the peers by their place in specs: 1 is dgetrf, and 3 is numpy if there is a
            // Python for it. Rows 0 and 2 are ours and are both compared with these, so a spec
            // added in between changes the indexes here.
            std::vector<Row> theirs = {rows[1]};
            if (rows.size() > 3) theirs.push_back(rows[3]);
            Compare(rows[0], theirs);
            Compare(rows[2], theirs);
        }
        const std::string group = "inversion " + size + " x " + size + ", " + std::to_string(all) + " threads";
        Header(group);
        std::vector<Spec> specs = {{Ours(all, "ours"), "invert", {size}, inverse, bytes},
                                   {Blas(all, "dgetrf + dgetri"), "invert", {size}, inverse, bytes}};
        // numpy's inv solves A X = I by dgesv: more flops than dgetri's 2n^3, counted as 2n^3 all the same.
        if (!g_options.python.empty())
            specs.push_back({Numpy(all, "numpy inv (dgesv on I)"), "invert", {size}, inverse, bytes});
        const std::vector<Row> rows = RunRows(group, specs);
        Compare(rows[0], {rows.begin() + 1, rows.end()});
        // Runs after the group because it needs our row for the ratios. The floor itself is
        // measured and printed even if that row failed.
        InversionFloorRow(group, n, all, rows[0]);
    }
}

void FitRows(int all, const std::string& numpyNote)
{
    struct Size {
        long m;
        int n;
    };
    std::vector<Size> sizes = g_options.smoke ? std::vector<Size>{{3000, 20}}
                                              : std::vector<Size>{{100000, 200}, {1000000, 100}, {1000000, 500}};
    // Sizes from the command line replace the built-in ones, the smoke size included.
    if (!g_options.fits.empty()) {
        sizes.clear();
        for (const auto& [m, n] : g_options.fits) sizes.push_back({m, n});
    }
    for (const Size& s : sizes) {
        const double m = static_cast<double>(s.m), nn = s.n + 1.0;
        // A^T A as its triangle (every peer computes only that), the inverse
        // as 2 nn^3, the projection P = N^-1 A^T and P y.
        const double literalFlops = m * nn * (nn + 1) + 2 * nn * nn * nn + 2 * m * nn * nn + 2 * m * nn;
        // The solving variant forms neither the inverse nor the projection matrix. For 100000 x
        // 200, nn is 201 and the count is about 4.1e9 against 12.2e9 for the literal pipeline, so
        // the GFLOP/s of the two are not on one scale, while their seconds are.
        const double solveFlops = m * nn * (nn + 1) + 2 * m * nn + 2.0 / 3.0 * nn * nn * nn + 2 * nn * nn;
        // The second figure is for X with one column more: 160 MB and 160.8 MB for 100000 x 200.
        const double xBytes = 8 * m * s.n, aBytes = 8 * m * nn;
        const std::vector<std::string> args = {std::to_string(s.m), std::to_string(s.n)};
        const std::string group = "fit " + std::to_string(s.m) + " x " + std::to_string(s.n) + ", " +
                                  std::to_string(all) + " threads (the literal pipeline's flops; numpy solve: its own)";
        Header(group);
        // Covers X, Y and a fixed 256 MiB for the rest. Unlike the peers' estimates it has no term
        // for the widened matrix.
        const double ourBytes = xBytes + 8 * m + (256.0 * (1 << 20));
        std::vector<Spec> specs = {{Ours(all), "fit", args, literalFlops, ourBytes},
                                   {Ours(1), "fit-no-phases", args, literalFlops, ourBytes},
                                   {Blas(all), "fit", args, literalFlops, xBytes + 2 * aBytes}};
        if (!g_options.python.empty()) {
            specs.push_back({Numpy(all, "numpy literal"), "fit", args, literalFlops, xBytes + 2 * aBytes + aBytes});
            specs.push_back({Numpy(all, "numpy solve"), "fit-solve", args, solveFlops, xBytes + aBytes});
        } else {
            std::printf("  %s\n", numpyNote.c_str());
        }
        const std::vector<Row> rows = RunRows(group, specs);
        const Row& o = rows[0];
        const Row& one = rows[1];
        // The speed-up is the ratio of the best warm runs: 8.0 s on one thread and 1.25 s on eight
        // give 6.4 x, which is 80 % of linear.
        if (o.ok && one.ok)
            std::printf("  ours on %d threads: %.1f x its one-thread speed (%.0f %% of linear)\n", all,
                        one.best / o.best, 100.0 * one.best / o.best / all);
        Compare(o, {rows.begin() + 2, rows.end()});
    }
}

bool ParseOptions(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Moves i on to the value, so the loop does not take it for an option. At the end of the
        // line it gives an empty string, which atoi reads as 0: the default thread count, and
        // repeats that are later raised to 3.
        auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
        if (arg == "--smoke") {
            g_options.smoke = true;
        } else if (arg == "--repeats") {
            g_options.repeats = std::atoi(value().c_str());
        } else if (arg == "--threads") {
            g_options.threads = std::atoi(value().c_str());
        } else if (arg == "--only" || arg == "--squares" || arg == "--fits") {
            // The added comma ends the last item like the others, so "500,1000" is read as two
            // items. The erase in the loop header also runs after `continue`, which is how empty
            // items are passed over.
            std::string list = value() + ",";
            for (std::size_t at; (at = list.find(',')) != std::string::npos; list.erase(0, at + 1)) {
                if (at == 0) continue;
                const std::string item = list.substr(0, at);
                if (arg == "--only") {
                    g_options.only.insert(item);
                } else if (arg == "--squares") {
                    g_options.squares.push_back(std::atoi(item.c_str()));
                } else {
                    // atol stops at the 'x', so "100000x200" gives 100000 and then 200. Without an
                    // 'x', find returns npos and adding 1 wraps to 0, so the whole item is read
                    // for both numbers.
                    g_options.fits.emplace_back(std::atol(item.c_str()),
                                                std::atoi(item.substr(item.find('x') + 1).c_str()));
                }
            }
        } else {
            std::fprintf(
                stderr,
                "usage: veltrane_bench [--smoke] [--only pool,multiply,elimination,inversion,fit] [--repeats N] "
                "[--threads N] [--squares 500,1000] [--fits 100000x200,1000000x100]\n");
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    // Tested before ParseOptions, which does not know --peer and would answer with the usage text.
    // The child gets the operation and its arguments without the first two words.
    if (argc > 2 && std::strcmp(argv[1], "--peer") == 0)
        return ours::Main(std::vector<std::string>(argv + 2, argv + argc));
    if (!ParseOptions(argc, argv)) return 2;
    // Has to be set before PythonWithNumpy, which looks for the script in this program's
    // directory, and before any peer is launched.
    g_self = SelfPath();
    // The smoke run shares the machine with the other tests: a few threads.
    const int mask = parallel::ThreadCount();
    // A given count wins, even in a smoke run. Without one, 16 available threads become 4 for the
    // smoke run and stay 16 for the full set.
    const int all = g_options.threads > 0 ? g_options.threads : g_options.smoke ? std::min(mask, 4) : mask;
    std::string numpyNote;
    g_options.python = PythonWithNumpy(all, numpyNote);

    const int quota = parallel::CgroupCpuLimit();
    std::printf("veltrane_bench%s: %d threads for \"all\" (CPU mask %d, cgroup quota %s), %s kernels\n",
                g_options.smoke ? " --smoke" : "", all, parallel::CpusInAffinityMask(),
                quota > 0 ? std::to_string(quota).c_str() : "none", kernels::ActiveKernels().name);
    std::printf("each peer in its own process, the peers of a group in turn, %d rounds; %d warm runs after a first in "
                "each; numpy: %s\n",
                kRounds, std::max(3, g_options.repeats),
                g_options.python.empty() ? numpyNote.c_str() : (g_options.python + ", " + numpyNote).c_str());
    for (const char* name : {"OPENBLAS_CORETYPE", "OPENBLAS_L2_SIZE"})
        if (const char* value = std::getenv(name))
            std::printf("%s=%s is set here: removed for every OpenBLAS peer (C and numpy)\n", name, value);
    std::printf("flops: A^T A counted as its triangle, m (n+1)(n+2); inversion 2n^3; LU (2/3) n^3; product 2n^3\n");

    if (Wanted("pool")) PoolRows(all);
    if (Wanted("multiply")) MultiplyRows(all);
    if (Wanted("elimination") || Wanted("inversion")) EliminationRows(all);
    if (Wanted("fit")) FitRows(all, numpyNote);

    // Built after the last group, since it copies the results and the failure count as they stand.
    // The "numpy" entry is null if no usable Python was found.
    const Json summary = {{"threads", all},           {"cpu_mask", parallel::CpusInAffinityMask()},
                          {"smoke", g_options.smoke}, {"numpy", g_options.python.empty() ? Json() : Json(numpyNote)},
                          {"failures", g_failures},   {"results", g_results}};
    std::printf("\n%s\n", summary.dump(1).c_str());
    return g_failures == 0 ? 0 : 1;
}
