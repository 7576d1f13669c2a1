// End-to-end runs of veltrane-cli itself.
#include "tests/support/TemporaryDirectory.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

namespace fs = std::filesystem;

// Runs the built veltrane-cli through the shell and checks what a user would see: exit status,
// standard output and standard error. A test writes its operand files into the fixture's temporary
// directory, calls Cli with a command line, and compares the returned Outcome either as exact text
// or, with --json, as a parsed object. The expectations share one scheme of statuses: 0 for
// success, 1 when a message box was raised, 2 for a bad command line or an unreadable file. Files
// stay in the directory between runs of one test, so later runs can use what earlier ones left.
struct Outcome {
    int status;
    std::string out;
    std::string err;
};

// GoogleTest builds a new fixture object for each test, so no test sees another's files.
class CliTest : public ::testing::Test {
protected:
    fs::path Write(const std::string& name, const std::string& bytes) const { return temp.Write(name, bytes); }
    static std::string Read(const fs::path& path) { return testing_support::TemporaryDirectory::Read(path); }

    // Runs the driver in the test's directory with the arguments (already
    // quoted for the shell) and optional standard input.
    Outcome Cli(const std::string& arguments, const std::string& input = "")
    {
        // The input file is written even when empty, so a command that reads standard input meets
        // its end at once instead of waiting on the terminal of the test run. Each call replaces
        // the files stdin, stdout and stderr, so operands must not use those names.
        const fs::path in = Write("stdin", input);
        // The arguments go in unquoted so that the shell splits them into words. The redirections
        // name full paths and belong to the program, not to cd, and the program starts only if cd
        // succeeded.
        const std::string command = "cd '" + directory.string() + "' && '" VELTRANE_CLI_PATH "' " + arguments + " <'" +
                                    in.string() + "' >'" + (directory / "stdout").string() + "' 2>'" +
                                    (directory / "stderr").string() + "'";
        // system returns a wait status, not an exit code: on Linux an exit with 2 arrives as 512.
        // The macros below unpack it, and a shell that did not exit normally gives -1, which no
        // test expects.
        const int raw = std::system(command.c_str());
        return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, Read(directory / "stdout"), Read(directory / "stderr")};
    }

    // Must stay declared before directory, which is initialized from it.
    testing_support::TemporaryDirectory temp{"veltrane-cli"};
    const fs::path directory = temp.Path();
};

TEST_F(CliTest, AddPrintsTheResultWithPlainLineBreaks)
{
    const Outcome o = Cli("add one.txt two.txt", "");
    EXPECT_EQ(o.status, 2);  // the files do not exist yet
    EXPECT_NE(o.err.find("one.txt"), std::string::npos);
    // The two files differ in line ends, and only the first ends with one; both must read as 2 x
    // 2. The sums are 1+10 to 4+40, and the output has bare \n even where the input had \r\n.
    Write("one.txt", "1 2\r\n3 4\r\n");
    Write("two.txt", "10 20\n30 40");
    const Outcome ok = Cli("add one.txt two.txt");
    EXPECT_EQ(ok.status, 0);
    EXPECT_EQ(ok.out, "  11.0000   22.0000\n  33.0000   44.0000\n");
    EXPECT_EQ(ok.err, "");
}

TEST_F(CliTest, StandardInputAndAnOmittedFile)
{
    // The determinant is 4*6 - 7*2 = 10, so the inverse is 6, -7, -2, 4 divided by 10.
    const Outcome o = Cli("inverse -", "4 7\n2 6\n");
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, "逆矩阵为:\n   0.6000  -0.7000\n  -0.2000   0.4000\n");
    // An omitted file is no usage error: the operand counts as a single zero, which transposes to
    // itself.
    const Outcome t = Cli("transpose");
    EXPECT_EQ(t.out, "   0.0000\n");
}

// A pivot that is zero in exact arithmetic comes out as a residual of
// 1.8e-15 at the fourth step; dividing by it would print -158400.000000.
TEST_F(CliTest, DeterminantExchangesARowForAResidualPivot)
{
    const Outcome o = Cli("det -", "5 3 6 8 3 1\n5 5 0 5 6 9\n6 3 9 5 6 8\n2 9 9 2 2 1\n7 4 0 3 8 0\n8 2 9 4 0 6\n");
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, "-262740.000000\n");
    EXPECT_EQ(o.err, "");
}

TEST_F(CliTest, MessageBoxesGoToStandardErrorAndSetTheStatus)
{
    // A 1 x 2 matrix times itself is refused, since 2 columns meet 1 row.
    Write("row.txt", "1 2");
    const Outcome o = Cli("mul row.txt row.txt");
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "信息提示: 源矩阵列数不等于目标矩阵行数，不满足矩阵相成条件。\n");
    EXPECT_EQ(o.out, "");
}

TEST_F(CliTest, JsonHoldsResultEditsAndMessages)
{
    Write("x.txt", "1 2\r\n3 4");
    const Outcome o = Cli("--json lsq x.txt");
    EXPECT_EQ(o.status, 1);
    // With --json the box is reported in "messages" alone, though the status is still 1.
    EXPECT_EQ(o.err, "");
    // Unlike plain output, the JSON strings keep \r\n. Comparing parsed objects ignores the order
    // of keys, which is why the raw text is checked as well further down.
    const nlohmann::json expected = {
        {"result", "方程系数为:\r\n   0.0000\r\n"},
        {"edits",
         {{"1004", "1 2\r\n3 4"},
          {"1005", ""},
          {"1011", "方程系数为:\r\n   0.0000\r\n"},
          {"1035", ""},
          {"1036", ""},
          {"1037", ""}}},
        {"messages",
         {{{"caption", "信息"}, {"text", "N*N型矩阵,方程系数唯一确定,无须最小二乘求系数..\t"}, {"owner", "none"}}}},
        // the refused fit's one-element result, as the field shows it
        {"matrix", {{"rows", 1}, {"columns", 1}, {"values", {0.0}}}},
    };
    EXPECT_EQ(nlohmann::json::parse(o.out), expected);
    // one object on one line, keys in that order
    EXPECT_EQ(o.out.rfind("{\"result\":", 0), 0u);
    // find gives the first line break, so this equality means there is exactly one, at the very
    // end; breaks inside values must be escaped.
    EXPECT_EQ(o.out.find('\n'), o.out.size() - 1);
}

TEST_F(CliTest, JsonOwnersOfWindowBoxes)
{
    // A 1 x 3 matrix has no determinant: the box belongs to the window, and the result keeps its
    // placeholder text.
    Write("row.txt", "1 2 3");
    const nlohmann::json j = nlohmann::json::parse(Cli("--json det row.txt").out);
    EXPECT_EQ(j["messages"][0]["owner"], "window");
    EXPECT_EQ(j["result"], "显示运算结果区域.");
    const nlohmann::json r = nlohmann::json::parse(Cli("--json random 0 3").out);
    EXPECT_EQ(r["messages"][0]["owner"], "dialog");
    EXPECT_EQ(r["messages"][0]["text"], "请输入数据.\t");
}

TEST_F(CliTest, PerformanceTestTypesTheCountsAndPrintsTheTimeFirst)
{
    const Outcome o = Cli("perf 20 2");
    EXPECT_EQ(o.status, 0) << o.err;
    // The time varies from run to run, so only its label at the start and the text right after its
    // unit are compared. Two columns give a coefficient matrix of three rows.
    ASSERT_EQ(o.out.rfind("所耗费时间:", 0), 0u) << o.out;
    EXPECT_NE(o.out.find("秒\n性能测试方程系数矩阵为:\n系数矩阵行数为< 3 >\n"), std::string::npos) << o.out;
    // One row above the limit of 1,000,000 raises two boxes in this order: the first refuses the
    // count, and the second reports missing data, with the row field 1035 left empty.
    const Outcome limit = Cli("--json perf 1000001 2");
    const nlohmann::json j = nlohmann::json::parse(limit.out);
    EXPECT_EQ(j["edits"]["1035"], "");
    EXPECT_EQ(j["messages"][0]["text"], "为了测试稳定性,请将行数据设置为小于100W.");
    EXPECT_EQ(j["messages"][1]["text"], "数据为空,请先输入要随机生成的矩阵行列数.");
}

TEST_F(CliTest, RandomWritesDevelopTxtHere)
{
    const Outcome o = Cli("random 2 3");
    EXPECT_EQ(o.status, 0) << o.err;
    // The numbers are random, so only the length is compared; it must come out as 16 bytes
    // whatever values are drawn.
    EXPECT_EQ(Read(directory / "develop.txt").size(), 16u);
}

TEST_F(CliTest, UsageVersionAndHelp)
{
    // In turn: no command, an unknown one, too many operands, too few, and an unknown option. Each
    // must give exactly one line on standard error.
    for (const char* bad : {"", "frobnicate", "add a b c", "perf 3", "--bogus add"}) {
        const Outcome o = Cli(bad);
        EXPECT_EQ(o.status, 2) << bad;
        EXPECT_EQ(o.out, "") << bad;
        EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << bad;
    }
    for (const char* version : {"--version", "-v"}) EXPECT_EQ(Cli(version).out, "veltrane-cli 1.0.0.1\n") << version;
    const Outcome help = Cli("--help");
    EXPECT_EQ(help.status, 0);
    for (const char* command :
         {"add", "sub", "mul", "transpose", "inverse", "det", "triangular", "lu", "lsq", "perf", "random"})
        EXPECT_NE(help.out.find(command), std::string::npos) << command;
}

// Negative numbers reach the window as operands, with or without "--";
// after "--" nothing is an option.
TEST_F(CliTest, NegativeOperandsAndTheEndOfOptions)
{
    struct Case {
        const char* arguments;
        int status;
        const char* error;  // a part of standard error
    };
    // A minus sign before a digit makes an operand, so -3 reaches the window and ends with status
    // 1, while -x is refused as an option with status 2. -0 counts as missing data, not as a
    // negative number.
    const Case cases[] = {
        {"perf -3 5", 1, "信息提示: 矩阵行列数不能为负数,请输入正整数."},
        {"-- perf -3 5", 1, "信息提示: 矩阵行列数不能为负数,请输入正整数."},
        {"perf -- 5 -0", 1, "信息提示: 数据为空,请先输入要随机生成的矩阵行列数."},
        {"--json -- perf 4 -2", 1, ""},
        {"perf -x 5", 2, "unknown option -x"},
        {"-- --json", 2, "unknown command --json"},
    };
    for (const Case& c : cases) {
        const Outcome o = Cli(c.arguments);
        EXPECT_EQ(o.status, c.status) << c.arguments;
        // An empty expected text is found in any string, so the --json case checks its status
        // only; its message is checked below.
        EXPECT_NE(o.err.find(c.error), std::string::npos) << c.arguments << ": " << o.err;
    }
    const nlohmann::json j = nlohmann::json::parse(Cli("--json -- perf 4 -2").out);
    EXPECT_EQ(j["messages"][0]["text"], "矩阵行列数不能为负数,请输入正整数.");
    EXPECT_EQ(j["edits"]["1036"], "-2");
    // A negative count of rows passes the random data dialog: an empty file.
    EXPECT_EQ(Cli("random -2 3").status, 0);
    EXPECT_EQ(Read(directory / "develop.txt"), "");
}

// "matrix" holds the result at full precision: every value reads back as
// the very double the engine computed.
TEST_F(CliTest, JsonMatrixHoldsTheResultAtFullPrecision)
{
    // Comparing with == would take -0.0 for 0.0, so the bit patterns are compared.
    auto bits = [](double v) {
        std::uint64_t b;
        std::memcpy(&b, &v, sizeof b);
        return b;
    };
    Write("a.txt", "0.1 0.2\n1e300 -0\n");
    Write("b.txt", "0.3\n0.4\n");
    const nlohmann::json product = nlohmann::json::parse(Cli("--json mul a.txt b.txt").out);
    ASSERT_EQ(product["matrix"]["rows"], 2);
    ASSERT_EQ(product["matrix"]["columns"], 1);
    // Each element's sum in ascending k, products rounded first.
    const double expected[] = {0.1 * 0.3 + 0.2 * 0.4, 1e300 * 0.3 + -0.0 * 0.4};
    for (int i = 0; i < 2; ++i) EXPECT_EQ(bits(product["matrix"]["values"][i].get<double>()), bits(expected[i])) << i;

    const nlohmann::json transpose = nlohmann::json::parse(Cli("--json transpose a.txt").out);
    EXPECT_EQ(transpose["matrix"]["columns"], 2);
    // Index 3 is row 1, column 1 in row order, a diagonal element that transposing leaves in
    // place.
    EXPECT_EQ(bits(transpose["matrix"]["values"][3].get<double>()), bits(-0.0));  // the sign of zero stays

    // 2e308 is beyond the largest double, about 1.8e308, so the sum is infinite. JSON has no
    // number for that, hence the string "inf".
    Write("big.txt", "1e308 1\n");
    const nlohmann::json sum = nlohmann::json::parse(Cli("--json add big.txt big.txt").out);
    EXPECT_EQ(sum["matrix"]["values"], nlohmann::json::parse(R"(["inf", 2.0])"));

    // The multiplier is 6/4 = 1.5 and the second pivot 3 - 1.5*3 = -1.5. Two results do not fit in
    // "matrix", so it is null and "factors" holds them. The determinant below is 4 * -1.5 = -6.
    Write("square.txt", "4 3\n6 3\n");
    const nlohmann::json lu = nlohmann::json::parse(Cli("--json lu square.txt").out);
    EXPECT_TRUE(lu["matrix"].is_null());
    EXPECT_EQ(lu["factors"]["lower"]["values"], nlohmann::json::parse("[1.0, 0.0, 1.5, 1.0]"));
    EXPECT_EQ(lu["factors"]["upper"]["values"], nlohmann::json::parse("[4.0, 3.0, 0.0, -1.5]"));

    const nlohmann::json det = nlohmann::json::parse(Cli("--json det square.txt").out);
    EXPECT_EQ(det["matrix"], nlohmann::json::parse(R"({"rows": 1, "columns": 1, "values": [-6.0]})"));

    // A refused command computed nothing.
    EXPECT_TRUE(nlohmann::json::parse(Cli("--json add a.txt b.txt").out)["matrix"].is_null());
}

}  // namespace
