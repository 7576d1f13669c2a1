// The least-squares performance test and the limits of its M and N edits.
#include "matrix/RealMatrix.h"
#include "tests/window/WindowTestSupport.h"

#include <ctime>
#include <regex>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace window_testing {
namespace {

// Exercises the random-data least-squares test of the calculator window: which counts it refuses,
// what data and coefficients it shows, and how the count edits limit what is typed. TypeCounts
// builds the typing part of most scripts, and the click on the test button follows it. Since the
// data is seeded from the clock, ExpectedData repeats the draws for a known second, while the
// shape tests match only the layout. The last test starves a child process of memory and judges it
// by its exit code.
const char* const kEmpty = "数据为空,请先输入要随机生成的矩阵行列数.";
const char* const kRowLimit = "为了测试稳定性,请将行数据设置为小于100W.";
const char* const kColumnLimit =
    "矩阵列数要输出于VC控件,EDIT控件不支持过大数据.\n故为求稳定,请将矩阵列数限制在100列以内!";
const char* const kNotice = "所求矩阵行列数大于100\r\n\r\nEDIT控件放弃显示数据 ";

// An empty count still focuses its edit but types nothing, so "left blank" can be tested as well.
std::vector<Action> TypeCounts(const std::string& m, const std::string& n)
{
    std::vector<Action> a{Focus(IDC_ROW_COUNT)};
    if (!m.empty()) a.push_back(Type(m));
    a.push_back(Focus(IDC_COLUMN_COUNT));
    if (!n.empty()) a.push_back(Type(n));
    return a;
}

struct RefusalCase {
    const char* name;
    std::string m, n;
    std::string message;
};

class PerformanceRefusalTest : public WindowTest, public ::testing::WithParamInterface<RefusalCase> {};

// The matrix edits are never focused, so their prompts survive unless the test writes data into
// them; the prompt in matrix one thus shows that nothing was generated.
TEST_P(PerformanceRefusalTest, GeneratesNothing)
{
    std::vector<Action> script = TypeCounts(GetParam().m, GetParam().n);
    script.push_back(Click(IDC_PERFORMANCE_TEST));
    RunWindow(std::move(script));
    EXPECT_EQ(Boxes(), std::vector<Box>{WindowBox(GetParam().message)});
    EXPECT_EQ(Text(IDC_RESULT), "显示运算结果区域.");
    EXPECT_EQ(Text(IDC_ELAPSED_TIME), "");
    EXPECT_EQ(Text(IDC_MATRIX_ONE), "请输入 m*n型 矩阵一:");
}

// Text that is no number is expected to give the same message as a zero or a blank, while a
// negative count has its own.
INSTANTIATE_TEST_SUITE_P(
    Cases, PerformanceRefusalTest,
    ::testing::Values(RefusalCase{"BothEmpty", "", "", kEmpty}, RefusalCase{"ZeroRows", "0", "3", kEmpty},
                      RefusalCase{"ZeroColumns", "5", "0", kEmpty}, RefusalCase{"NotANumber", "abc", "2", kEmpty},
                      RefusalCase{"NegativeRows", "-5", "2", "矩阵行列数不能为负数,请输入正整数."},
                      RefusalCase{"NegativeColumns", "5", "-2", "矩阵行列数不能为负数,请输入正整数."}),
    [](const auto& p) { return std::string(p.param.name); });

// The generated data of M x N: X then Y, drawn after seeding with seed.
std::pair<std::string, std::string> ExpectedData(unsigned seed, int M, int N)
{
    // The draws must come in the program's order, all of X row by row and then Y, because each
    // call to rand advances one shared sequence. For 7 x 2 the first 14 numbers fill X and the
    // next 7 fill Y.
    std::srand(seed);
    CRealMatrix X(M, N), Y(M, 1);
    for (int i = 0; i < M; ++i)
        for (int j = 0; j < N; ++j) X.SetAt(i, j, std::rand() % 10);
    for (int i = 0; i < M; ++i) Y.SetAt(i, 0, std::rand() % 10);
    return {X.FormatText("", TRUE).str(), Y.FormatText("", TRUE).str()};
}

TEST_F(WindowTest, SmallTestShowsTheDataDrawnAfterSeedingWithTheTime)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        // The seed is the time in whole seconds. If the clock reads the same before and after the
        // run, the program must have seen that value too; otherwise the attempt is dropped and
        // repeated, three times at most.
        const std::time_t before = std::time(nullptr);
        RunWindow(Join({TypeCounts("7", "2"), {Click(IDC_PERFORMANCE_TEST)}}));
        if (std::time(nullptr) != before) continue;  // crossed a second: the seed is unknown
        const auto [x, y] = ExpectedData(static_cast<unsigned>(before), 7, 2);
        EXPECT_EQ(Text(IDC_MATRIX_ONE), x);
        EXPECT_EQ(Text(IDC_MATRIX_TWO), y);
        const std::string r = Text(IDC_RESULT);
        // Tests for a prefix only: rfind with position 0 can match nowhere but at the start.
        EXPECT_EQ(r.rfind("性能测试方程系数矩阵为:\r\n系数矩阵行数为< ", 0), 0u) << r;
        EXPECT_TRUE(std::regex_match(Text(IDC_ELAPSED_TIME), std::regex("所耗费时间:[ 0-9]*[0-9]\\.[0-9]{6}秒")))
            << Text(IDC_ELAPSED_TIME);
        return;
    }
    FAIL() << "every attempt crossed a second of the clock";
}

TEST_F(WindowTest, SameSecondSameData)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        const std::time_t before = std::time(nullptr);
        // Both clicks are in one script so that they can fall into the same second and seed the
        // generator alike.
        RunWindow(Join({TypeCounts("4", "3"), {Click(IDC_PERFORMANCE_TEST), Click(IDC_PERFORMANCE_TEST)}}));
        if (std::time(nullptr) != before) continue;
        // The second test overwrote the first with the same draws.
        EXPECT_EQ(Text(IDC_MATRIX_ONE), ExpectedData(static_cast<unsigned>(before), 4, 3).first);
        return;
    }
    FAIL() << "every attempt crossed a second of the clock";
}

// In the table, rows is N + 1 where a fit is made, such as 3 for N = 2 and 102 for N = 101, and 1
// where the shape is turned down with a box.
struct ShapeCase {
    const char* name;
    std::string m, n;
    int rows;  // rows of the coefficient matrix shown
    bool dataShown;
    std::vector<Box> boxes;
};

class PerformanceShapeTest : public WindowTest, public ::testing::WithParamInterface<ShapeCase> {};

TEST_P(PerformanceShapeTest, ShowsCoefficientsAndDataOrNotice)
{
    const ShapeCase& c = GetParam();
    RunWindow(Join({TypeCounts(c.m, c.n), {Click(IDC_PERFORMANCE_TEST)}}));
    EXPECT_EQ(Boxes(), c.boxes);
    const std::string r = Text(IDC_RESULT);
    const std::string heading = "性能测试方程系数矩阵为:\r\n系数矩阵行数为< " + std::to_string(c.rows) + " >\r\n";
    // Must stop the test on a mismatch, as substr below throws if the text is shorter than the
    // heading.
    ASSERT_EQ(r.rfind(heading, 0), 0u) << r;
    // one line of one field per coefficient, then a final line break
    const std::string body = r.substr(heading.size());
    EXPECT_TRUE(std::regex_match(body, std::regex("( *-?[0-9]+\\.[0-9]{4}\r\n){" + std::to_string(c.rows) + "}")))
        << body;
    if (c.dataShown) {
        const int M = std::stoi(c.m), N = std::stoi(c.n);
        // One field is three blanks, a digit and ".0000", with no separator between fields; one
        // digit is enough because the draws run from 0 to 9.
        const std::string line = "( {3}[0-9]\\.0000){" + std::to_string(N) + "}";
        // Line breaks stand between rows and not after the last, hence M - 1 rows with a break and
        // one without. For M = 3 that is two and one.
        EXPECT_TRUE(std::regex_match(Text(IDC_MATRIX_ONE),
                                     std::regex("(" + line + "\r\n){" + std::to_string(M - 1) + "}" + line)));
        EXPECT_TRUE(std::regex_match(Text(IDC_MATRIX_TWO), std::regex("(( {3}[0-9]\\.0000)\r\n){" +
                                                                      std::to_string(M - 1) + "} {3}[0-9]\\.0000")));
    } else {
        EXPECT_EQ(Text(IDC_MATRIX_ONE), kNotice);
        EXPECT_EQ(Text(IDC_MATRIX_TWO), kNotice);
    }
}

// The pair 100 and 101 pins the row limit for showing data; the last row shows that too many
// columns alone also bring the notice.
INSTANTIATE_TEST_SUITE_P(
    Cases, PerformanceShapeTest,
    ::testing::Values(
        ShapeCase{
            "Square", "3", "3", 1, true, {OwnerlessBox("信息", "N*N型矩阵,方程系数唯一确定,无须最小二乘求系数..\t")}},
        ShapeCase{"TooFewRows", "2", "3", 1, true, {OwnerlessBox("信息", "N*(N+1)型矩阵,数据量不足,请重新输入..\t")}},
        ShapeCase{"HundredRowsShowData", "100", "2", 3, true, {}},
        ShapeCase{"MoreThanHundredRowsShowNotice", "101", "2", 3, false, {}},
        ShapeCase{"MoreThanHundredColumnsShowNotice", "300", "101", 102, false, {}}),
    [](const auto& p) { return std::string(p.param.name); });

struct LimitCase {
    const char* name;
    int edit;
    std::string typed;
    std::string left;  // the edit afterwards
    std::vector<Box> boxes;
    std::vector<std::string> textWhileBoxShown;
};

class ChangeLimitTest : public WindowTest, public ::testing::WithParamInterface<LimitCase> {};

// With "5017" the box comes at 501, the edit is emptied, and the remaining 7 is typed into the
// empty edit, which leaves "7".
TEST_P(ChangeLimitTest, RefusesValuesAboveTheLimitAsTheyAreTyped)
{
    const LimitCase& c = GetParam();
    std::vector<std::string> whileShown;
    // Set before RunWindow so that it sees the edit while the box is up. Reading it only
    // afterwards could not tell whether the edit was emptied before or after the message.
    host.onMessageBox = [&](const RecordedMessageBox&, HeadlessHost& h) {
        whileShown.push_back(h.Text(IDD_CALCULATOR_DIALOG, c.edit).str());
    };
    RunWindow({Focus(c.edit), Type(c.typed)});
    EXPECT_EQ(Text(c.edit), c.left);
    EXPECT_EQ(Boxes(), c.boxes);
    EXPECT_EQ(whileShown, c.textWhileBoxShown);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ChangeLimitTest,
    ::testing::Values(
        // 5 and 50 pass; 501 is refused at the third keystroke and the edit
        // is emptied (whose own change then reads 0 and passes).
        LimitCase{"ColumnsAboveLimit", IDC_COLUMN_COUNT, "501", "", {WindowBox(kColumnLimit)}, {"501"}},
        LimitCase{"ColumnsAtLimit", IDC_COLUMN_COUNT, "500", "500", {}, {}},
        LimitCase{"ColumnsGoOnAfterRefusal", IDC_COLUMN_COUNT, "5017", "7", {WindowBox(kColumnLimit)}, {"501"}},
        LimitCase{"RowsAboveLimit", IDC_ROW_COUNT, "1000001", "", {WindowBox(kRowLimit)}, {"1000001"}},
        LimitCase{"RowsAtLimit", IDC_ROW_COUNT, "1000000", "1000000", {}, {}},
        LimitCase{"NegativePasses", IDC_ROW_COUNT, "-99999999", "-99999999", {}, {}}),
    [](const auto& p) { return std::string(p.param.name); });

// Emptying the edits changes them as typing does, so the limit checks must accept blank text
// without a box.
TEST_F(WindowTest, ClearingTheCountsPassesTheLimits)
{
    RunWindow(Join({TypeCounts("900", "400"), {Click(IDC_CLEAR_DATA)}}));
    EXPECT_TRUE(Boxes().empty());
    EXPECT_EQ(Text(IDC_ROW_COUNT), "");
    EXPECT_EQ(Text(IDC_COLUMN_COUNT), "");
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif

// Out of memory in the largest test the limits admit: a clear message
// owned by the window, the command ends, the window goes on working and
// the fields keep what the user typed.
TEST(PerformanceOutOfMemoryTest, ReportsAndKeepsTheWindowWorking)
{
    // Has to come before the fork: under the address space limit set below, the sanitizer's own
    // large reservations could not be met.
    if (kAddressSanitizer) GTEST_SKIP() << "AddressSanitizer needs an unlimited address space";
    // The limit applies to a whole process, so it is set in a child and the remaining tests keep
    // their memory.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // 1 GiB of address space: the 4 GB of X cannot be had.
        const rlimit limit{1ul << 30, 1ul << 30};
        setrlimit(RLIMIT_AS, &limit);
        HeadlessHost host;
        // The transpose after the failed test proves that the window still takes commands: the row
        // "1 2" must come out as a column of two lines.
        host.Script({Focus(IDC_MATRIX_ONE), Type("1 2"), Focus(IDC_ROW_COUNT), Type("1000000"), Focus(IDC_COLUMN_COUNT),
                     Type("500"), Click(IDC_PERFORMANCE_TEST), Click(IDC_MATRIX_TRANSPOSE)});
        CCalculatorDlg dlg;
        dlg.DoModal();
        const auto& boxes = host.MessageBoxes();
        // The size is tested first, so boxes[0] is not read when no box was shown.
        const bool reported = boxes.size() == 1 && boxes[0].ownerTemplate == IDD_CALCULATOR_DIALOG &&
                              boxes[0].caption.str() == "信息提示" &&
                              boxes[0].text.str().find("内存不足") != std::string::npos;
        const bool kept = host.Text(IDD_CALCULATOR_DIALOG, IDC_MATRIX_ONE).str() == "1 2" &&
                          host.Text(IDD_CALCULATOR_DIALOG, IDC_MATRIX_TWO).str() == "请输入 m*n型 矩阵二:" &&
                          host.Text(IDD_CALCULATOR_DIALOG, IDC_ELAPSED_TIME).str().empty();
        const bool working = host.Text(IDD_CALCULATOR_DIALOG, IDC_RESULT).str() == "   1.0000\r\n   2.0000";
        // A failed EXPECT in the child would not reach the parent's test result, so the verdict
        // travels as the exit code. _exit skips the exit handlers and the flushing of stdio
        // buffers copied from the parent.
        _exit(reported && kept && working ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // The exit code means something only after a normal exit; a child killed by a signal fails
    // here.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace window_testing
