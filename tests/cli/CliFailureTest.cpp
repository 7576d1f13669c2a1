// veltrane-cli where its input cannot be read or its output cannot be
// written: each such run ends with a message and its own exit status. And
// the byte-order mark an input file may start with.
#include "tests/support/ChildProcess.h"
#include "tests/support/TemporaryDirectory.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using child_process::Input;
using child_process::Launch;
using child_process::Outcome;
using child_process::Output;

// Exit statuses of the program. When the output is lost, 4 replaces whatever status the command
// would have ended with.
constexpr int kUsageError = 2;
constexpr int kOutputLost = 4;

class CliFailureTest : public ::testing::Test {
protected:
    fs::path Write(const std::string& name, const std::string& bytes) const { return temp.Write(name, bytes); }

    // Only prepares the run, so a test can still set its input or output before passing it to Run.
    // The program starts in the temporary directory, so files are given by bare name and appear
    // that way in its messages.
    Launch Cli(std::vector<std::string> arguments) const
    {
        Launch launch;
        launch.arguments = {VELTRANE_CLI_PATH};
        launch.arguments.insert(launch.arguments.end(), arguments.begin(), arguments.end());
        launch.directory = directory;
        return launch;
    }

    testing_support::TemporaryDirectory temp{"veltrane-cli-failure"};
    // Must stay below temp: members are initialized in order of declaration, and this one asks
    // temp for its path.
    const fs::path directory = temp.Path();
};

// Takes the text from the C library, so the expected messages follow the system's wording instead
// of a copy of it.
std::string Reason(int error)
{
    return std::strerror(error);
}

TEST_F(CliFailureTest, LostOutputIsReportedAndGoesBeforeEveryOtherStatus)
{
    Write("a.txt", "1 2\n3 4\n");
    Write("row.txt", "1 2 3");
    // The row is 400000 bytes of text. A small result may fail only when the last buffer is
    // flushed, while this one already fails during the writing; both have to be noticed.
    std::string wide;  // a result far larger than any output buffer
    for (int i = 0; i < 200000; ++i) wide += "7 ";
    Write("wide.txt", wide);
    Write("fx.txt", "1\n2\n4\n");  // a fit of three observations
    Write("fy.txt", "1\n3\n2\n");
    struct Case {
        Output output;
        int error;
        std::vector<std::string> arguments;
    };
    // The three outputs fail in different ways: a full device, a pipe nobody reads and a
    // descriptor that is closed from the start. For the pipe, an exit status is expected, so the
    // program must not die of SIGPIPE. Help and version texts are held to the same rule as
    // results.
    const std::vector<Case> cases = {
        {Output::Full, ENOSPC, {"add", "a.txt", "a.txt"}},
        {Output::Full, ENOSPC, {"--json", "add", "a.txt", "a.txt"}},
        {Output::Full, ENOSPC, {"transpose", "wide.txt"}},
        {Output::Full, ENOSPC, {"fit", "fx.txt", "fy.txt"}},
        {Output::Full, ENOSPC, {"--json", "fit", "fx.txt", "fy.txt"}},
        {Output::Full, ENOSPC, {"--help"}},
        {Output::Full, ENOSPC, {"-h"}},
        {Output::Full, ENOSPC, {"--version"}},
        {Output::Full, ENOSPC, {"-v"}},
        {Output::PipeWithoutReader, EPIPE, {"--help"}},
        {Output::PipeWithoutReader, EPIPE, {"add", "a.txt", "a.txt"}},
        {Output::PipeWithoutReader, EPIPE, {"--json", "transpose", "wide.txt"}},
        {Output::Closed, EBADF, {"add", "a.txt", "a.txt"}},
        {Output::Closed, EBADF, {"--version"}},
        {Output::Closed, EBADF, {"--help"}},
    };
    for (const Case& c : cases) {
        const std::string label = c.arguments[0] + " " + c.arguments.back() + " / " + Reason(c.error);
        Launch launch = Cli(c.arguments);
        launch.output = c.output;
        const Outcome o = child_process::Run(launch);
        EXPECT_EQ(o.status, kOutputLost) << label;
        // The whole of standard error is compared, so the failure must be reported exactly once
        // and with nothing around it.
        EXPECT_EQ(o.err, "veltrane-cli: cannot write standard output: " + Reason(c.error) + "\n") << label;
    }

    // A message box would give 1; the lost output still decides.
    Launch boxed = Cli({"det", "row.txt"});
    boxed.output = Output::Full;
    // The three numbers form a 1 x 3 matrix, which has no determinant. The command's own message
    // must still come out, ahead of the one about the output.
    const Outcome o = child_process::Run(boxed);
    EXPECT_EQ(o.status, kOutputLost);
    EXPECT_EQ(o.err, "信息提示: 非N阶方阵,不能求行列式值,请重新输入.\n"
                     "veltrane-cli: cannot write standard output: " +
                         Reason(ENOSPC) + "\n");
}

TEST_F(CliFailureTest, InputThatCannotBeReadIsAUsageError)
{
    Write("a.txt", "1 2\n3 4\n");
    // Linux opens a directory for reading without complaint and fails only at the read, so a check
    // of the open alone would miss it.
    fs::create_directory(directory / "folder");
    // inputPath matters only with Input::Path. shownName is the name expected in the message: a
    // dash on the command line is reported as standard input.
    struct Case {
        std::vector<std::string> arguments;
        Input input;
        fs::path inputPath;
        std::string shownName;
        int error;
    };
    std::vector<Case> cases = {
        {{"det", "folder"}, Input::Bytes, {}, "folder", EISDIR},
        {{"add", "a.txt", "folder"}, Input::Bytes, {}, "folder", EISDIR},
        {{"--json", "det", "-"}, Input::Closed, {}, "standard input", EBADF},
        {{"det", "-"}, Input::Path, directory, "standard input", EISDIR},
        {{"add", "a.txt", "-"}, Input::Closed, {}, "standard input", EBADF},
    };
    // A file that opens but whose every read fails: the memory of the
    // reader at address 0, which is never mapped.
    if (fs::exists("/proc/self/mem"))
        cases.push_back({{"det", "/proc/self/mem"}, Input::Bytes, {}, "/proc/self/mem", EIO});
    for (const Case& c : cases) {
        Launch launch = Cli(c.arguments);
        launch.input = c.input;
        launch.path = c.inputPath;
        const Outcome o = child_process::Run(launch);
        const std::string label = c.arguments.back() + " / " + Reason(c.error);
        EXPECT_EQ(o.status, kUsageError) << label;
        // Nothing may be printed, even with --json or when the first operand was read without
        // trouble.
        EXPECT_EQ(o.out, "") << label;
        EXPECT_EQ(o.err, "veltrane-cli: cannot read " + c.shownName + ": " + Reason(c.error) + "\n") << label;
    }
}

TEST_F(CliFailureTest, AByteOrderMarkAtTheStartIsSkipped)
{
    const std::string mark = "\xEF\xBB\xBF";
    struct Case {
        std::string bytes;
        std::string pasted;  // what reaches matrix one
    };
    // A file holding just the mark counts as empty text. Of two marks in a row the second is kept,
    // and so is one after other characters.
    const std::vector<Case> cases = {
        {mark + "1 2\r\n3 4", "1 2\r\n3 4"},    {mark + "5", "5"},        {mark, ""},
        {mark + mark + "5", mark + "5"},                                   // only the first is a mark
        {"1 " + mark + "2", "1 " + mark + "2"}, {"\xEF\xBB", "\xEF\xBB"},  // a mark's start is text
    };
    // By default dump throws on invalid UTF-8, which the two-byte case contains. Parsing the
    // dumped text again gives a value that compares with the one from the program.
    const auto asJson = [](const std::string& bytes) {  // invalid UTF-8 replaced as the driver does
        return nlohmann::json::parse(
            nlohmann::json(bytes).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    };
    for (const Case& c : cases) {
        Write("marked.txt", c.bytes);
        Write("plain.txt", c.pasted);
        const Outcome plain = child_process::Run(Cli({"--json", "det", "plain.txt"}));
        for (const bool fromStandardInput : {false, true}) {
            Launch marked = Cli({"--json", "det", fromStandardInput ? "-" : "marked.txt"});
            // Set for both ways of reading, but it matters only when the argument is a dash;
            // otherwise the program reads marked.txt.
            marked.bytes = c.bytes;
            const Outcome o = child_process::Run(marked);
            const std::string label = c.pasted + (fromStandardInput ? " from standard input" : "");
            ASSERT_EQ(o.err, "") << label;
            // Parsed without exceptions, so broken output fails the assertion below and is shown.
            const nlohmann::json j = nlohmann::json::parse(o.out, nullptr, false);
            ASSERT_FALSE(j.is_discarded()) << o.out;
            EXPECT_EQ(j["edits"]["1004"], asJson(c.pasted)) << label;
            // The same text without a mark gives the same result.
            if (c.pasted.rfind(mark, 0) == 0) continue;
            // Reached only when the expected text has no leading mark. With one, plain.txt would
            // lose it as well: the doubled mark leaves a mark and 5, which the plain run reads as
            // 5 alone.
            EXPECT_EQ(o.status, plain.status) << label;
            EXPECT_EQ(o.out, plain.out) << label;
        }
    }
}

}  // namespace
