// veltrane-mpi-fit: the least-squares fit over the processes of an MPI job,
// each holding a contiguous share of the observations, bit for bit the fit
// of one process. The sums over observations run in their order: each
// band of output rows goes from rank 0 to the last, each rank adding its
// own observations to what it receives before it sends the band on, while
// it starts on the next band (a pipeline). A rank that fails ends the job.
//
//   mpirun -n R veltrane-mpi-fit [--json] [--times] [--bands T] [--split C0,C1,...] X Y
//   veltrane-mpi-fit -h | --help | -v | --version
//
// X and Y: one .npy file that every rank reads its share of (R even shares
// by default, or C0, C1, ... rows), or a name holding "{rank}": each rank
// reads its own file, the name with {rank} replaced by its rank (0, 1, ...),
// in any format veltrane-cli fit reads, the shares in rank order.
#include "matrix/FitRefusals.h"
#include "matrix/RealMatrix.h"
#include "matrix/kernels/KernelSet.h"
#include "matrix/kernels/LargePages.h"
#include "matrix/parallel/ThreadPool.h"
#include "matrix/stream/BandKernels.h"
#include "matrix/stream/DataFault.h"
#include "matrix/stream/NpySource.h"
#include "matrix/stream/ObservationSource.h"
#include "matrix/stream/PackedShare.h"
#include "matrix/stream/StreamedFit.h"
#include "tools/ByteSink.h"
#include "tools/JsonMatrix.h"
#include "tools/JsonText.h"

#include <fcntl.h>
#include <mpi.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

namespace {

// The strip width of the kernels' sums, the same on every rank of one kind
// of processor (the kernel set is the best the processor has, or
// VELTRANE_ISA's: give every rank the same).
const int NR = kernels::ActiveKernels().nr;

int g_rank = 0;

// Ends the whole job: the message names this rank and the cause.
[[noreturn]] void Fail(const std::string& cause, int status)
{
    std::fprintf(stderr, "veltrane-mpi-fit: rank %d: %s\n", g_rank, cause.c_str());
    std::fflush(stderr);
    MPI_Abort(MPI_COMM_WORLD, status);
    std::_Exit(status);
}

const char* UsageText()
{
    return "usage: mpirun -n R veltrane-mpi-fit [--json] [--times] [--bands T] [--split C0,C1,...] X Y\n"
           "       veltrane-mpi-fit -h | --help | -v | --version\n"
           "\n"
           "Fits y = b0 + b1 x1 + ... + bn xn over the R ranks of an MPI job, bit for\n"
           "bit as veltrane-cli fit does in one process. Each rank holds a\n"
           "contiguous share of the observations, the shares in rank order:\n"
           "  X, Y      one .npy file that every rank reads its share of (R even\n"
           "            shares, or --split's), or a name holding {rank}: each rank\n"
           "            reads its own file, the name with {rank} replaced by its\n"
           "            rank (0, 1, ...), in any format veltrane-cli fit reads; a\n"
           "            shared Y beside one X file per rank is shared out as X is\n"
           "  --split C0,C1,...  the rows of each rank's share of a shared file\n"
           "  --bands T the output rows in T bands passed down the ranks (by\n"
           "            default about sqrt((R - 1) (n + 1) / 80), one for one rank)\n"
           "  --times   each rank's phases on standard error\n"
           "  --json    veltrane-cli fit's JSON object\n"
           "The last rank prints what veltrane-cli fit prints, once the fit is\n"
           "whole. VELTRANE_THREADS: threads per rank (mpirun --bind-to none for\n"
           "more than one); VELTRANE_ISA: give every rank the same.\n"
           "\n"
           "Exit status (mpirun passes it on):\n"
           "  0  the coefficients were printed\n"
           "  1  the fit was refused, the reason on standard error\n"
           "  2  usage error, or a fault of a file: the rank and the cause on\n"
           "     standard error, no output\n"
           "  3  out of memory\n"
           "  4  standard output could not be written\n"
           "  5  any other failure, with a message on standard error\n";
}

// --help and --version are answered without starting MPI, so an installation
// can be checked without mpirun; under mpirun only rank 0 answers. Returns
// the exit status, or -1 for a run.
int AnswerWithoutMpi(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool help = arg == "-h" || arg == "--help", version = arg == "-v" || arg == "--version";
        if (!help && !version) continue;
        const char* rank = std::getenv("OMPI_COMM_WORLD_RANK");  // set by Open MPI's mpirun
        if (rank != nullptr && std::strcmp(rank, "0") != 0) return 0;
        const std::string text = help ? UsageText() : std::string("veltrane-mpi-fit ") + VELTRANE_VERSION + "\n";
        cli::DescriptorSink out(STDOUT_FILENO);
        out.Write(text);
        if (!out.Finish()) {
            std::fprintf(stderr, "veltrane-mpi-fit: cannot write standard output: %s\n", std::strerror(out.Error()));
            return 4;
        }
        return 0;
    }
    return -1;
}

struct Options {
    bool json = false;
    bool times = false;  // each rank's phases on standard error
    int bands = 0;       // 0: from the size of N and the ranks
    std::vector<long long> split;
    std::string x, y;
};

bool ParseOptions(int argc, char** argv, Options& options, std::string& error)
{
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--json") {
            options.json = true;
        } else if (arg == "--times") {
            options.times = true;
        } else if (arg == "--bands" || arg == "--split") {
            if (i + 1 >= argc) {
                error = arg + " needs a value";
                return false;
            }
            const std::string value = argv[++i];
            if (arg == "--bands") {
                options.bands = std::atoi(value.c_str());
                if (options.bands < 1) {
                    error = "--bands needs a positive number";
                    return false;
                }
                continue;
            }
            for (std::size_t from = 0; from <= value.size();) {
                const std::size_t comma = std::min(value.find(',', from), value.size());
                const std::string piece = value.substr(from, comma - from);
                char* end = nullptr;
                const long long count = std::strtoll(piece.c_str(), &end, 10);
                if (piece.empty() || *end != '\0' || count < 0) {
                    error = "--split needs counts of rows separated by commas";
                    return false;
                }
                options.split.push_back(count);
                from = comma + 1;
            }
        } else if (arg.size() > 1 && arg[0] == '-') {
            error = "unknown option " + arg;
            return false;
        } else {
            files.push_back(arg);
        }
    }
    if (files.size() != 2) {
        error = "usage: mpirun -n R veltrane-mpi-fit [--json] [--times] [--bands T] [--split C0,C1,...] X Y";
        return false;
    }
    options.x = files[0];
    options.y = files[1];
    return true;
}

// Doubles that are written before they are read: no zero fill, and their
// pages first touched by whoever writes them.
class Doubles {
public:
    void Reserve(long long count)
    {
        if (count <= m_capacity) return;
        std::unique_ptr<double[]> larger(new double[static_cast<std::size_t>(count)]);
        // Far fewer page faults when the share is first written.
        kernels::AdviseLargePages(larger.get(), static_cast<std::size_t>(count) * sizeof(double));
        if (m_used > 0) std::memcpy(larger.get(), m_data.get(), static_cast<std::size_t>(m_used) * sizeof(double));
        m_data = std::move(larger);
        m_capacity = count;
    }
    void SetUsed(long long used) { m_used = used; }
    double* data() { return m_data.get(); }

private:
    std::unique_ptr<double[]> m_data;
    long long m_capacity = 0, m_used = 0;
};

// This rank's share of one matrix, in memory.
struct Share {
    std::string name;
    int columns = 0;
    long long rows = 0;
    Doubles values;
};

std::string OwnName(const std::string& pattern, int rank)
{
    const std::size_t at = pattern.find("{rank}");
    if (at == std::string::npos) return pattern;
    return pattern.substr(0, at) + std::to_string(rank) + pattern.substr(at + 6);
}

// Where this rank's share of a matrix lies: its file, open, and which rows.
struct ShareSource {
    std::string name;
    std::unique_ptr<stream::ObservationSource> source;
    long long first = 0;    // the share's first row in the file
    long long wanted = -1;  // its rows; -1: all the file has (a format without a count of rows)
    bool npy = false;
};

// The rows [first, first + count) of a shared .npy file, or the whole of this rank's own file.
ShareSource OpenShare(const std::string& pattern, int rank, int ranks, const std::vector<long long>& split)
{
    ShareSource share;
    share.name = OwnName(pattern, rank);
    const bool own = share.name != pattern;
    share.source = stream::OpenObservations(share.name, stream::FormatOfName(share.name));
    auto* npy = dynamic_cast<stream::NpySource*>(share.source.get());
    share.npy = npy != nullptr;
    if (own) {
        if (npy != nullptr) share.wanted = npy->DeclaredRows();
        return share;
    }
    if (npy == nullptr)
        stream::ThrowFault(share.name,
                           "a file that every rank reads must be .npy (or name one file per rank with {rank})");
    const long long m = npy->DeclaredRows();
    if (split.empty()) {
        share.first = m * rank / ranks;
        share.wanted = m * (rank + 1) / ranks - share.first;
    } else {
        long long total = 0;
        for (const long long c : split) total += c;
        if (static_cast<int>(split.size()) != ranks || total != m)
            stream::ThrowFault(share.name, "--split names " + std::to_string(split.size()) + " shares of " +
                                               std::to_string(total) + " rows for " + std::to_string(ranks) +
                                               " ranks and " + std::to_string(m) + " rows");
        for (int r = 0; r < rank; ++r) share.first += split[static_cast<std::size_t>(r)];
        share.wanted = split[static_cast<std::size_t>(rank)];
    }
    npy->Seek(share.first);
    return share;
}

// Reads the share block after block, handing each block to take(rows,
// first, count) with room for it made by reserve(rows) beforehand.
template <class Reserve, class Take>
long long ReadBlocks(stream::ObservationSource& source, long long wanted, long block, Reserve reserve, Take take)
{
    const long long width = std::max(source.Columns(), 1);
    std::vector<double> buffer;
    long long rows = 0, room = std::max(wanted, 1LL);
    reserve(room);
    for (;;) {
        const long ask = wanted < 0 ? block : static_cast<long>(std::min<long long>(block, wanted - rows));
        if (ask == 0) break;
        if (rows + ask > room) {
            room = std::max(2 * room, rows + ask);  // a file of unknown length: room doubles
            reserve(room);
        }
        buffer.resize(static_cast<std::size_t>(ask * width));
        const long got = source.ReadRows(buffer.data(), ask);
        take(buffer.data(), rows, got);
        rows += got;
        if (got < ask) break;
    }
    return rows;
}

// This rank's share of Y (or of any matrix) as it stands in the file, row-major.
Share ReadShare(const std::string& pattern, int rank, int ranks, const std::vector<long long>& split)
{
    ShareSource open = OpenShare(pattern, rank, ranks, split);
    Share share;
    share.name = open.name;
    share.columns = open.source->Columns();
    const long long width = std::max(share.columns, 1);
    share.rows = ReadBlocks(
        *open.source, open.wanted, stream::DefaultBlockRows(share.columns),
        [&](long long room) { share.values.Reserve(room * width); },
        [&](const double* rows, long long first, long count) {
            std::copy(rows, rows + count * share.columns, share.values.data() + first * share.columns);
            share.values.SetUsed((first + count) * share.columns);
        });
    open.source->Rewind();  // raises a fault if the file changed while read
    return share;
}

// This rank's share of X, packed for the Gram as it is read; a .npy file
// is read by all the rank's threads at once, each its own part.
struct PackedX {
    std::string name;
    int columns = 0;
    long long first = 0;  // its first row among all the observations, once known
    std::unique_ptr<stream::PackedShare> share;
};

PackedX ReadPackedShare(const std::string& pattern, int rank, int ranks, const std::vector<long long>& split)
{
    ShareSource open = OpenShare(pattern, rank, ranks, split);
    PackedX x;
    x.name = open.name;
    x.columns = open.source->Columns();
    x.share = std::make_unique<stream::PackedShare>(x.columns);
    stream::PackedShare& share = *x.share;
    // Blocks that stay in the cache until they are packed.
    const long block = std::max(64L, (256L << 10) / (8L * std::max(x.columns, 1)));
    const long long epochs = open.wanted > 0 ? (open.wanted + stream::kShareEpoch - 1) / stream::kShareEpoch : 0;
    const int parts = open.npy ? static_cast<int>(std::min<long long>(parallel::ThreadCount(), epochs)) : 1;
    long long rows = 0;
    if (parts > 1) {
        share.Reserve(open.wanted);
        parallel::ParallelFor(static_cast<std::size_t>(parts), [&](std::size_t part) {
            const long long lo =
                std::min(open.wanted, epochs * static_cast<long long>(part) / parts * stream::kShareEpoch);
            const long long hi =
                std::min(open.wanted, epochs * static_cast<long long>(part + 1) / parts * stream::kShareEpoch);
            std::unique_ptr<stream::ObservationSource> own = stream::OpenObservations(x.name, stream::FileFormat::Npy);
            auto& npy = dynamic_cast<stream::NpySource&>(*own);
            npy.Seek(open.first + lo);
            const long long got = ReadBlocks(
                npy, hi - lo, block, [](long long) {},
                [&](const double* values, long long first, long count) { share.Pack(values, lo + first, count); });
            if (got < hi - lo) stream::ThrowFault(x.name, "ends before row " + std::to_string(open.first + hi));
            npy.Rewind();
        });
        rows = open.wanted;
    } else {
        rows = ReadBlocks(
            *open.source, open.wanted, block, [&](long long room) { share.Reserve(room); },
            [&](const double* values, long long first, long count) { share.Pack(values, first, count); });
    }
    open.source->Rewind();  // raises a fault if the file changed while read
    share.Finish(rows);
    return x;
}

std::string ResultField(const CRealMatrix& coefficients)
{
    return std::string("方程系数为:\r\n") + coefficients.FormatText(" ", TRUE).GetString() + "\r\n";
}

// Where the result goes. Under mpirun a rank's standard output is a pipe
// to mpirun, which writes it on to its own and does not report a write
// that fails there (a full disk, /dev/full): the job would end with status
// 0 and no result. A rank that mpirun started itself (on mpirun's machine)
// writes to mpirun's standard output directly, so that such a failure is
// seen. Elsewhere, or where that cannot be opened, standard output.
int ResultDescriptor()
{
    const std::string parent = "/proc/" + std::to_string(getppid());
    char name[32] = {};
    if (FILE* comm = std::fopen((parent + "/comm").c_str(), "r")) {
        if (std::fgets(name, sizeof name, comm) == nullptr) name[0] = '\0';
        std::fclose(comm);
    }
    const std::string launcher(name, std::strcspn(name, "\n"));
    if (launcher != "mpirun" && launcher != "mpiexec" && launcher != "orterun" && launcher != "prterun")
        return STDOUT_FILENO;
    const int fd = open((parent + "/fd/1").c_str(), O_WRONLY | O_APPEND | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return STDOUT_FILENO;
    struct stat theirs {
    }, mine{};
    if (fstat(fd, &theirs) != 0 ||
        (fstat(STDOUT_FILENO, &mine) == 0 && mine.st_dev == theirs.st_dev && mine.st_ino == theirs.st_ino)) {
        close(fd);  // the same file already
        return STDOUT_FILENO;
    }
    return fd;
}

// Prints what veltrane-cli fit prints; only the last rank, only once the fit is whole.
int Print(const Options& options, const CRealMatrix& coefficients, const char* refusal, long long m)
{
    cli::DescriptorSink out(ResultDescriptor());
    const std::string field = ResultField(coefficients);
    if (options.json) {
        out.Write("{\"result\":");
        cli::WriteJsonString(out, field);
        out.Write(",\"messages\":[");
        if (refusal != nullptr) {
            out.Write("{\"caption\":");
            cli::WriteJsonString(out, fit_texts::kCaption);
            out.Write(",\"text\":");
            cli::WriteJsonString(out, refusal);
            out.Write(",\"owner\":\"none\"}");
        }
        out.Write("],\"observations\":" + std::to_string(m) + ",\"matrix\":");
        cli::WriteJsonMatrix(out, coefficients);
        out.Write("}\n");
    } else {
        if (refusal != nullptr) std::fprintf(stderr, "%s: %s\n", fit_texts::kCaption, refusal);
        std::string text;
        for (std::size_t i = 0; i < field.size(); ++i)
            if (!(field[i] == '\r' && i + 1 < field.size() && field[i + 1] == '\n')) text += field[i];
        out.Write(text);
    }
    if (!out.Finish()) {
        std::fprintf(stderr, "veltrane-mpi-fit: rank %d: cannot write standard output: %s\n", g_rank,
                     std::strerror(out.Error()));
        return 4;
    }
    return refusal != nullptr ? 1 : 0;
}

// When this process started, before MPI did.
std::chrono::steady_clock::time_point g_start;

// The seconds since this process's start at each phase's end, for --times.
class PhaseClock {
public:
    PhaseClock(bool on, int rank) : m_on(on), m_rank(rank) {}
    void Mark(const char* phase)
    {
        if (!m_on) return;
        const auto now = std::chrono::steady_clock::now();
        std::fprintf(stderr, "rank %d: %s %.3f s (at %.3f s)\n", m_rank, phase, Seconds(now - m_last),
                     Seconds(now - g_start));
        m_last = now;
    }

private:
    static double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }
    bool m_on;
    int m_rank;
    std::chrono::steady_clock::time_point m_last = g_start;
};

// X's share read while MPI starts: Open MPI's launcher gives each process
// its rank and the job's size in the environment before MPI_Init does, and
// reading the share need not wait for MPI's start-up. A fault is kept for
// when it can end the job; without those variables, X is read after.
class EarlyRead {
public:
    explicit EarlyRead(const Options& options) : m_options(options)
    {
        const char* rank = std::getenv("OMPI_COMM_WORLD_RANK");
        const char* size = std::getenv("OMPI_COMM_WORLD_SIZE");
        if (rank == nullptr || size == nullptr) return;
        m_rank = std::atoi(rank);
        m_ranks = std::atoi(size);
        if (m_rank < 0 || m_ranks < 1 || m_rank >= m_ranks) return;
        m_thread = std::thread([this] {
            try {
                m_x = ReadPackedShare(m_options.x, m_rank, m_ranks, m_options.split);
            } catch (...) {
                m_failure = std::current_exception();
            }
        });
    }
    ~EarlyRead()
    {
        if (m_thread.joinable()) m_thread.join();
    }
    EarlyRead(const EarlyRead&) = delete;
    EarlyRead& operator=(const EarlyRead&) = delete;

    // This rank's share of X, once MPI has started; a fault of the file raised here.
    PackedX Take(int rank, int ranks)
    {
        if (!m_thread.joinable() || rank != m_rank || ranks != m_ranks) {
            if (m_thread.joinable()) m_thread.join();
            return ReadPackedShare(m_options.x, rank, ranks, m_options.split);
        }
        m_thread.join();
        if (m_failure) std::rethrow_exception(m_failure);
        return std::move(m_x);
    }

private:
    const Options& m_options;
    int m_rank = -1, m_ranks = 0;
    std::thread m_thread;
    PackedX m_x;
    std::exception_ptr m_failure;
};

int Run(const Options& options, EarlyRead& early, int rank, int ranks)
{
    PhaseClock clock(options.times, rank);
    clock.Mark("start of MPI");
    PackedX X;
    Share Y;
    try {
        X = early.Take(rank, ranks);
        // A shared Y beside one X file per rank follows X's shares.
        std::vector<long long> split = options.split;
        if (split.empty() && OwnName(options.x, rank) != options.x && OwnName(options.y, rank) == options.y) {
            split.resize(static_cast<std::size_t>(ranks));
            long long rows = X.share->Rows();
            MPI_Allgather(&rows, 1, MPI_LONG_LONG, split.data(), 1, MPI_LONG_LONG, MPI_COMM_WORLD);
        }
        Y = ReadShare(options.y, rank, ranks, split);
        if (Y.columns < 1) stream::ThrowFault(Y.name, "has no column");
    } catch (const stream::CDataFault& fault) {
        Fail(fault.what(), 2);
    }
    clock.Mark("read");
    stream::PackedShare& share = *X.share;
    const long long rows = share.Rows();
    // Every rank's shape, in rank order.
    long long mine[3] = {X.columns, rows, Y.rows};
    std::vector<long long> all(static_cast<std::size_t>(3 * ranks));
    MPI_Allgather(mine, 3, MPI_LONG_LONG, all.data(), 3, MPI_LONG_LONG, MPI_COMM_WORLD);
    long long m = 0;
    for (int r = 0; r < ranks; ++r) {
        if (r == rank) X.first = m;
        m += all[3 * static_cast<std::size_t>(r) + 1];
    }
    if (X.columns != all[0])
        Fail(X.name + " has " + std::to_string(X.columns) + " columns where rank 0's " + OwnName(options.x, 0) +
                 " has " + std::to_string(all[0]),
             2);
    if (Y.rows != rows)
        Fail(Y.name + ": row " + std::to_string(X.first + std::min(rows, Y.rows) + 1) + ": " + std::to_string(Y.rows) +
                 " rows where " + X.name + " has " + std::to_string(rows),
             2);
    if (m == 0) Fail(X.name + ": holds no rows", 2);
    const int n = X.columns;
    const bool last = rank == ranks - 1;
    const char* refusal = m == n ? fit_texts::kSquare : m < n ? fit_texts::kTooFewObservations : nullptr;
    if (refusal != nullptr) {
        const int status = last ? Print(options, CRealMatrix(), refusal, m) : 1;
        MPI_Finalize();
        return status;
    }

    // The Gram, band after band down the ranks.
    const int nn = n + 1;
    const int strips = share.Strips();
    // One band where no rank waits for another. Else the pipeline's fill,
    // (R - 1) / T of a rank's Gram, against the strips each band reads
    // anew from memory: about sqrt((R - 1) c / 80) bands (docs/architecture.md).
    const int bandCount =
        options.bands > 0
            ? options.bands
            : std::clamp(static_cast<int>(std::lround(std::sqrt((ranks - 1) * static_cast<double>(nn) / 80.0))), 1,
                         strips);
    const long ld = share.Stride();
    std::vector<double> sums(static_cast<std::size_t>(ld * ld), 0.0);
    std::vector<MPI_Request> sent;
    const std::vector<int> gramBands = stream::BandBounds(strips, bandCount, true);
    for (std::size_t b = 0; b + 1 < gramBands.size(); ++b) {
        double* band = sums.data() + static_cast<long>(gramBands[b]) * NR * ld;
        const int count = static_cast<int>(static_cast<long>(gramBands[b + 1] - gramBands[b]) * NR * ld);
        if (rank > 0)
            MPI_Recv(band, count, MPI_DOUBLE, rank - 1, static_cast<int>(b), MPI_COMM_WORLD, MPI_STATUS_IGNORE);
        if (b == 0) clock.Mark("wait for the first band");
        stream::AccumulateGramBand(share, gramBands[b], gramBands[b + 1], sums.data());
        if (!last) {
            sent.emplace_back();
            MPI_Isend(band, count, MPI_DOUBLE, rank + 1, static_cast<int>(b), MPI_COMM_WORLD, &sent.back());
        }
    }
    MPI_Waitall(static_cast<int>(sent.size()), sent.data(), MPI_STATUSES_IGNORE);
    sent.clear();
    clock.Mark("gram");

    // The last rank holds N: the same determinant test and inversion as one process.
    CRealMatrix N(nn, nn);
    int singular = 0;
    if (last) {
        for (int a = 0; a < nn; ++a)
            for (int c = 0; c < nn; ++c)
                N.Data()[static_cast<long>(a) * nn + c] = a >= c ? sums[a * ld + c] : sums[c * ld + a];
        CRealMatrix copy(N);
        const double d = copy.Determinant();
        singular = d == 0.0 || std::isnan(d) ? 1 : 0;
        if (!singular) N.Invert();
    }
    MPI_Bcast(&singular, 1, MPI_INT, ranks - 1, MPI_COMM_WORLD);
    if (singular) {
        const int status = last ? Print(options, CRealMatrix(), fit_texts::kSingular, m) : 1;
        MPI_Finalize();
        return status;
    }
    MPI_Bcast(N.Data(), nn * nn, MPI_DOUBLE, ranks - 1, MPI_COMM_WORLD);
    clock.Mark("inversion and broadcast");

    // This rank's products at once, in the share's place, then their sums
    // band after band down the ranks.
    std::vector<double> b(static_cast<std::size_t>(ld), 0.0);
    stream::ProjectionProducts(N.Data(), share, Y.values.data(), Y.columns);
    clock.Mark("products");
    const std::vector<int> foldBands = stream::BandBounds(strips, bandCount, false);
    for (std::size_t k = 0; k + 1 < foldBands.size(); ++k) {
        const int r0 = foldBands[k] * NR, r1 = foldBands[k + 1] * NR;
        if (rank > 0)
            MPI_Recv(b.data() + r0, r1 - r0, MPI_DOUBLE, rank - 1, static_cast<int>(k), MPI_COMM_WORLD,
                     MPI_STATUS_IGNORE);
        stream::FoldProducts(b.data(), share.Data(), rows, ld, r0, r1);
        if (!last) {
            sent.emplace_back();
            MPI_Isend(b.data() + r0, r1 - r0, MPI_DOUBLE, rank + 1, static_cast<int>(k), MPI_COMM_WORLD, &sent.back());
        }
    }
    MPI_Waitall(static_cast<int>(sent.size()), sent.data(), MPI_STATUSES_IGNORE);
    clock.Mark("fold");
    int status = 0;
    if (last) {
        CRealMatrix coefficients(nn, 1);
        std::copy(b.begin(), b.begin() + nn, coefficients.Data());
        status = Print(options, coefficients, nullptr, m);
    }
    clock.Mark("output");
    share.Release();
    MPI_Finalize();
    clock.Mark("end of MPI");
    return status;
}

}  // namespace

int main(int argc, char** argv)
{
    g_start = std::chrono::steady_clock::now();
    std::signal(SIGPIPE, SIG_IGN);
    if (const int status = AnswerWithoutMpi(argc, argv); status >= 0) return status;
    Options options;
    std::string error;
    const bool parsed = ParseOptions(argc, argv, options, error);
    std::unique_ptr<EarlyRead> early = parsed ? std::make_unique<EarlyRead>(options) : nullptr;
    MPI_Init(&argc, &argv);
    int ranks = 1;
    MPI_Comm_rank(MPI_COMM_WORLD, &g_rank);
    MPI_Comm_size(MPI_COMM_WORLD, &ranks);
    if (!parsed) {
        if (g_rank == 0) std::fprintf(stderr, "veltrane-mpi-fit: %s\n", error.c_str());
        MPI_Finalize();
        return 2;
    }
    try {
        return Run(options, *early, g_rank, ranks);
    } catch (const std::bad_alloc&) {
        Fail("out of memory", 3);
    } catch (const std::exception& failure) {
        Fail(failure.what(), 5);
    }
}
