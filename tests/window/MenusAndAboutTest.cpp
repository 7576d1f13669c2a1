// The about box, the import command, the extension list and the menu items
// and buttons that do nothing.
#include "tests/window/WindowTestSupport.h"

namespace window_testing {
namespace {

// Drives the calculator window through scripted user actions and checks that commands without a
// real effect leave the three text fields alone. FillFields supplies the opening actions, a test
// appends its own and hands the whole script to RunWindow, and the outcome is read from the host
// once the window has ended. Checks that need a dialog still open are placed in the script as Call
// steps. kTexts links the typing to the later comparison, so its order must stay matrix one,
// matrix two, result.
const char* const kTexts[] = {"1 2", "3 4", "5"};

// Types into the three fields so that "changes nothing" can be checked.
std::vector<Action> FillFields()
{
    return {Focus(IDC_MATRIX_ONE), Paste(kTexts[0]),  Focus(IDC_MATRIX_TWO),
            Paste(kTexts[1]),      Focus(IDC_RESULT), Paste(kTexts[2])};
}

class FieldsTest : public WindowTest {
protected:
    void ExpectFieldsUnchanged()
    {
        EXPECT_EQ(Text(IDC_MATRIX_ONE), kTexts[0]);
        EXPECT_EQ(Text(IDC_MATRIX_TWO), kTexts[1]);
        // Focusing the result edit does not clear its prompt as it does for the matrix edits, so
        // the pasted "5" lands behind it and the edit reads "显示运算结果区域.5".
        EXPECT_EQ(Text(IDC_RESULT), std::string("显示运算结果区域.") + kTexts[2]);
    }
};

// The first action of the pair opens the box, the second closes it.
class AboutBoxTest : public FieldsTest, public ::testing::WithParamInterface<std::pair<Action, Action>> {};

TEST_P(AboutBoxTest, OpensModallyAndClosesBackToTheWindow)
{
    std::vector<Action> script = FillFields();
    script.push_back(GetParam().first);
    // This has to run inside the script: when RunWindow returns the box has already ended, and its
    // focus and the disabled window behind it can no longer be observed.
    script.push_back(Call([](HeadlessHost& h) {
        const WindowState& about = *h.TopWindow();
        EXPECT_EQ(about.dialogTemplate->id, IDD_ABOUTBOX);
        EXPECT_EQ(about.Find(-1)->control->kind, ControlKind::Icon);
        EXPECT_EQ(about.focusId, IDOK);
        EXPECT_FALSE(h.Window(IDD_CALCULATOR_DIALOG)->enabled);
    }));
    script.push_back(GetParam().second);
    script.push_back(Call([](HeadlessHost& h) {
        EXPECT_EQ(h.TopWindow()->dialogTemplate->id, IDD_CALCULATOR_DIALOG);
        EXPECT_TRUE(h.TopWindow()->enabled);
    }));
    RunWindow(std::move(script));
    EXPECT_TRUE(host.Window(IDD_ABOUTBOX)->ended);
    EXPECT_TRUE(Boxes().empty());
    ExpectFieldsUnchanged();
}

INSTANTIATE_TEST_SUITE_P(Ways, AboutBoxTest,
                         ::testing::Values(std::make_pair(Menu(ID_HELP_ABOUT), Click(IDOK)),
                                           std::make_pair(Menu(ID_HELP_ABOUT), Press(Key::Escape)),
                                           std::make_pair(SysCommand(IDM_ABOUTBOX), Press(Key::Enter)),
                                           std::make_pair(SysCommand(IDM_ABOUTBOX), SysCommand(SC_CLOSE))));

TEST_F(FieldsTest, ImportReportsFailureForChosenFilesAndReadsNothing)
{
    std::vector<Action> script = FillFields();
    script.push_back(Menu(ID_FILE_IMPORT));
    script.push_back(ChooseFiles({"/nonexistent/a.txt", "/nonexistent/b.txt"}));
    script.push_back(Menu(ID_FILE_IMPORT));
    script.push_back(CancelFiles());
    RunWindow(std::move(script));
    // Two files are chosen but one box is expected, so the failure is reported per import and not
    // per file; the cancelled second import adds none.
    EXPECT_EQ(Boxes(), std::vector<Box>{WindowBox("加载文件失败..\t\t\n")});
    // Stops here on a wrong count, because entries 0 and 1 are indexed below.
    ASSERT_EQ(host.FileDialogs().size(), 2u);
    const FileDialogRequest& request = host.FileDialogs()[0].request;
    EXPECT_EQ(request.openFile, TRUE);
    EXPECT_EQ(request.defaultExtension.str(), "*.*");
    EXPECT_EQ(request.fileName.str(), "");
    EXPECT_EQ(request.flags, OFN_ALLOWMULTISELECT);
    EXPECT_EQ(request.filter.str(), "*.txt");
    EXPECT_EQ(request.parent, nullptr);
    EXPECT_EQ(host.FileDialogs()[1].code, IDCANCEL);
    ExpectFieldsUnchanged();
}

TEST_F(FieldsTest, EveryExtensionReportsTheMissingModuleAndStaysSelected)
{
    std::vector<Action> script = FillFields();
    script.push_back(Select(IDC_EXTENSION, "矩阵LU分解"));
    script.push_back(Select(IDC_EXTENSION, "复数矩阵加法"));
    RunWindow(std::move(script));
    const Box missing = WindowBox("没有找到指定的扩展模块dll,无法进行计算.");
    EXPECT_EQ(Boxes(), (std::vector<Box>{missing, missing}));
    const ControlState* combo = Window().Find(IDC_EXTENSION);
    EXPECT_EQ(combo->text.str(), "复数矩阵加法");
    // The text shown and the selected index are separate state, so both must point to the last
    // choice.
    EXPECT_EQ(combo->items[static_cast<std::size_t>(combo->selected)].str(), "复数矩阵加法");
    ExpectFieldsUnchanged();
}

TEST_F(FieldsTest, PlaceholdersChangeNothing)
{
    std::vector<Action> script = FillFields();
    for (int id : {ID_FILE_EXPORT, ID_FILE_SAVE, ID_EDIT_COPY, ID_EDIT_PASTE, ID_EDIT_CUT}) script.push_back(Menu(id));
    script.push_back(Click(IDC_CHECK_RESULT));
    script.push_back(Click(IDC_EXPORT_RESULT));
    script.push_back(Call([](HeadlessHost& h) { EXPECT_FALSE(h.TopWindow()->ended); }));
    RunWindow(std::move(script));
    EXPECT_TRUE(Boxes().empty());
    ExpectFieldsUnchanged();
}

TEST_F(FieldsTest, ExitEndsWithOkLikeEscapeEndsWithCancel)
{
    std::vector<Action> script = FillFields();
    script.push_back(Menu(ID_FILE_EXIT));
    // IDOK proves that the menu item ended the window, since a closing Esc would give IDCANCEL.
    EXPECT_EQ(RunWindow(std::move(script)), IDOK);
    EXPECT_TRUE(Boxes().empty());
}

}  // namespace
}  // namespace window_testing
