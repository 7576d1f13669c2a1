// Every row of the dialogs' message maps, by what it does: each message or
// command is sent to a running window on the headless host, and what the
// user would see afterwards is compared with what that row's handler does.
#include "res/Resources.h"
#include "tests/window/WindowTestSupport.h"
#include "ui/CalculatorApp.h"

#include <functional>

namespace window_testing {
namespace {

// Checks the command and message bindings of the calculator dialog from a table, one row per
// binding. Run types two fixed 2x2 matrices, plays the row's actions and returns the dialog's end
// code; the row's check then compares fields, boxes, opened dialogs or that code. The checks are
// built by small factories such as ResultIs and NothingChanges, or written in place where a row
// needs more. A last test outside the table covers how the about box ends.
const char* const kPromptOne = "请输入 m*n型 矩阵一:";

// The check runs after the window has ended, so anything visible only while it runs must be tested
// by a Call among the actions.
struct Binding {
    const char* name;
    std::vector<Action> actions;
    std::function<void(const WindowTest&, int endCode)> check;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the row's name; without
// it a failure would show the raw bytes of the struct.
void PrintTo(const Binding& b, std::ostream* os)
{
    *os << b.name;
}

// The target is looked up when the action runs, not when the script is built, so a message sent
// after a box has opened goes to that box. The values are captured by copy because the lambda runs
// after this function has returned.
Action Send(UINT message, WPARAM wParam = 0)
{
    return Call([=](HeadlessHost& h) { h.TopWindow()->dialog->SendMessage(message, wParam); });
}

// The high word is zero, the notification code that menu items and plain button clicks carry.
Action Command(int id)
{
    return Send(WM_COMMAND, MAKEWPARAM(static_cast<unsigned>(id), 0));
}

// The checks are free lambdas and not members of the fixture, so they reach only its public names;
// the using declarations and Host exist for them.
class MessageMapTest : public WindowTest, public ::testing::WithParamInterface<Binding> {
public:
    // Both matrices typed, then the row's actions; a window still running
    // afterwards is ended with Esc.
    int Run()
    {
        // The result edit is not touched here, which is why NothingChanges can expect its prompt
        // to be still there.
        std::vector<Action> all = Join({Enter(IDC_MATRIX_ONE, "1 2\r\n3 4"), Enter(IDC_MATRIX_TWO, "5 6\r\n7 8")});
        for (const Action& a : GetParam().actions) all.push_back(a);
        return RunWindow(std::move(all));
    }

    using WindowTest::Boxes;
    using WindowTest::Text;
    using WindowTest::Window;
    const HeadlessHost& Host() const { return host; }
};

TEST_P(MessageMapTest, DoesWhatItsRowBindsItTo)
{
    const int endCode = Run();
    GetParam().check(*this, endCode);
}

// Captures the text by copy, as the returned check outlives the argument. The downcast holds
// because the checks are called from MessageMapTest's own test body, which passes itself.
auto ResultIs(const std::string& expected)
{
    return [expected](const WindowTest& t, int) {
        const auto& test = static_cast<const MessageMapTest&>(t);
        EXPECT_EQ(test.Text(IDC_RESULT), expected);
        EXPECT_TRUE(test.Boxes().empty());
    };
}

// Comparing the whole list also fails on a second box, not just on a wrong text.
auto OneBox(const std::string& text)
{
    return [text](const WindowTest& t, int) {
        const auto& test = static_cast<const MessageMapTest&>(t);
        EXPECT_EQ(test.Boxes(), (std::vector<Box>{WindowBox(text)}));
    };
}

// The host still finds a dialog after it has closed, so this works although the whole script is
// over.
auto Opened(int dialogId)
{
    return [dialogId](const WindowTest& t, int) {
        const auto& test = static_cast<const MessageMapTest&>(t);
        EXPECT_NE(test.Host().Window(dialogId), nullptr);
    };
}

// For IDCANCEL the code alone proves little, as the Esc that ends a leftover window gives the same
// one. Rows expecting it therefore add a Call that fails if the window is still running after the
// command.
auto EndedWith(int code)
{
    return [code](const WindowTest&, int endCode) { EXPECT_EQ(endCode, code); };
}

// Changes nothing the user sees: the fields keep what was typed, no box.
auto NothingChanges()
{
    return [](const WindowTest& t, int endCode) {
        const auto& test = static_cast<const MessageMapTest&>(t);
        EXPECT_EQ(test.Text(IDC_MATRIX_ONE), "1 2\r\n3 4");
        EXPECT_EQ(test.Text(IDC_MATRIX_TWO), "5 6\r\n7 8");
        EXPECT_EQ(test.Text(IDC_RESULT), "显示运算结果区域.");
        EXPECT_TRUE(test.Boxes().empty());
        EXPECT_EQ(endCode, IDCANCEL);  // ended by the Esc after the script, not by the command
    };
}

// The expected numbers come from 1 2 / 3 4 and 5 6 / 7 8: the product's first entry is 1*5 + 2*7 =
// 19, and the determinant is 1*4 - 2*3 = -2. Row names become test names, so they must be unique
// and hold only letters and digits.
const Binding kCalculatorRows[] = {
    {"SystemAboutEntry", {SysCommand(16)}, Opened(IDD_ABOUTBOX)},
    {"PaintWhileMinimised",
     {SysCommand(SC_MINIMIZE), Paint()},
     [](const WindowTest& t, int) {
         const auto& paints = static_cast<const MessageMapTest&>(t).Window().paints;
         ASSERT_FALSE(paints.empty());
         EXPECT_TRUE(std::any_of(paints.begin(), paints.end(),
                                 [](const PaintRecord& p) { return p.what == PaintRecord::What::DrawIcon; }));
     }},
    {"QueryDragIcon",
     {Call([](HeadlessHost& h) {
         // The reply to the message is the icon handle itself, so it is compared with the resource
         // and not with anything drawn.
         EXPECT_EQ(reinterpret_cast<HICON>(h.TopWindow()->dialog->SendMessage(WM_QUERYDRAGICON)),
                   FindIconResource(IDR_MAINFRAME));
     })},
     NothingChanges()},
    {"CloseMessage",
     {Send(WM_CLOSE), Call([](HeadlessHost&) { ADD_FAILURE() << "still running"; })},
     EndedWith(IDCANCEL)},
    {"Add", {Click(IDC_MATRIX_ADD)}, ResultIs("   6.0000    8.0000\r\n  10.0000   12.0000")},
    {"Subtract", {Click(IDC_MATRIX_SUBTRACT)}, ResultIs("  -4.0000   -4.0000\r\n  -4.0000   -4.0000")},
    {"Multiply", {Click(IDC_MATRIX_MULTIPLY)}, ResultIs("  19.0000   22.0000\r\n  43.0000   50.0000")},
    {"Transpose", {Click(IDC_MATRIX_TRANSPOSE)}, ResultIs("   1.0000    3.0000\r\n   2.0000    4.0000")},
    {"Inverse", {Click(IDC_MATRIX_INVERSE)}, ResultIs("逆矩阵为:\r\n  -2.0000   1.0000\r\n   1.5000  -0.5000\r\n")},
    {"Determinant", {Click(IDC_MATRIX_DETERMINANT)}, ResultIs("-2.000000")},
    {"Triangularize", {Click(IDC_MATRIX_TRIANGULARIZE)}, ResultIs("   1.0000    2.0000\r\n   0.0000   -2.0000")},
    {"DecomposeLU",
     {Click(IDC_MATRIX_LU)},
     ResultIs("分解后的L矩阵为:\r\n   1.0000    0.0000\r\n   3.0000    1.0000\r\n\r\n分解后的U矩阵为:\r\n   1.0000    "
              "2.0000\r\n   0.0000   -2.0000")},
    {"LeastSquares",
     {Click(IDC_LEAST_SQUARES)},
     [](const WindowTest& t, int) {
         const auto& test = static_cast<const MessageMapTest&>(t);
         EXPECT_EQ(test.Text(IDC_RESULT), "方程系数为:\r\n   0.0000\r\n");
         // Must be an ASSERT, since the next line reads the first box.
         ASSERT_EQ(test.Boxes().size(), 1u);
         EXPECT_EQ(test.Boxes()[0].caption, "信息");
     }},
    {"Clear",
     {Click(IDC_CLEAR_DATA)},
     [](const WindowTest& t, int) {
         const auto& test = static_cast<const MessageMapTest&>(t);
         // The result edit must end up empty too; its prompt does not come back.
         for (int id : {IDC_MATRIX_ONE, IDC_MATRIX_TWO, IDC_RESULT}) EXPECT_EQ(test.Text(id), "") << id;
     }},
    {"PerformanceTest",
     {Focus(IDC_ROW_COUNT), Type("3"), Focus(IDC_COLUMN_COUNT), Type("1"), Click(IDC_PERFORMANCE_TEST)},
     [](const WindowTest& t, int) {
         const auto& test = static_cast<const MessageMapTest&>(t);
         EXPECT_NE(test.Text(IDC_ELAPSED_TIME), "");
         // The numbers are random, but 3 rows of 1 column put one number on each line, so the new
         // text can never equal the typed 2x2 matrix.
         EXPECT_NE(test.Text(IDC_MATRIX_ONE), "1 2\r\n3 4");
     }},
    {"CheckResultButton", {Click(IDC_CHECK_RESULT)}, NothingChanges()},
    {"FirstFocusOfMatrixOne",
     {},
     [](const WindowTest& t, int) {
         // Entering the matrix focused edit 1004 first: its prompt was cleared.
         EXPECT_NE(static_cast<const MessageMapTest&>(t).Text(IDC_MATRIX_ONE).find("1 2"), std::string::npos);
         EXPECT_EQ(static_cast<const MessageMapTest&>(t).Text(IDC_MATRIX_ONE).find(kPromptOne), std::string::npos);
     }},
    {"RowCountChange", {Focus(IDC_ROW_COUNT), Type("1000001")}, OneBox("为了测试稳定性,请将行数据设置为小于100W.")},
    {"ColumnCountChange",
     {Focus(IDC_COLUMN_COUNT), Type("501")},
     OneBox("矩阵列数要输出于VC控件,EDIT控件不支持过大数据.\n故为求稳定,请将矩阵列数限制在100列以内!")},
    {"ExtensionChosen", {Select(IDC_EXTENSION, "矩阵LU分解")}, OneBox("没有找到指定的扩展模块dll,无法进行计算.")},
    {"ImportMenu", {Menu(ID_FILE_IMPORT), ChooseFiles({"/nonexistent/a.txt"})}, OneBox("加载文件失败..\t\t\n")},
    {"ExportMenu", {Menu(ID_FILE_EXPORT)}, NothingChanges()},
    {"SaveMenu", {Menu(ID_FILE_SAVE)}, NothingChanges()},
    {"CopyMenu", {Menu(ID_EDIT_COPY)}, NothingChanges()},
    {"PasteMenu", {Menu(ID_EDIT_PASTE)}, NothingChanges()},
    {"CutMenu", {Menu(ID_EDIT_CUT)}, NothingChanges()},
    {"ExitMenu", {Menu(ID_FILE_EXIT)}, EndedWith(IDOK)},
    {"ExtendedFeaturesMenu", {Menu(ID_EXTENDED_FEATURES)}, Opened(IDD_RANDOM_DATA)},
    {"AboutMenu", {Menu(ID_HELP_ABOUT)}, Opened(IDD_ABOUTBOX)},
    // The window's own OnOK does nothing; the platform's Cancel ends it.
    {"OkCommand", {Command(IDOK)}, NothingChanges()},
    {"CancelCommand",
     {Command(IDCANCEL), Call([](HeadlessHost&) { ADD_FAILURE() << "still running"; })},
     EndedWith(IDCANCEL)},
};

INSTANTIATE_TEST_SUITE_P(CalculatorWindow, MessageMapTest, ::testing::ValuesIn(kCalculatorRows),
                         [](const auto& p) { return std::string(p.param.name); });

// Both ids run against the same host. The second round passes only if the lookup returns the
// newest about box, because the one from the first round ended with IDOK.
TEST_F(WindowTest, AboutBoxEndsWithOkAndCancel)
{
    for (int id : {IDOK, IDCANCEL}) {
        RunWindow({Menu(ID_HELP_ABOUT), Command(id),
                   Call([](HeadlessHost& h) { EXPECT_EQ(h.TopWindow()->dialogTemplate->id, IDD_CALCULATOR_DIALOG); })});
        ASSERT_NE(host.Window(IDD_ABOUTBOX), nullptr);
        EXPECT_EQ(host.Window(IDD_ABOUTBOX)->endCode, id);
    }
}

}  // namespace
}  // namespace window_testing
