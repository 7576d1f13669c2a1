// veltrane-cli fit end to end: it prints what lsq prints on the same
// numbers, byte for byte, from every file form; a fault of a file ends it
// with a message naming the file and the row, status 2 and no output; and
// under an address-space limit it fits a file ten times larger than the
// limit (its peak resident memory printed).
#include "tests/support/ChildProcess.h"
#include "tests/support/DataFiles.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using child_process::Launch;
using child_process::Outcome;
using data_files::Npy;

constexpr int kUsageError = 2;

// Each test gets a new directory and removes it with everything in it, so file names can repeat
// from test to test.
class CliFitTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A writable array, not a string constant, because mkdtemp puts the chosen name in place
        // of the X characters.
        char name[] = "/tmp/veltrane-cli-fit-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        directory = name;
    }
    void TearDown() override { fs::remove_all(directory); }

    Outcome Cli(std::vector<std::string> arguments, rlim_t limit = RLIM_INFINITY) const
    {
        Launch launch;
        launch.arguments = {VELTRANE_CLI_PATH};
        launch.arguments.insert(launch.arguments.end(), arguments.begin(), arguments.end());
        launch.directory = directory;
        launch.addressSpace = limit;
        // Each thread's stack counts against the address space, so a limited run gets a fixed
        // number of threads and does not depend on how many processors the machine has.
        if (limit != RLIM_INFINITY) launch.environment = {{"VELTRANE_THREADS", "2"}};
        return child_process::Run(launch);
    }
    void Write(const std::string& name, const std::string& bytes) const
    {
        data_files::WriteFile(directory / name, bytes);
    }

    static oracle::Flat Random(int rows, int cols, unsigned seed) { return data_files::RandomFlat(rows, cols, seed); }

    fs::path directory;
};

TEST_F(CliFitTest, PrintsWhatLsqPrintsAndRefusesAsItRefuses)
{
    const oracle::Flat X = Random(300, 4, 1), Y = Random(300, 1, 2);
    struct Case {
        const char* what;
        std::string x, y;
    };
    // Beside an ordinary fit, the shapes at the edge: as many rows as columns, fewer rows than
    // columns, and two equal columns. No outcome is written down here; whatever lsq does with them
    // is what fit must do.
    const Case cases[] = {
        {"a fit", data_files::Delimited(X, " ", "\n"), data_files::Delimited(Y, " ", "\n")},
        {"m = n", "1 2\n3 4\n", "1\n2\n"},
        {"m < n", "1 2 3\n4 5 6\n", "1\n2\n"},
        {"singular", "1 1\n2 2\n3 3\n", "1\n2\n3\n"},
    };
    for (const Case& c : cases) {
        Write("x.txt", c.x);
        Write("y.txt", c.y);
        for (const bool json : {false, true}) {
            std::vector<std::string> lsq = {"lsq", "x.txt", "y.txt"}, fit = {"fit", "x.txt", "y.txt"};
            // The comma joins both insertions under the one condition, so the two commands always
            // get the same form of output.
            if (json) lsq.insert(lsq.begin(), "--json"), fit.insert(fit.begin(), "--json");
            const Outcome expected = Cli(lsq);
            const Outcome got = Cli(fit);
            EXPECT_EQ(got.status, expected.status) << c.what;
            EXPECT_EQ(got.err, expected.err) << c.what;
            // Plain text must agree byte for byte. The JSON form is compared by its result,
            // messages and matrix, so other fields may differ.
            if (!json) {
                EXPECT_EQ(got.out, expected.out) << c.what;
                continue;
            }
            const nlohmann::json e = nlohmann::json::parse(expected.out), g = nlohmann::json::parse(got.out);
            EXPECT_EQ(g["result"], e["result"]) << c.what;
            EXPECT_EQ(g["messages"], e["messages"]) << c.what;
            // The values as text: the shortest that reads back as each double.
            EXPECT_EQ(g["matrix"].dump(), e["matrix"].dump()) << c.what;
        }
    }
}

TEST_F(CliFitTest, EveryFileFormGivesLsqsNumbers)
{
    const oracle::Flat X = Random(1000, 6, 3), Y = Random(1000, 1, 4);
    Write("x.txt", data_files::Delimited(X, " ", "\n"));
    Write("y.txt", data_files::Delimited(Y, " ", "\n"));
    // The reference comes from lsq on the text files. Its values are kept as printed text, so a
    // difference in the last bit of a double shows.
    const Outcome expected = Cli({"--json", "lsq", "x.txt", "y.txt"});
    ASSERT_EQ(expected.status, 0);
    const std::string values = nlohmann::json::parse(expected.out)["matrix"].dump();
    // This file starts with a row of names and ends its lines with CR LF, while y.csv has neither.
    // Both must be recognized without an option.
    Write("x.csv", "a,b,c,d,e,f\n" + data_files::Delimited(X, ",", "\r\n"));
    Write("y.csv", data_files::Delimited(Y, ",", "\n"));
    Write("x.npy", data_files::NpyBytes(X, Npy{1, true}));
    Write("y.npy", data_files::NpyBytes(Y, Npy{3, false, "<f8", true}));
    // The extension says nothing about the form, so the run that uses this file names it with
    // --format.
    Write("x.data", data_files::Delimited(X, ",", "\n"));
    // X and Y may come in different forms, and option values are given both after a space and
    // after an equals sign. The block sizes must not change the numbers: 333 goes into 1000 three
    // times with 1 left over, and 1 is the smallest there can be.
    const std::vector<std::vector<std::string>> runs = {
        {"fit", "x.csv", "y.csv"},
        {"fit", "x.npy", "y.npy"},
        {"--block", "333", "fit", "x.npy", "y.txt"},
        {"--format=csv", "fit", "x.data", "y.csv"},
        {"--quiet", "--block=1", "fit", "x.txt", "y.npy"},
    };
    // Taken by value, since --json is inserted into the list.
    for (std::vector<std::string> run : runs) {
        run.insert(run.begin(), "--json");
        const Outcome got = Cli(run);
        ASSERT_EQ(got.status, 0) << run[run.size() - 2] << ": " << got.err;
        EXPECT_EQ(got.err, "") << "no progress line where standard error is no terminal";
        const nlohmann::json j = nlohmann::json::parse(got.out);
        EXPECT_EQ(j["matrix"].dump(), values) << run[run.size() - 2];
        EXPECT_EQ(j["observations"], 1000);
    }
}

TEST_F(CliFitTest, AFaultOfAFileNamesItPrintsNothingAndFails)
{
    // Only the third row is short, so the message has to name that line and not the first or the
    // last.
    Write("x.txt", "1 2\n3 4\n5\n6 7\n");
    Write("y.txt", "1\n2\n3\n4\n");
    Write("short.txt", "1\n2\n3\n");
    Write("good.txt", "1 2\n3 4\n5 6\n7 8\n");
    // Four rows of two doubles are 64 bytes after a header of 128, 192 in all. At 150 bytes, row 1
    // is complete (it ends at 144) and row 2, which needs 160, is the first one cut.
    Write("x.npy", data_files::NpyBytes(Random(4, 2, 5), Npy{}).substr(0, 150));
    struct Case {
        std::vector<std::string> arguments;
        std::string message;
    };
    // Faults inside the files come first, then wrong use of the command line. The two share the
    // status and the rule of empty output, and each message is compared in full.
    const std::vector<Case> cases = {
        {{"fit", "x.txt", "y.txt"}, "veltrane-cli: x.txt: line 3: 1 field where the first row has 2\n"},
        {{"--json", "fit", "good.txt", "short.txt"},
         "veltrane-cli: short.txt: row 4: missing: the file ends after 3 rows, and good.txt has more\n"},
        {{"fit", "x.npy", "y.txt"},
         "veltrane-cli: x.npy: row 2: the file is cut short: 150 bytes where the header's "
         "shape needs 192\n"},
        {{"fit", "-", "y.txt"},
         "veltrane-cli: fit reads its files twice: standard input cannot be one (see "
         "veltrane-cli --help)\n"},
        {{"fit", "y.txt"}, "veltrane-cli: fit needs the files X and Y (see veltrane-cli --help)\n"},
        {{"--format", "xls", "fit", "x.txt", "y.txt"},
         "veltrane-cli: unknown format xls (text, csv or npy) (see veltrane-cli --help)\n"},
        {{"--quiet", "lsq", "x.txt", "y.txt"},
         "veltrane-cli: --format, --block and --quiet are options of fit (see veltrane-cli --help)\n"},
    };
    for (const Case& c : cases) {
        const Outcome o = Cli(c.arguments);
        EXPECT_EQ(o.status, kUsageError) << c.message;
        EXPECT_EQ(o.out, "") << c.message;
        EXPECT_EQ(o.err, c.message);
    }
}

TEST_F(CliFitTest, AProgressLineOnATerminalUnlessQuiet)
{
    // script(1) gives the program a terminal and copies what it shows.
    Write("x.txt", data_files::Delimited(Random(500, 3, 8), " ", "\n"));
    Write("y.txt", data_files::Delimited(Random(500, 1, 9), " ", "\n"));
    for (const bool quiet : {false, true}) {
        Launch launch;
        const std::string command = std::string(VELTRANE_CLI_PATH) + (quiet ? " --quiet" : "") + " fit x.txt y.txt";
        // The e in the options makes script return the program's own exit status, without which
        // the status check below would say nothing about the fit. The recording goes to /dev/null.
        launch.arguments = {"/usr/bin/script", "-qec", command, "/dev/null"};
        launch.directory = directory;
        // On the terminal the program's output and error streams run together, so the progress
        // line is looked for in out.
        const Outcome o = child_process::Run(launch);
        ASSERT_EQ(o.status, 0) << o.err;
        const std::size_t line = o.out.find("fit: pass 1 of 2, 500 observations, ");
        // One check for both runs: the line must be there without --quiet and must be missing with
        // it.
        EXPECT_EQ(line != std::string::npos, !quiet) << o.out;
        // The second pass knows the total from the first, hence 500 of 500. The escape sequence
        // returns to the start of the line and clears it, so no remainder of the progress text
        // stands before the result.
        if (!quiet) {
            EXPECT_NE(o.out.find("fit: pass 2 of 2, 500 of 500 observations, "), std::string::npos) << o.out;
            // Erased before the coefficients.
            EXPECT_NE(o.out.find("left\r\x1b[K\xE6\x96\xB9"), std::string::npos) << o.out;
        }
    }
}

#if !defined(__SANITIZE_ADDRESS__)
// The limit covers mapped files as well as the heap, so neither reading nor mapping all of X at
// once can succeed; the fit has to work through it in parts.
TEST_F(CliFitTest, FitsAFileTenTimesLargerThanItsAddressSpace)
{
    // X and Y as sparse .npy files: the first rows hold numbers, the rest
    // read as zeros without taking the disk. The fit takes in every row.
    constexpr rlim_t kLimit = rlim_t{256} << 20;
    const int n = 7;
    // The division rounds down, so one row is added to get past the tenfold size: 47934903 rows of
    // 56 bytes are 2684354568 bytes, 8 more than ten times the limit.
    const long long rows = static_cast<long long>(10 * kLimit / (8 * n)) + 1;
    const oracle::Flat head = Random(64, n, 6), yHead = Random(64, 1, 7);
    // The header states the full number of rows, but only the first ones are written. Extending
    // the file then adds a hole that reads as zeros, and the header's length is included so that
    // the size matches the stated shape.
    auto sparse = [&](const std::string& name, const oracle::Flat& first, long long cols, bool oneDimensional) {
        const Npy form{1, false, "<f8", oneDimensional};
        std::string bytes = data_files::NpyHeader(rows, cols, form);
        const std::size_t header = bytes.size();
        bytes.append(reinterpret_cast<const char*>(first.a.data()), first.a.size() * sizeof(double));
        Write(name, bytes);
        fs::resize_file(directory / name, header + static_cast<std::uintmax_t>(rows * cols * 8));
    };
    sparse("x.npy", head, n, false);
    // Y has a single column, yet with 8 bytes a row it takes about 365 MiB and is also larger than
    // the limit.
    sparse("y.npy", yHead, 1, true);
    ASSERT_GT(fs::file_size(directory / "x.npy"), 10 * kLimit);

    const Outcome o = Cli({"--json", "fit", "x.npy", "y.npy"}, kLimit);
    ASSERT_EQ(o.status, 0) << o.err;
    rusage usage{};
    // Covers the children already waited for, so it must come after the run. The peak is that of
    // the largest child so far, which can only make the bound below stricter.
    getrusage(RUSAGE_CHILDREN, &usage);
    std::cout << "fitted " << rows << " x " << n << " (" << (fs::file_size(directory / "x.npy") >> 20)
              << " MiB) under an address-space limit of " << (kLimit >> 20) << " MiB; peak resident "
              << (usage.ru_maxrss >> 10) << " MiB\n";
    const nlohmann::json j = nlohmann::json::parse(o.out);
    EXPECT_EQ(j["observations"], rows);
    // One coefficient more than X has columns.
    ASSERT_EQ(j["matrix"]["rows"], n + 1);
    // JSON has no NaN or infinity, and the library writes them as null, so the test for a number
    // comes before the value is read.
    for (const auto& v : j["matrix"]["values"]) EXPECT_TRUE(v.is_number() && std::isfinite(v.get<double>()));
    // Linux gives the peak in KiB; the shift turns it into bytes, the unit of the limit.
    EXPECT_LT(static_cast<rlim_t>(usage.ru_maxrss) << 10, kLimit);
}
#endif

}  // namespace
