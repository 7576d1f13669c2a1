// Behaviour of the window layer itself, on the headless host.
#include "tests/window/WindowTestSupport.h"

#include "matrix/Refusals.h"
#include "platform/core/MessageBox.h"
#include "ui/RandomDataDlg.h"

namespace window_testing {
namespace {

struct IntCase {
    const char* text;
    int value;
    BOOL translated;
};

class GetDlgItemIntTest : public WindowTest, public ::testing::WithParamInterface<IntCase> {};

TEST_P(GetDlgItemIntTest, ReadsASignedDecimalInteger)
{
    const IntCase& c = GetParam();
    RunWindow({Focus(IDC_ELAPSED_TIME), Paste(c.text), Call([&](HeadlessHost& h) {
                   BOOL translated = 2;
                   EXPECT_EQ(h.TopWindow()->dialog->GetDlgItemInt(IDC_ELAPSED_TIME, &translated, TRUE), c.value);
                   EXPECT_EQ(translated, c.translated);
               }),
               Focus(IDC_ROW_COUNT)});
}

INSTANTIATE_TEST_SUITE_P(Cases, GetDlgItemIntTest,
                         ::testing::Values(IntCase{"42", 42, TRUE}, IntCase{"  -7 ", -7, TRUE}, IntCase{"+3", 3, TRUE},
                                           IntCase{"", 0, FALSE}, IntCase{"abc", 0, FALSE}, IntCase{"12abc", 0, FALSE},
                                           IntCase{"1.5", 0, FALSE}, IntCase{"-", 0, FALSE},
                                           IntCase{"2147483647", 2147483647, TRUE},
                                           IntCase{"-2147483648", -2147483647 - 1, TRUE},
                                           IntCase{"2147483648", 0, FALSE}, IntCase{"99999999999999999999", 0, FALSE},
                                           IntCase{"\xEF\xBC\x91", 0, FALSE}));

TEST_F(WindowTest, SettingOrPastingASingleLineEditRaisesOneChange)
{
    const Box limit =
        WindowBox("矩阵列数要输出于VC控件,EDIT控件不支持过大数据.\n故为求稳定,请将矩阵列数限制在100列以内!");
    RunWindow({Call([](HeadlessHost& h) { h.TopWindow()->dialog->SetDlgItemText(IDC_COLUMN_COUNT, "600"); }),
               Focus(IDC_COLUMN_COUNT), Paste("777")});
    // The programmatic text and the paste each ran the limit once.
    EXPECT_EQ(Boxes(), (std::vector<Box>{limit, limit}));
    EXPECT_EQ(Text(IDC_COLUMN_COUNT), "");
}

TEST_F(WindowTest, FocusNotifiesOnlyWhenItEntersAnEdit)
{
    // The first focus of edit 1004 clears it; focusing it again while it has
    // the focus raises nothing, so typed text is not cleared by a repeat.
    RunWindow({Focus(IDC_MATRIX_ONE), Type("9"), Focus(IDC_MATRIX_ONE), Press(Key::Tab), Press(Key::Tab)});
    EXPECT_EQ(Text(IDC_MATRIX_ONE), "9");
    EXPECT_EQ(Window().focusId, IDC_RESULT);  // 1004 -> 1005 -> 1011 in template order
    EXPECT_EQ(Text(IDC_MATRIX_TWO), "");      // its first focus came by Tab
}

// The engine's refusal goes to the host's box without an owner directly,
// not through the handler of the other ownerless boxes.
TEST_F(WindowTest, EngineRefusalsReachTheHostInOneStep)
{
    int passedThrough = 0;
    const OwnerlessMessageBoxHandler previous =
        SetOwnerlessMessageBoxHandler([&](const CString&, const CString&, unsigned) { return ++passedThrough, IDOK; });
    engine::ReportRefusal("refused", "caption");
    SetOwnerlessMessageBoxHandler(previous);
    EXPECT_EQ(passedThrough, 0);
    EXPECT_EQ(Boxes(), (std::vector<Box>{OwnerlessBox("caption", "refused")}));
}

TEST_F(WindowTest, ScriptErrorsAreReportedNotIgnored)
{
    EXPECT_THROW(RunWindow({Type("1")}), std::invalid_argument);  // the focus is on a button
    EXPECT_THROW(RunWindow({Click(IDC_MATRIX_ONE)}), std::invalid_argument);
    EXPECT_THROW(RunWindow({Menu(12345)}), std::invalid_argument);
    EXPECT_THROW(RunWindow({Select(IDC_EXTENSION, "no such item")}), std::invalid_argument);
}

}  // namespace
}  // namespace window_testing
