// veltrane-mpi-fit under mpirun on this machine's ranks: with 1, 2, 3 and 4
// ranks, every split of the observations, one thread a rank or several,
// from one shared .npy file or one file per rank, the coefficients are
// bit for bit those of veltrane-cli fit in one process. A rank that fails
// or is killed ends the job with a message, a non-zero status and no output.
#include "tests/support/ChildProcess.h"
#include "tests/support/DataFiles.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using child_process::Launch;
using child_process::Outcome;
using child_process::Output;
using data_files::Npy;

class MpiFitTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char name[] = "/tmp/veltrane-mpi-fit-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        directory = name;
    }
    void TearDown() override { fs::remove_all(directory); }

    Outcome Mpi(int ranks, std::vector<std::string> arguments, const std::string& threads = "1",
                const std::string& isa = "", Output output = Output::File) const
    {
        Launch launch;
        launch.arguments = {
            VELTRANE_MPIEXEC,      "--oversubscribe",    "--allow-run-as-root", "--bind-to", "none", "-n",
            std::to_string(ranks), VELTRANE_MPI_FIT_PATH};
        launch.arguments.insert(launch.arguments.end(), arguments.begin(), arguments.end());
        launch.directory = directory;
        launch.environment = {{"VELTRANE_THREADS", threads}};
        if (!isa.empty()) launch.environment.emplace_back("VELTRANE_ISA", isa);
        launch.output = output;
        return child_process::Run(launch);
    }
    Outcome OneProcess(std::vector<std::string> arguments) const
    {
        Launch launch;
        launch.arguments = {VELTRANE_CLI_PATH, "--json", "fit"};
        launch.arguments.insert(launch.arguments.end(), arguments.begin(), arguments.end());
        launch.directory = directory;
        return child_process::Run(launch);
    }
    // The coefficients of `veltrane-cli fit` on these files, as JSON text;
    // a failed run fails the test.
    std::string OneProcessMatrix(std::vector<std::string> arguments) const
    {
        const Outcome one = OneProcess(std::move(arguments));
        EXPECT_EQ(one.status, 0) << one.err;
        return one.status == 0 ? nlohmann::json::parse(one.out)["matrix"].dump() : std::string();
    }
    void Write(const std::string& name, const std::string& bytes) const
    {
        data_files::WriteFile(directory / name, bytes);
    }

    static oracle::Flat Random(int rows, int cols, unsigned seed) { return data_files::RandomFlat(rows, cols, seed); }
    static oracle::Flat Rows(const oracle::Flat& m, int first, int count)
    {
        oracle::Flat part(count, m.cols);
        std::copy(m.a.begin() + static_cast<long>(first) * m.cols,
                  m.a.begin() + static_cast<long>(first + count) * m.cols, part.a.begin());
        return part;
    }

    fs::path directory;
};

// One run under mpirun: its ranks, options, VELTRANE_THREADS and VELTRANE_ISA
// (the best set when empty).
struct MpiRun {
    int ranks;
    std::vector<std::string> options;
    std::string threads;
    std::string isa;
};

TEST_F(MpiFitTest, EveryRankCountSplitAndThreadCountGivesTheBitsOfOneProcess)
{
    const int m = 3001, n = 21;
    const oracle::Flat X = Random(m, n, 1), Y = Random(m, 1, 2);
    Write("x.npy", data_files::NpyBytes(X, Npy{2, false}));
    Write("y.npy", data_files::NpyBytes(Y, Npy{1, false, "<f8", true}));
    const std::string expected = OneProcessMatrix({"x.npy", "y.npy"});
    ASSERT_FALSE(expected.empty());
    const std::vector<MpiRun> cases = {
        {1, {}, "1", ""},
        {1, {}, "4", ""},
        {2, {}, "1", ""},
        {2, {"--split", "1,3000", "--bands", "1"}, "2", ""},
        {3, {"--split", "1000,0,2001"}, "1", ""},
        {3, {"--bands", "2"}, "3", ""},
        {4, {}, "1", ""},
        {4, {"--split", "7,2000,994,0", "--bands", "3"}, "2", ""},
    };
    for (const MpiRun& c : cases) {
        std::vector<std::string> arguments = c.options;
        arguments.insert(arguments.end(), {"--json", "x.npy", "y.npy"});
        const Outcome o = Mpi(c.ranks, arguments, c.threads);
        ASSERT_EQ(o.status, 0) << c.ranks << " ranks: " << o.err;
        const nlohmann::json j = nlohmann::json::parse(o.out);
        EXPECT_EQ(j["matrix"].dump(), expected) << c.ranks << " ranks, " << c.threads << " threads";
        EXPECT_EQ(j["observations"], m);
    }
}

// A share is packed once as it is read (a .npy file by all the rank's
// threads, each its own run of epochs), every band of N's rows reads the
// strips it needs from it, and the products take its place. Sizes from
// the packing: 61 columns are 3 strips of 24 (AVX-512), 8 of 8 (AVX2) or
// 16 of 4; shares that are no whole number of epochs (384 observations),
// of the Gram's depth (128) or of the projection's chunk (48); a rank with
// one observation or none; more bands than strips; every kernel set.
TEST_F(MpiFitTest, PackedSharesAndManyBandsGiveTheBitsOfOneProcess)
{
    const int m = 5001, n = 60;
    const oracle::Flat X = Random(m, n, 11), Y = Random(m, 1, 12);
    Write("x.npy", data_files::NpyBytes(X, Npy{1, false}));
    Write("xf.npy", data_files::NpyBytes(X, Npy{1, true}));
    Write("y.npy", data_files::NpyBytes(Y, Npy{}));
    const std::string expected = OneProcessMatrix({"x.npy", "y.npy"});
    ASSERT_FALSE(expected.empty());
    const std::vector<MpiRun> cases = {
        {1, {}, "3", ""},
        {2, {"--bands", "3"}, "4", ""},
        {2, {"--split", "4999,2", "--bands", "100"}, "2", ""},
        {3, {"--split", "1,0,5000", "--bands", "5"}, "3", ""},
        {4, {"--split", "769,2000,2231,1", "--bands", "8"}, "2", ""},
        {4, {"--bands", "2"}, "1", ""},
        {3, {"--bands", "16"}, "2", "avx2"},
        {3, {"--bands", "16"}, "2", "sse4"},
        {2, {"--bands", "7"}, "2", "scalar"},
    };
    for (const std::string x : {"x.npy", "xf.npy"})
        for (const MpiRun& c : cases) {
            if (x == "xf.npy" && !c.isa.empty()) continue;
            std::vector<std::string> arguments = c.options;
            arguments.insert(arguments.end(), {"--json", x, "y.npy"});
            const Outcome o = Mpi(c.ranks, arguments, c.threads, c.isa);
            std::string label = x + ", " + std::to_string(c.ranks) + " ranks x " + c.threads + " threads";
            for (const std::string& option : c.options) label += " " + option;
            ASSERT_EQ(o.status, 0) << label << ": " << o.err;
            EXPECT_EQ(nlohmann::json::parse(o.out)["matrix"].dump(), expected) << label << " " << c.isa;
        }
}

TEST_F(MpiFitTest, OneFilePerRankInAnyForm)
{
    const int n = 5;
    const std::vector<int> shares = {40, 1, 777};  // the last past an epoch of the packed share
    int m = 0;
    for (const int s : shares) m += s;
    const oracle::Flat X = Random(m, n, 3), Y = Random(m, 1, 4);
    Write("x.txt", data_files::Delimited(X, " ", "\n"));
    Write("y.txt", data_files::Delimited(Y, " ", "\n"));
    int first = 0;
    for (std::size_t r = 0; r < shares.size(); ++r) {
        const std::string rank = std::to_string(r);
        Write("x." + rank + ".csv", "a,b,c,d,e\n" + data_files::Delimited(Rows(X, first, shares[r]), ",", "\n"));
        Write("y." + rank + ".npy", data_files::NpyBytes(Rows(Y, first, shares[r]), Npy{3, true}));
        first += shares[r];
    }
    const std::string expected = OneProcessMatrix({"x.txt", "y.txt"});
    ASSERT_FALSE(expected.empty());
    const Outcome o = Mpi(3, {"--json", "x.{rank}.csv", "y.{rank}.npy"}, "2");
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(nlohmann::json::parse(o.out)["matrix"].dump(), expected);
    // One Y for all beside one X per rank: Y is shared out as X is.
    Write("y.npy", data_files::NpyBytes(Y, Npy{}));
    const Outcome sharedY = Mpi(3, {"--json", "x.{rank}.csv", "y.npy"});
    ASSERT_EQ(sharedY.status, 0) << sharedY.err;
    EXPECT_EQ(nlohmann::json::parse(sharedY.out)["matrix"].dump(), expected);
    // One .npy file of X per rank, each read by the rank's threads.
    first = 0;
    for (std::size_t r = 0; r < shares.size(); ++r) {
        Write("x." + std::to_string(r) + ".npy", data_files::NpyBytes(Rows(X, first, shares[r]), Npy{2, r == 1}));
        first += shares[r];
    }
    const Outcome npy = Mpi(3, {"--json", "x.{rank}.npy", "y.npy"}, "3");
    ASSERT_EQ(npy.status, 0) << npy.err;
    EXPECT_EQ(nlohmann::json::parse(npy.out)["matrix"].dump(), expected);
    // The plain output and the refusals are those of fit.
    Write("sq.npy", data_files::NpyBytes(Random(3, 3, 5), Npy{}));
    Write("sqy.npy", data_files::NpyBytes(Random(3, 1, 6), Npy{}));
    const Outcome refused = Mpi(2, {"sq.npy", "sqy.npy"});
    Launch launch;
    launch.arguments = {VELTRANE_CLI_PATH, "fit", "sq.npy", "sqy.npy"};
    launch.directory = directory;
    const Outcome alone = child_process::Run(launch);
    EXPECT_EQ(alone.status, 1);
    EXPECT_EQ(refused.status, alone.status);
    EXPECT_EQ(refused.out, alone.out);
    // mpirun adds its own note on the status after the box.
    EXPECT_EQ(refused.err.substr(0, alone.err.size()), alone.err);
}

TEST_F(MpiFitTest, ARankThatFailsEndsTheJobWithItsRankAndCause)
{
    const oracle::Flat X = Random(30, 3, 7), Y = Random(30, 1, 8);
    for (int r = 0; r < 3; ++r) {
        const std::string rank = std::to_string(r);
        Write("x." + rank + ".txt", data_files::Delimited(Rows(X, 10 * r, 10), " ", "\n"));
        Write("y." + rank + ".txt", data_files::Delimited(Rows(Y, 10 * r, 10), " ", "\n"));
    }
    Write("wide.2.txt", data_files::Delimited(Random(10, 4, 9), " ", "\n"));
    Write("wide.0.txt", data_files::Delimited(Rows(X, 0, 10), " ", "\n"));
    Write("wide.1.txt", data_files::Delimited(Rows(X, 10, 10), " ", "\n"));
    Write("ragged.1.txt", "1 2 3\n4 5\n");
    Write("ragged.0.txt", "1 2 3\n");
    Write("ragged.2.txt", "1 2 3\n");
    Write("short.1.txt", "1\n2\n");
    std::ofstream(directory / "short.0.txt") << data_files::Delimited(Rows(Y, 0, 10), " ", "\n");
    std::ofstream(directory / "short.2.txt") << data_files::Delimited(Rows(Y, 20, 10), " ", "\n");
    struct Case {
        std::vector<std::string> files;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{"wide.{rank}.txt", "y.{rank}.txt"}, "veltrane-mpi-fit: rank 2: wide.2.txt has 4 columns where rank 0's"},
        {{"ragged.{rank}.txt", "y.{rank}.txt"}, "veltrane-mpi-fit: rank 1: ragged.1.txt: line 2: 2 fields"},
        {{"x.{rank}.txt", "short.{rank}.txt"}, "veltrane-mpi-fit: rank 1: short.1.txt: row 13: 2 rows where"},
        {{"x.{rank}.txt", "none.{rank}.txt"}, "none.1.txt: No such file or directory"},
    };
    for (const Case& c : cases) {
        const Outcome o = Mpi(3, c.files);
        EXPECT_NE(o.status, 0) << c.message;
        EXPECT_EQ(o.out, "") << c.message;
        EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
    }
}

TEST_F(MpiFitTest, HelpAndVersionAnswerAloneAndOnceUnderMpirun)
{
    const std::string version = std::string("veltrane-mpi-fit ") + VELTRANE_VERSION + "\n";
    auto alone = [&](const std::string& option, Output output) {
        Launch launch;
        launch.arguments = {VELTRANE_MPI_FIT_PATH, option};
        launch.directory = directory;
        launch.output = output;
        return child_process::Run(launch);
    };
    for (const char* option : {"--version", "-v"}) {
        const Outcome o = alone(option, Output::File);
        EXPECT_EQ(o.status, 0) << option << ": " << o.err;
        EXPECT_EQ(o.out, version) << option;
    }
    for (const char* option : {"--help", "-h"}) {
        const Outcome o = alone(option, Output::File);
        EXPECT_EQ(o.status, 0) << option << ": " << o.err;
        EXPECT_EQ(o.out.rfind("usage: mpirun -n R veltrane-mpi-fit [--json]", 0), 0U) << o.out;
        EXPECT_NE(o.out.find("\nExit status"), std::string::npos) << o.out;
    }
    const Outcome full = alone("--version", Output::Full);
    EXPECT_EQ(full.status, 4);
    EXPECT_NE(full.err.find("veltrane-mpi-fit: cannot write standard output"), std::string::npos) << full.err;
    // Under mpirun only rank 0 answers.
    const Outcome three = Mpi(3, {"--version"});
    EXPECT_EQ(three.status, 0) << three.err;
    EXPECT_EQ(three.out, version);
}

TEST_F(MpiFitTest, AMissingValueAndLostOutputAreReported)
{
    const oracle::Flat X = Random(40, 2, 13), Y = Random(40, 1, 14);
    Write("x.npy", data_files::NpyBytes(X, Npy{}));
    Write("y.npy", data_files::NpyBytes(Y, Npy{}));
    for (const char* option : {"--bands", "--split"}) {
        const Outcome o = Mpi(2, {"x.npy", "y.npy", option});
        EXPECT_EQ(o.status, 2) << option;
        EXPECT_EQ(o.out, "") << option;
        EXPECT_NE(o.err.find(std::string("veltrane-mpi-fit: ") + option + " needs a value"), std::string::npos)
            << o.err;
    }
    // mpirun passes the ranks' output on and would not report that it
    // could not write it: the result reaches mpirun's output directly.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"x.npy", "y.npy"}, std::vector<std::string>{"--json", "x.npy", "y.npy"}}) {
        const Outcome o = Mpi(2, arguments, "1", "", Output::Full);
        EXPECT_EQ(o.status, 4) << arguments[0];
        EXPECT_NE(o.err.find("veltrane-mpi-fit: rank 1: cannot write standard output: No space left on device"),
                  std::string::npos)
            << o.err;
    }
}

// The pid of the rank of this test's job whose rank is rank, or 0.
pid_t FindRank(const fs::path& directory, int rank)
{
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream cmdline(entry.path() / "cmdline");
        std::string arguments((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
        if (arguments.rfind(VELTRANE_MPI_FIT_PATH, 0) != 0) continue;
        std::error_code error;
        if (fs::read_symlink(entry.path() / "cwd", error) != directory) continue;
        std::ifstream environ(entry.path() / "environ");
        std::string variables((std::istreambuf_iterator<char>(environ)), std::istreambuf_iterator<char>());
        if (variables.find(std::string("OMPI_COMM_WORLD_RANK=") + std::to_string(rank) + '\0') != std::string::npos)
            return static_cast<pid_t>(std::stol(name));
    }
    return 0;
}

long ResidentMiB(pid_t pid)
{
    std::ifstream statm("/proc/" + std::to_string(pid) + "/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * sysconf(_SC_PAGESIZE) / (1 << 20);
}

TEST_F(MpiFitTest, ARankKilledMidRunEndsTheJobWithoutOutput)
{
    // Sparse files, so the job runs for a while without taking the disk;
    // rank 1 is killed while it reads its share.
    const long long rows = 16'000'000;
    const int n = 7;
    auto sparse = [&](const std::string& name, long long cols, bool column) {
        const Npy form{1, false, "<f8", column};
        const std::string header = data_files::NpyHeader(rows, cols, form);
        Write(name, header);
        fs::resize_file(directory / name, header.size() + static_cast<std::uintmax_t>(rows * cols * 8));
    };
    sparse("x.npy", n, false);
    sparse("y.npy", 1, true);
    std::atomic<bool> killed{false};
    std::thread killer([&] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            const pid_t pid = FindRank(directory, 1);
            if (pid != 0 && ResidentMiB(pid) > 100) {
                killed = ::kill(pid, SIGKILL) == 0;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    const Outcome o = Mpi(2, {"x.npy", "y.npy"});
    killer.join();
    ASSERT_TRUE(killed) << "rank 1 was not found while it read";
    EXPECT_NE(o.status, 0);
    EXPECT_EQ(o.out, "");
    EXPECT_NE(o.err.find("rank 1"), std::string::npos) << o.err;
}

}  // namespace
