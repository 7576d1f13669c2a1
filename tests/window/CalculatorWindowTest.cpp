// Start-up state, first focus, the clear command, ending, the system menu,
// painting while minimised.
#include "platform/core/WinApp.h"
#include "res/Resources.h"
#include "tests/window/WindowTestSupport.h"
#include "ui/AboutInfoDlg.h"
#include "ui/CalculatorApp.h"
#include "ui/RandomDataDlg.h"

#include <tuple>

namespace window_testing {
namespace {

// The two spaces in each matrix prompt matter: they split it into three fields, so a command that
// reads an untouched prompt sees a 1 x 3 row.
const char* const kPromptOne = "请输入 m*n型 矩阵一:";
const char* const kPromptTwo = "请输入 m*n型 矩阵二:";
const char* const kPromptResult = "显示运算结果区域.";

TEST_F(WindowTest, StartsWithPromptsAndFocusOnTheAddButton)
{
    // Focus and texts are read while the window is open and before any other action could change
    // them; the menu, icons and system menu are read afterwards from the state the host keeps.
    RunWindow({Call([&](HeadlessHost& h) {
        const WindowState& w = *h.TopWindow();
        EXPECT_EQ(w.focusId, IDC_MATRIX_ADD);
        EXPECT_EQ(h.Text(IDD_CALCULATOR_DIALOG, IDC_MATRIX_ONE).str(), kPromptOne);
        EXPECT_EQ(h.Text(IDD_CALCULATOR_DIALOG, IDC_MATRIX_TWO).str(), kPromptTwo);
        EXPECT_EQ(h.Text(IDD_CALCULATOR_DIALOG, IDC_RESULT).str(), kPromptResult);
        for (int id : {IDC_ROW_COUNT, IDC_COLUMN_COUNT, IDC_ELAPSED_TIME})
            EXPECT_EQ(h.Text(IDD_CALCULATOR_DIALOG, id).str(), "");
    })});
    const WindowState& w = Window();
    EXPECT_EQ(w.menuBar, FindMenuTemplate(IDR_MAIN_MENU));
    EXPECT_EQ(w.bigIcon, FindIconResource(IDR_MAINFRAME));
    EXPECT_EQ(w.smallIcon, FindIconResource(IDR_MAINFRAME));
    // The about item and its separator are looked up from the end, so the number of entries before
    // them does not matter. The size check must stop the test, as size() - 2 would wrap on a
    // shorter menu.
    ASSERT_GE(w.systemMenu.size(), 2u);
    const SystemMenuItem& separator = w.systemMenu[w.systemMenu.size() - 2];
    const SystemMenuItem& about = w.systemMenu.back();
    EXPECT_EQ(separator.flags, MF_SEPARATOR);
    EXPECT_EQ(about.flags, MF_STRING);
    EXPECT_EQ(about.id, 16u);
    EXPECT_EQ(about.text.str(), "关于 Veltrane(&A)...");
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(WindowTest, ExtensionListIsSortedWithNothingSelected)
{
    RunWindow({});
    const ControlState* combo = Window().Find(IDC_EXTENSION);
    // An assertion that stops the test, because the pointer is dereferenced right after it.
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->selected, -1);
    std::vector<std::string> items;
    for (const CString& item : combo->items) items.push_back(item.str());
    // Pinyin within the Chinese characters (cheng, jia, jian, qiu), Latin letters first.
    EXPECT_EQ(items, (std::vector<std::string>{"复数矩阵乘法", "复数矩阵加法", "复数矩阵减法", "复数矩阵求逆",
                                               "矩阵GAUSS消元", "矩阵LU分解", "矩阵分解为上三角"}));
}

TEST_F(WindowTest, StartUpAppliesTheSkinAndEndsTheApplication)
{
    // The script has to be in place before InitInstance, which runs the window itself and returns
    // once Escape has ended it. By MFC's convention, FALSE from InitInstance means that no message
    // loop follows.
    host.Script({Press(Key::Escape)});
    EXPECT_EQ(theApp.InitInstance(), FALSE);
    ASSERT_EQ(host.AppliedSkins().size(), 1u);
    EXPECT_EQ(host.AppliedSkins()[0].str(), "XPCorona.ssk");
    EXPECT_EQ(Window().endCode, IDCANCEL);
    EXPECT_EQ(theApp.m_pMainWnd, nullptr);
}

TEST_F(WindowTest, FirstFocusClearsEachFieldOnce)
{
    // The first Call runs between the focus and the typing, so it sees field one emptied and field
    // two still holding its prompt. The later focus changes come back to both fields, and the
    // typed texts must survive them.
    RunWindow(Join({{Focus(IDC_MATRIX_ONE), Call([](HeadlessHost& h) {
                         EXPECT_EQ(h.Text(IDD_CALCULATOR_DIALOG, IDC_MATRIX_ONE).str(), "");
                         EXPECT_EQ(h.Text(IDD_CALCULATOR_DIALOG, IDC_MATRIX_TWO).str(), kPromptTwo);
                     })},
                    {Type("1 2"), Focus(IDC_MATRIX_TWO), Type("3"), Focus(IDC_MATRIX_ONE), Focus(IDC_MATRIX_TWO)}}));
    EXPECT_EQ(Text(IDC_MATRIX_ONE), "1 2");
    EXPECT_EQ(Text(IDC_MATRIX_TWO), "3");
}

TEST_F(WindowTest, CommandBeforeAnyFocusReadsThePrompts)
{
    RunWindow({Click(IDC_MATRIX_ADD)});
    // None of the prompt's three words starts with a number, so each reads as 0 and the sum is a
    // row of three zeros.
    EXPECT_EQ(Text(IDC_RESULT), "   0.0000    0.0000    0.0000");
    EXPECT_EQ(Text(IDC_MATRIX_ONE), kPromptOne);
}

TEST_F(WindowTest, FirstFocusClearsWhatThePerformanceTestWrote)
{
    // The Call proves that the performance test had replaced the prompt. Without it, the empty
    // field at the end would not show that the first focus also clears generated data.
    RunWindow(
        {Focus(IDC_ROW_COUNT), Type("2"), Focus(IDC_COLUMN_COUNT), Type("1"), Click(IDC_PERFORMANCE_TEST),
         Call([](HeadlessHost& h) { EXPECT_NE(h.Text(IDD_CALCULATOR_DIALOG, IDC_MATRIX_ONE).str(), kPromptOne); }),
         Focus(IDC_MATRIX_ONE)});
    EXPECT_EQ(Text(IDC_MATRIX_ONE), "");
    EXPECT_NE(Text(IDC_MATRIX_TWO), kPromptTwo);  // never focused: keeps the data
}

TEST_F(WindowTest, ClearEmptiesSixFieldsAndKeepsTheFirstFocusPending)
{
    // Field one gets its first focus through Enter before the clear, field two only after it, so
    // both states are covered. The transpose fills the result field first, which gives the clear
    // something to empty there. Afterwards 5 + 6 makes the 11.
    RunWindow(Join({Enter(IDC_MATRIX_ONE, "1 2"),
                    {Focus(IDC_ROW_COUNT), Type("7"), Focus(IDC_COLUMN_COUNT), Type("8"), Click(IDC_MATRIX_TRANSPOSE),
                     Click(IDC_CLEAR_DATA), Call([](HeadlessHost& h) {
                         for (int id : {IDC_MATRIX_ONE, IDC_MATRIX_TWO, IDC_RESULT, IDC_ROW_COUNT, IDC_COLUMN_COUNT,
                                        IDC_ELAPSED_TIME})
                             EXPECT_EQ(h.Text(IDD_CALCULATOR_DIALOG, id).str(), "") << id;
                     }),
                     Focus(IDC_MATRIX_ONE), Type("5"), Focus(IDC_MATRIX_TWO), Type("6"), Click(IDC_MATRIX_ADD)}}));
    // The first focus of edit 1005 came after the clear and still emptied it
    // (it was empty already); edit 1004 had been focused before and kept "5".
    EXPECT_EQ(Text(IDC_MATRIX_ONE), "5");
    EXPECT_EQ(Text(IDC_MATRIX_TWO), "6");
    EXPECT_EQ(Text(IDC_RESULT), "  11.0000");
}

TEST_F(WindowTest, EnterDoesNothingInASingleLineEditAndBreaksALineInAMultiLineOne)
{
    // Enter is pressed once in each kind of edit, and the Call then finds the window still open.
    // The final Escape ends it, so the code is IDCANCEL; a default button set off by Enter would
    // have ended the run earlier.
    const int code = RunWindow({Focus(IDC_ROW_COUNT), Type("3"), Press(Key::Enter), Focus(IDC_MATRIX_ONE), Type("1"),
                                Press(Key::Enter), Type("2"),
                                Call([](HeadlessHost& h) { EXPECT_FALSE(h.TopWindow()->ended); }), Press(Key::Escape)});
    EXPECT_EQ(code, IDCANCEL);
    EXPECT_EQ(Text(IDC_ROW_COUNT), "3");
    EXPECT_EQ(Text(IDC_MATRIX_ONE), "1\r\n2");
    EXPECT_TRUE(Boxes().empty());
}

class WindowEndingTest : public WindowTest,
                         public ::testing::WithParamInterface<std::tuple<const char*, Action, int>> {};

TEST_P(WindowEndingTest, EndsWithItsCode)
{
    // The Call comes after the ending action, so it is reached, and fails the test, only if the
    // window is still open.
    const int code =
        RunWindow({std::get<1>(GetParam()), Call([](HeadlessHost&) { ADD_FAILURE() << "the window did not end"; })});
    EXPECT_EQ(code, std::get<2>(GetParam()));
    EXPECT_TRUE(Boxes().empty());
}

// The first element of each tuple becomes part of the test's name, so it may hold only letters,
// digits and underscores. The exit menu ends with IDOK, the other two ways with IDCANCEL.
INSTANTIATE_TEST_SUITE_P(Ways, WindowEndingTest,
                         ::testing::Values(std::make_tuple("Escape", Press(Key::Escape), IDCANCEL),
                                           std::make_tuple("CloseBox", SysCommand(SC_CLOSE), IDCANCEL),
                                           std::make_tuple("ExitMenu", Menu(ID_FILE_EXIT), IDOK)),
                         [](const auto& p) { return std::string(std::get<0>(p.param)); });

TEST_F(WindowTest, CloseMessageGetsTheDefaultHandling)
{
    // The message goes straight to the dialog here, not through the system menu as in the CloseBox
    // case above.
    const int code = RunWindow({Call([](HeadlessHost& h) { h.TopWindow()->dialog->SendMessage(WM_CLOSE); })});
    EXPECT_EQ(code, IDCANCEL);
}

TEST_F(WindowTest, SystemCommandsSixteenToThirtyOneOpenTheAboutBox)
{
    // Windows uses the four low bits of a system command id itself. With them masked off, 16, 17
    // and 31 all become 16, the id of the about item, while 32 stays 32 and falls outside the
    // range.
    for (UINT id : {16u, 17u, 31u}) {
        host.ClearMessageBoxes();
        RunWindow({SysCommand(id),
                   Call([](HeadlessHost& h) { EXPECT_EQ(h.TopWindow()->dialogTemplate->id, IDD_ABOUTBOX); }),
                   Click(IDOK),
                   Call([](HeadlessHost& h) { EXPECT_EQ(h.TopWindow()->dialogTemplate->id, IDD_CALCULATOR_DIALOG); })});
        // The host still finds the about box after it has closed, which lets its end code be
        // checked.
        ASSERT_NE(host.Window(IDD_ABOUTBOX), nullptr) << id;
        EXPECT_EQ(host.Window(IDD_ABOUTBOX)->endCode, IDOK);
    }
    RunWindow({SysCommand(32), SysCommand(SC_MOVE)});
    EXPECT_EQ(Window().iconic, false);
}

TEST_F(WindowTest, MinimisedWindowDrawsItsIconCentred)
{
    // The window is painted once at normal size and once minimised, so that both paths leave their
    // records in one list.
    RunWindow({Paint(), SysCommand(SC_MINIMIZE), Paint(), Call([](HeadlessHost& h) {
                   const LRESULT dragIcon = h.TopWindow()->dialog->SendMessage(WM_QUERYDRAGICON);
                   EXPECT_EQ(reinterpret_cast<HICON>(dragIcon), FindIconResource(IDR_MAINFRAME));
               })});
    const std::vector<PaintRecord>& paints = Window().paints;
    // First paint (not minimised): the default, no icon. Second: erase, icon.
    ASSERT_EQ(paints.size(), 6u);
    // The normal paint left the records 0 and 1, so the minimised one starts at index 2.
    EXPECT_EQ(paints[2].what, PaintRecord::What::Begin);
    EXPECT_EQ(paints[3].what, PaintRecord::What::EraseIconBackground);
    EXPECT_EQ(paints[4].what, PaintRecord::What::DrawIcon);
    // Client 711 x 461 pixels, icon 32 x 32.
    EXPECT_EQ(paints[4].x, (711 - 32 + 1) / 2);
    // The + 1 rounds the half up: 430 / 2 is 215, where 429 / 2 would give 214. In the same way x
    // is 340, not 339.
    EXPECT_EQ(paints[4].y, (461 - 32 + 1) / 2);
    EXPECT_EQ(paints[4].icon, FindIconResource(IDR_MAINFRAME));
    EXPECT_TRUE(Window().iconic);
}

TEST_F(WindowTest, HelpKeyReachesTheApplicationAndChangesNothing)
{
    RunWindow(Join({Enter(IDC_MATRIX_ONE, "1"), {Press(Key::F1)}}));
    EXPECT_TRUE(Boxes().empty());
    EXPECT_EQ(Text(IDC_MATRIX_ONE), "1");
}

}  // namespace
}  // namespace window_testing
