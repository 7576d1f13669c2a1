// The fit streamed from files against the literal oracle and the fit in
// memory, bit for bit: every format (the text form, CSV, .npy in both
// orders and every header version), blocks that straddle the kernels'
// epochs and chunks, the refusals of the fit; and every fault of a file
// ending in a message that names it, never in a fit.
#include "matrix/stream/StreamedFit.h"
#include "matrix/RealMatrix.h"
#include "matrix/kernels/KernelSet.h"
#include "matrix/kernels/NormalEquations.h"
#include "matrix/parallel/ThreadPool.h"
#include "matrix/stream/DataFault.h"
#include "matrix/stream/TextSources.h"
#include "tests/engine/EngineSupport.h"
#include "tests/engine/KernelPathTest.h"
#include "tests/support/DataFiles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using data_files::Npy;
using stream::FileFormat;
using testing_support::FromFlat;
using testing_support::MessageRecorder;
using testing_support::SameBits;
using Kind = testing_support::ValueSource::Kind;

// Owns a fresh folder under /tmp for the life of the object, so that tests do not write over each
// other's files and the files go even when an ASSERT leaves a test early.
class TempFolder {
public:
    TempFolder()
    {
        // mkdtemp writes the unique name over the six X's, so this has to be a writable array, not
        // a pointer to a literal. A constructor cannot use gtest's fatal assertions, and without a
        // folder no test could go on, hence the abort.
        char name[] = "/tmp/veltrane-stream-XXXXXX";
        if (mkdtemp(name) == nullptr) std::abort();
        m_path = name;
    }
    ~TempFolder() { fs::remove_all(m_path); }
    fs::path operator/(const std::string& name) const { return m_path / name; }

private:
    fs::path m_path;
};

// Runs one streamed fit over two files and returns its result, refused or not. A CDataFault thrown
// while a source is opened or read passes through to the caller. The formats are the caller's
// choice; the file names are not consulted here.
stream::StreamedFitResult FitFiles(const fs::path& x, FileFormat xFormat, const fs::path& y, FileFormat yFormat,
                                   long block, std::function<void(const stream::FitProgress&)> progress = {})
{
    auto X = stream::OpenObservations(x.string(), xFormat);
    auto Y = stream::OpenObservations(y.string(), yFormat);
    stream::StreamedFitSettings settings;
    settings.blockRows = block;
    settings.progress = std::move(progress);
    return stream::StreamedLeastSquaresFit(*X, *Y, settings);
}

// One way of writing a matrix to disk: name ends the file name and appears in failure messages,
// format goes to the fit, and bytes makes the whole content of the file.
struct FileForm {
    const char* name;
    FileFormat format;
    std::function<std::string(const oracle::Flat&)> bytes;
};

std::vector<FileForm> EveryForm()
{
    using data_files::Delimited;
    using data_files::NpyBytes;
    // The variants carry decoration that a reader has to pass over without changing a value:
    // text-crlf.dat opens with an empty line and indents its first row; header.csv has a comment
    // line, quoted names and a blank after each comma. The .npy forms spread row order and column
    // order over header versions 1, 2 and 3.
    return {
        {"text.txt", FileFormat::Text, [](const oracle::Flat& m) { return Delimited(m, " ", "\n"); }},
        {"text-crlf.dat", FileFormat::Text, [](const oracle::Flat& m) { return "\n  " + Delimited(m, "   ", "\r\n"); }},
        {"plain.csv", FileFormat::Csv, [](const oracle::Flat& m) { return Delimited(m, ",", "\n"); }},
        {"header.csv", FileFormat::Csv,
         [](const oracle::Flat& m) {
             std::string header;
             for (int j = 0; j < m.cols; ++j) header += (j ? ",\"v" : "\"v") + std::to_string(j) + "\"";
             return "# made by a test\r\n" + header + "\r\n" + Delimited(m, ", ", "\r\n") + "\r\n";
         }},
        {"c1.npy", FileFormat::Npy,
         [](const oracle::Flat& m) {
             return NpyBytes(m, Npy{1, false});
         }},
        {"f1.npy", FileFormat::Npy,
         [](const oracle::Flat& m) {
             return NpyBytes(m, Npy{1, true});
         }},
        {"c2.npy", FileFormat::Npy,
         [](const oracle::Flat& m) {
             return NpyBytes(m, Npy{2, false});
         }},
        {"f3.npy", FileFormat::Npy,
         [](const oracle::Flat& m) {
             return NpyBytes(m, Npy{3, true});
         }},
    };
}

class StreamedFitTest : public testing_support::KernelPathTest {
protected:
    testing_support::ValueSource values{20261225};
    TempFolder folder;
};

TEST_P(StreamedFitTest, EveryFormAndBlockGivesTheBitsOfTheFitInMemory)
{
    // The Gram's epoch for a problem this wide, and the projection's chunk:
    // blocks one short of them, on them and one past them, and blocks of a
    // single row, of the whole file and past it.
    const int wide = 13;
    const int epoch = kernels::PlanGram(1 << 28, wide, Threads()).epoch;
    const int chunk = kernels::kProjectionChunk;
    struct Shape {
        int m, n;
        std::vector<long> blocks;
    };
    // With c rows to a chunk, the first shape's 3c + 5 rows in blocks of c + 1 give three full
    // blocks and a last one of 2, so block ends and chunk ends fall apart; blocks of 3c + 4 leave
    // a single row for the last. The third shape has the fewest rows that are fitted, since m = n
    // is refused.
    const Shape shapes[] = {
        {3 * chunk + 5, 5, {1, chunk - 1, chunk, chunk + 1, 3 * chunk + 4, 3 * chunk + 5, 3 * chunk + 6}},
        {2 * epoch + 37, wide, {epoch - 1, epoch, epoch + 1, 2 * epoch + 37, 0}},
        {kernels::ActiveKernels().nr + 1, kernels::ActiveKernels().nr, {1, 2, 0}},  // m = n + 1: an exact fit
    };
    const std::vector<FileForm> forms = EveryForm();
    for (const Shape& s : shapes) {
        const oracle::Flat X = values.Matrix(s.m, s.n, Kind::Reals);
        const oracle::Flat Y = values.Matrix(s.m, 2, Kind::Reals);  // the first column is y
        oracle::Flat expected;
        ASSERT_EQ(oracle::LeastSquaresFit(X, Y, expected), oracle::FitOutcome::Fitted);
        // The fit in memory is held to the oracle first, so that a mismatch further down points to
        // the streaming and not to the expected values.
        ASSERT_TRUE(SameBits(FromFlat(X).LeastSquaresFit(FromFlat(X), FromFlat(Y)), expected));
        for (std::size_t f = 0; f < forms.size(); ++f) {
            const FileForm& xForm = forms[f];
            // Eight forms and a step of 3 never pair a form with itself, and each serves once as
            // Y: form 0, text.txt, goes with form 3, header.csv, and form 7 wraps round to form 2,
            // plain.csv.
            const FileForm& yForm = forms[(f + 3) % forms.size()];  // Y in another form
            const fs::path x = folder / (std::string("x-") + xForm.name);
            const fs::path y = folder / (std::string("y-") + yForm.name);
            data_files::WriteFile(x, xForm.bytes(X));
            data_files::WriteFile(y, yForm.bytes(Y));
            for (const long block : s.blocks) {
                const stream::StreamedFitResult got = FitFiles(x, xForm.format, y, yForm.format, block);
                EXPECT_FALSE(got.refused);
                EXPECT_EQ(got.observations, s.m);
                ASSERT_TRUE(SameBits(got.coefficients, expected)) << s.m << " x " << s.n << " from " << xForm.name
                                                                  << " and " << yForm.name << ", blocks of " << block;
            }
        }
    }
}

TEST_P(StreamedFitTest, BlocksLargeEnoughForSeveralThreads)
{
    // Each block's Gram and projection are jobs of several threads here.
    const int n = 3 * kernels::ActiveKernels().nr - 1;
    // The block is sized by the work of a row. pairs counts the entries of a triangle of side n +
    // 1 with its diagonal: nr = 4 gives n = 11 and 12 * 13 / 2 = 78. The division below rounds
    // down, and the 11 extra rows lift the block's work above three threads' minimum again. m
    // makes two full blocks and a last one of 5 rows.
    const long long pairs = static_cast<long long>(n + 1) * (n + 2) / 2;
    const long block = static_cast<long>(3 * kernels::kMinWorkPerThread / pairs) + 11;
    const int m = static_cast<int>(2 * block + 5);
    // With one thread there is no work to share out. With more, the plans must really ask for
    // several workers, or the test would pass without trying what it is for.
    if (Threads() > 1) {
        ASSERT_GT(kernels::PlanGram(static_cast<int>(block), n, Threads()).workers, 1);
        ASSERT_GT(kernels::PlanProjection(static_cast<int>(block), n, Threads()).workers, 1);
    }
    const oracle::Flat X = values.Matrix(m, n, Kind::Reals);
    const oracle::Flat Y = values.Matrix(m, 1, Kind::Reals);
    oracle::Flat expected;
    ASSERT_EQ(oracle::LeastSquaresFit(X, Y, expected), oracle::FitOutcome::Fitted);
    data_files::WriteFile(folder / "y.npy", data_files::NpyBytes(Y, Npy{1, false, "<f8", true}));
    // Y stays as written while X is rewritten in each order. In Fortran order the neighbours in a
    // row lie m values apart in the file, so a block of rows has to be gathered from n separate
    // stretches.
    for (const bool fortran : {false, true}) {
        data_files::WriteFile(folder / "x.npy", data_files::NpyBytes(X, Npy{fortran ? 3 : 1, fortran}));
        const stream::StreamedFitResult got =
            FitFiles(folder / "x.npy", FileFormat::Npy, folder / "y.npy", FileFormat::Npy, block);
        ASSERT_TRUE(SameBits(got.coefficients, expected)) << (fortran ? "Fortran" : "C") << " order";
    }
}

TEST_P(StreamedFitTest, SpecialValuesInBinaryAndCsvFilesMatchTheOracle)
{
    // NaN, infinities, signed zeros and subnormals survive .npy and CSV
    // (numpy writes them as nan, inf and -0.0): the outcome and every bit
    // agree with the oracle, through fits and through refusals.
    const int m = 5 * kernels::kProjectionChunk + 3, n = kernels::ActiveKernels().nr + 1;
    bool fitted = false, refused = false;
    for (int round = 0; round < 4; ++round) {
        oracle::Flat X = values.Matrix(m, n, Kind::Reals);
        const oracle::Flat Y = values.Matrix(m, 1, Kind::Special);
        // Round 0 leaves X as drawn, so planted[0] is not used; rounds 1 to 3 put -0.0, infinity
        // and NaN at row m / 2 of the last column. With c rows to a chunk, the 5c + 3 rows fall
        // into blocks of 2c + 1, 2c + 1 and c + 1, which places that row in the second block.
        const double planted[] = {0.0, -0.0, std::numeric_limits<double>::infinity(),
                                  std::numeric_limits<double>::quiet_NaN()};
        if (round > 0) X.at(m / 2, n - 1) = planted[round];
        oracle::Flat expected;
        // The outcome is taken from the oracle, not written down for each round. The conditional
        // below yields the flag itself, so the assignment marks fitted or refused, and both must
        // be set by the end.
        const bool fits = oracle::LeastSquaresFit(X, Y, expected) == oracle::FitOutcome::Fitted;
        (fits ? fitted : refused) = true;
        data_files::WriteFile(folder / "x.npy", data_files::NpyBytes(X, Npy{2, round % 2 == 1}));
        data_files::WriteFile(folder / "y.csv", data_files::Delimited(Y, ",", "\n"));
        MessageRecorder recorder;
        const stream::StreamedFitResult got = FitFiles(folder / "x.npy", FileFormat::Npy, folder / "y.csv",
                                                       FileFormat::Csv, 2 * kernels::kProjectionChunk + 1);
        EXPECT_EQ(got.refused, !fits) << round;
        EXPECT_EQ(recorder.boxes.size(), fits ? 0U : 1U) << round;
        // Compared after a refusal too: the coefficients then have to be what the oracle leaves in
        // expected.
        ASSERT_TRUE(SameBits(got.coefficients, expected)) << round;
    }
    EXPECT_TRUE(fitted && refused) << "the rounds hold fits that go through and fits that are refused";
}

INSTANTIATE_TEST_SUITE_P(Paths, StreamedFitTest, testing_support::EveryKernelPath(), testing_support::KernelPathName);

TEST(StreamedFitTextTest, FieldsAreReadAsTheEditsReadThem)
{
    // Leading numbers of fields, exponent letters, a decimal comma, blanks
    // around: the numbers the edits read, so the fit is the one lsq makes
    // of the same text.
    const std::string x = "\xEF\xBB\xBF 1 12abc\n\n2d1  .5\r\n-3. 1,5\r\r1e 7x9\n4 +2\n1e3 -0.25e-1\n   \t  \n\n";
    const std::string y = "1\n2x\n3\n4.5\n-6\n7e-1\n";
    TempFolder folder;
    data_files::WriteFile(folder / "x.txt", x);
    data_files::WriteFile(folder / "y.txt", y);
    CRealMatrix X, Y;
    // The first three bytes are the UTF-8 byte order mark. The file keeps it, so the streamed
    // reader has to pass over it, while ParseText is given the text without it.
    X.ParseText(x.substr(3), " ", TRUE);
    Y.ParseText(y, " ", TRUE);
    ASSERT_EQ(X.GetRowCount(), 6);
    ASSERT_EQ(X.GetColCount(), 2);
    MessageRecorder recorder;
    const CRealMatrix expected = X.LeastSquaresFit(X, Y);
    // The expected values have to come from a real fit: two refusals could agree without showing
    // how the fields were read.
    ASSERT_TRUE(recorder.boxes.empty());
    for (const long block : {1L, 4L, 0L}) {
        const stream::StreamedFitResult got =
            FitFiles(folder / "x.txt", FileFormat::Text, folder / "y.txt", FileFormat::Text, block);
        ASSERT_TRUE(SameBits(got.coefficients, expected)) << block;
    }
}

TEST(StreamedFitRefusalTest, RefusesAsTheFitInMemoryRefuses)
{
    struct Case {
        const char* x;
        const char* y;
    };
    const Case cases[] = {
        {"1 2\n3 4\n", "1\n2\n"},                  // m = n
        {"1 2 3\n4 5 6\n", "1\n2\n"},              // m < n
        {"1 1\n2 2\n3 3\n4 4\n", "1\n2\n3\n4\n"},  // equal columns: N is singular
    };
    TempFolder folder;
    for (const Case& c : cases) {
        data_files::WriteFile(folder / "x.txt", c.x);
        data_files::WriteFile(folder / "y.txt", c.y);
        CRealMatrix X, Y;
        X.ParseText(c.x, " ", TRUE);
        Y.ParseText(c.y, " ", TRUE);
        MessageRecorder inMemory;
        const CRealMatrix expected = X.LeastSquaresFit(X, Y);
        // This recorder is made only after the fit in memory has run. The checks for one box in
        // each recorder count on the newest one taking the box, so with the order changed both
        // boxes would land in the same recorder.
        MessageRecorder streamed;
        const stream::StreamedFitResult got =
            FitFiles(folder / "x.txt", FileFormat::Text, folder / "y.txt", FileFormat::Text, 1);
        EXPECT_TRUE(got.refused) << c.x;
        ASSERT_EQ(streamed.boxes.size(), 1U) << c.x;
        ASSERT_EQ(inMemory.boxes.size(), 1U) << c.x;
        EXPECT_EQ(streamed.boxes[0].text, inMemory.boxes[0].text) << c.x;
        EXPECT_EQ(streamed.boxes[0].caption, inMemory.boxes[0].caption) << c.x;
        EXPECT_TRUE(SameBits(got.coefficients, expected)) << c.x;
    }
}

TEST(StreamedFitFaultTest, EveryFaultOfAFileNamesItAndItsRow)
{
    testing_support::ValueSource values(5);
    const oracle::Flat X = values.Matrix(20, 3, Kind::Reals);
    const oracle::Flat Y = values.Matrix(20, 1, Kind::Reals);
    const std::string npy = data_files::NpyBytes(X, Npy{});
    const std::string goodX = data_files::Delimited(X, " ", "\n");
    const std::string goodY = data_files::Delimited(Y, " ", "\n");
    struct Case {
        const char* what;
        std::string xName, x, yName, y;
        // A part of the message, not the whole: the path of the temporary folder stands before the
        // file name and differs from run to run.
        std::string expected;  // in the message
    };
    // Faults inside text files name a line, counted with blank lines and headers. The truncated
    // .npy loses 30 of its 20 * 3 * 8 = 480 value bytes: the remaining 450 hold 18 whole rows of
    // 24 bytes, so row 19 is the one cut. The float32 file has its full 20 * 3 * 4 = 240 bytes, so
    // only the type can be at fault. Byte 6 of a .npy file is the major version, which the version
    // 4 case overwrites. A .npy states its length in the header, so a Y of 21 rows is refused by
    // count, not at a row.
    const Case cases[] = {
        {"a row short of fields", "x.txt", "1 2 3\n4 5\n6 7 8\n9 1 2\n", "y.txt", "1\n2\n3\n4\n",
         "x.txt: line 2: 2 fields where the first row has 3"},
        {"a row with a field more", "x.txt", "1 2\n3 4\n5 6 7\n8 9\n", "y.txt", "1\n2\n3\n4\n",
         "x.txt: line 3: 3 fields where the first row has 2"},
        {"rows after a blank line", "x.txt", "1 2\n3 4\n \t\n5 6\n", "y.txt", "1\n2\n3\n",
         "x.txt: line 4: a row after"},
        {"a tab inside a row", "x.txt", "1 2\n3\t4\n5 6\n", "y.txt", "1\n2\n3\n", "x.txt: line 2: a tab inside a row"},
        {"a ragged CSV row", "x.csv", "1,2\n3,4\n5\n7,8\n", "y.txt", "1\n2\n3\n4\n",
         "x.csv: line 3: 1 field where the first row has 2"},
        {"a CSV field that is no number", "x.csv", "a,b\n1,2\n3,x4\n5,6\n", "y.txt", "1\n2\n3\n",
         "x.csv: line 3: field 2 is not a number: \"x4\""},
        {"a first CSV row with a field that is no number", "x.csv", "1,x\n3,4\n5,6\n7,8\n", "y.txt", "1\n2\n3\n4\n",
         "x.csv: line 1: field 2 is not a number"},
        {"a CSV header of another width", "x.csv", "a,b,c\n1,2\n3,4\n5,6\n", "y.txt", "1\n2\n3\n",
         "x.csv: line 2: 2 fields where the header names 3"},
        {"an empty file", "x.txt", "", "y.txt", "1\n", "x.txt: holds no rows"},
        {"a file of blank lines", "x.csv", "\n \n# nothing\n", "y.txt", "1\n", "x.csv: holds no rows"},
        {"a truncated .npy", "x.npy", npy.substr(0, npy.size() - 30), "y.txt", goodY,
         "x.npy: row 19: the file is cut short"},
        {"a .npy with bytes to spare", "x.npy", npy + "extra", "y.txt", goodY, "x.npy: 5 bytes past the values"},
        {"a .npy of float32", "x.npy", data_files::NpyHeader(20, 3, Npy{1, false, "<f4"}) + std::string(240, '\0'),
         "y.txt", goodY, "x.npy: holds values of type '<f4', not float64 little-endian"},
        {"a big-endian .npy", "x.npy", data_files::NpyBytes(X, Npy{1, false, ">f8"}), "y.txt", goodY,
         "x.npy: holds values of type '>f8'"},
        {"a .npy of three dimensions", "x.npy",
         data_files::NpyHeader(2, 3, Npy{}).replace(data_files::NpyHeader(2, 3, Npy{}).find("(2, 3)"), 6, "(2,3,1)"),
         "y.txt", goodY, "x.npy: holds an array of 3 dimensions"},
        {"no .npy at all", "x.npy", goodX, "y.txt", goodY, "x.npy: not a .npy file"},
        {"a .npy of version 4", "x.npy", std::string(npy).replace(6, 1, 1, '\x04'), "y.txt", goodY,
         "x.npy: .npy format version 4 is not known"},
        {"a .npy header cut short", "x.npy", npy.substr(0, 40), "y.txt", goodY, "x.npy: the header is cut short"},
        {"Y a row short", "x.txt", goodX, "y.txt", data_files::Delimited(values.Matrix(19, 1, Kind::Reals), " ", "\n"),
         "y.txt: row 20: missing: the file ends after 19 rows"},
        {"Y a row long", "x.txt", goodX, "y.txt", data_files::Delimited(values.Matrix(21, 1, Kind::Reals), " ", "\n"),
         "y.txt: row 21: one row more than"},
        {"a .npy Y of another length", "x.npy", npy, "y.npy",
         data_files::NpyBytes(values.Matrix(21, 1, Kind::Reals), Npy{1, false, "<f8", true}),
         "y.npy: holds 21 rows where"},
        {"a missing file", "x.txt", goodX, "nothing.txt", "", "nothing.txt: No such file or directory"},
        {"a folder", "x.txt", goodX, ".", "", ": not a regular file"},
    };
    for (const Case& c : cases) {
        TempFolder folder;
        data_files::WriteFile(folder / c.xName, c.x);
        // nothing.txt has to stay unwritten to be missing, and "." leads to the folder itself,
        // which exists but is no regular file.
        if (c.yName != "nothing.txt" && c.yName != ".") data_files::WriteFile(folder / c.yName, c.y);
        const fs::path x = folder / c.xName;
        const fs::path y = folder / c.yName;
        MessageRecorder recorder;
        try {
            // Opening the files and fitting both happen in this call, so faults of either kind are
            // caught below. Blocks of 7 cut 20 rows into 7, 7 and 6, which puts the faults at rows
            // 19 to 21 beyond the first two blocks.
            FitFiles(x, stream::FormatOfName(c.xName), y, stream::FormatOfName(c.yName), 7);
            ADD_FAILURE() << c.what << ": fitted";
        } catch (const stream::CDataFault& fault) {
            EXPECT_NE(std::string(fault.what()).find(c.expected), std::string::npos) << c.what << ": " << fault.what();
        }
        EXPECT_TRUE(recorder.boxes.empty()) << c.what << ": a fault is no refusal of the fit";
    }
}

TEST(StreamedFitFaultTest, TheFirstFaultOfABlockReadOnSeveralThreadsIsTheOneReported)
{
    // Rows enough for many tasks of the parallel reading; two faults in
    // one block, the later found first by whichever thread; and a row
    // after a blank line (found while the lines are gathered) beyond a
    // ragged row (found while they are read).
    testing_support::ValueSource values(13);
    // With K rows to a parse task, the lines replaced below are 4K, 6K, 8K and 12K - 5, well
    // apart. A line's number is also its row's, as the text has neither header nor empty lines at
    // first.
    const int m = 12 * static_cast<int>(stream::kParseTaskRows);
    const oracle::Flat X = values.Matrix(m, 3, Kind::Reals);
    const oracle::Flat Y = values.Matrix(m, 1, Kind::Reals);
    std::vector<std::string> lines;
    std::istringstream text(data_files::Delimited(X, " ", "\n"));
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    struct Case {
        std::vector<std::pair<int, std::string>> replaced;  // line (from 1) and its new text
        std::string expected;
    };
    // The first two cases list the later fault once second and once first; the earlier line is
    // expected both times. In the third the ragged line stands before the blank one. In the fourth
    // the blank line is no fault by itself: the row at m / 2 + 1 is.
    const Case cases[] = {
        {{{2 * m / 3, "1 2"}, {m - 5, "1\t2 3"}}, "line " + std::to_string(2 * m / 3) + ": 2 fields"},
        {{{m - 5, "1\t2 3"}, {m / 2, "1 2 3 4"}}, "line " + std::to_string(m / 2) + ": 4 fields"},
        {{{m / 3, "7"}, {m / 2, " "}}, "line " + std::to_string(m / 3) + ": 1 field"},
        {{{m / 2, " "}}, "line " + std::to_string(m / 2 + 1) + ": a row after the line of white space"},
    };
    // Fixed so that several threads take part whatever the machine offers. The setting outlives
    // this test, so it is put to 0 after the loop.
    parallel::SetThreadCount(8);
    for (const Case& c : cases) {
        std::vector<std::string> edited = lines;
        for (const auto& [line, replacement] : c.replaced) edited[static_cast<std::size_t>(line - 1)] = replacement;
        std::string bytes;
        for (const std::string& line : edited) bytes += line + "\n";
        TempFolder folder;
        data_files::WriteFile(folder / "x.txt", bytes);
        data_files::WriteFile(folder / "y.npy", data_files::NpyBytes(Y, Npy{}));
        try {
            // A block of m rows holds the whole file, so both faults of a case fall into the same
            // block.
            FitFiles(folder / "x.txt", FileFormat::Text, folder / "y.npy", FileFormat::Npy, m);
            ADD_FAILURE() << c.expected << ": fitted";
        } catch (const stream::CDataFault& fault) {
            EXPECT_NE(std::string(fault.what()).find("x.txt: " + c.expected), std::string::npos) << fault.what();
        }
    }
    parallel::SetThreadCount(0);
}

TEST(StreamedFitFaultTest, AFileThatShrinksOrChangesWhileReadIsRefused)
{
    // After the first block has been taken in, X loses its second half (or
    // is rewritten with the same size): the fit ends with a fault of X in
    // either pass, never with coefficients.
    testing_support::ValueSource values(9);
    const int m = 40 * kernels::kProjectionChunk, n = 6;
    const oracle::Flat X = values.Matrix(m, n, Kind::Reals);
    const oracle::Flat Y = values.Matrix(m, 1, Kind::Reals);
    struct Case {
        const char* name;
        FileFormat format;
        int pass;
        bool shrink;
    };
    // In the cases of pass 2 the first pass has already read the whole file without a fault, so
    // the second has to notice the change by itself. The last case keeps the size, so the length
    // cannot give it away.
    for (const Case c : {Case{"x.npy", FileFormat::Npy, 1, true}, Case{"x.npy", FileFormat::Npy, 2, true},
                         Case{"x.txt", FileFormat::Text, 1, true}, Case{"x.csv", FileFormat::Csv, 2, true},
                         Case{"x.npy", FileFormat::Npy, 2, false}}) {
        TempFolder folder;
        const fs::path x = folder / c.name;
        const std::string bytes = c.format == FileFormat::Npy   ? data_files::NpyBytes(X, Npy{})
                                  : c.format == FileFormat::Csv ? data_files::Delimited(X, ",", "\n")
                                                                : data_files::Delimited(X, " ", "\n");
        data_files::WriteFile(x, bytes);
        data_files::WriteFile(folder / "y.npy", data_files::NpyBytes(Y, Npy{}));
        bool changed = false;
        // Acts on the first report of the wanted pass and not again, or the file would be changed
        // anew after every block. It refers to locals of this round, which outlive the fit that
        // calls it.
        auto change = [&](const stream::FitProgress& progress) {
            if (changed || progress.pass != c.pass) return;
            changed = true;
            if (c.shrink) {
                fs::resize_file(x, bytes.size() / 2);
            } else {
                std::string other = bytes;
                // The last byte of a little-endian .npy is the top byte of the last double, with
                // the sign and the high exponent bits. Flipping its lowest bit turns the 0x3F of
                // 1.0 into 0x3E, which makes the value 2 to the power -16: another number in a
                // file of the same length.
                other[other.size() - 1] ^= 1;
                struct timespec pause = {0, 20'000'000};  // a later time of change
                nanosleep(&pause, nullptr);
                data_files::WriteFile(x, other);
            }
        };
        try {
            FitFiles(x, c.format, folder / "y.npy", FileFormat::Npy, kernels::kProjectionChunk, change);
            ADD_FAILURE() << c.name << " in pass " << c.pass << ": fitted";
        } catch (const stream::CDataFault& fault) {
            // Searching backwards from position 0 can match only at the very start, so the message
            // must begin with the path of X; a fault laid to Y would fail here.
            EXPECT_EQ(std::string(fault.what()).rfind(x.string() + ":", 0), 0U) << fault.what();
        }
        // Without this check, a fault thrown before the change and for another reason would pass
        // for the expected one.
        EXPECT_TRUE(changed);
    }
}

}  // namespace
