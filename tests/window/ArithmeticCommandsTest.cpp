/*
 * Runs the add, subtract, multiply and transpose commands in the calculator window and checks the
 * result text and the message boxes. The table lists for each case the two input texts, the
 * button, the expected result and the expected boxes. The two tests after it hook the host's
 * message box callback, because they check what the window shows or accepts while a box is still
 * open, and that is gone once the run has ended.
 */
#include "tests/window/CommandTestSupport.h"

namespace window_testing {
namespace {

const char* const kAddRefused = "矩阵行列数不对应相等，不满足矩阵加法要求。";
const char* const kSubtractRefused = "矩阵行列数不对应相等，不满足矩阵减法要求。";
const char* const kMultiplyRefused = "源矩阵列数不等于目标矩阵行数，不满足矩阵相成条件。";
// Multiplication is refused in a box without an owner, while add and subtract use WindowBox; the
// last test shows what this changes for the user.
const Box kMultiplyBox = OwnerlessBox(kWindowCaption, kMultiplyRefused);

class ArithmeticCommandTest : public CommandTableTest {};

TEST_P(ArithmeticCommandTest, ShowsTheResultOrRefuses)
{
    RunCase();
}

// An empty text and nullopt are different inputs. "" counts as a single zero, while an untouched
// field keeps its prompt, whose three space-separated words read as a 1 x 3 row of zeros: two such
// rows can be added but not multiplied. In MultiplyRowByColumn, 1 * 3 + 2 * 4 gives the 11.
INSTANTIATE_TEST_SUITE_P(
    Cases, ArithmeticCommandTest,
    ::testing::Values(
        CommandCase{"AddEmpty", "", "", IDC_MATRIX_ADD, "   0.0000", {}},
        CommandCase{"SubtractEmpty", "", "", IDC_MATRIX_SUBTRACT, "   0.0000", {}},
        CommandCase{"MultiplyEmpty", "", "", IDC_MATRIX_MULTIPLY, "   0.0000", {}},
        CommandCase{"TransposeEmpty", "", std::nullopt, IDC_MATRIX_TRANSPOSE, "   0.0000", {}},
        CommandCase{"AddPrompts", std::nullopt, std::nullopt, IDC_MATRIX_ADD, "   0.0000    0.0000    0.0000", {}},
        CommandCase{"MultiplyPrompts", std::nullopt, std::nullopt, IDC_MATRIX_MULTIPLY, "", {kMultiplyBox}},
        CommandCase{"AddRows", "1 2", "3 4", IDC_MATRIX_ADD, "   4.0000    6.0000", {}},
        CommandCase{"SubtractRows", "1 2", "3 4", IDC_MATRIX_SUBTRACT, "  -2.0000   -2.0000", {}},
        CommandCase{"MultiplyRowByRow", "1 2", "3 4", IDC_MATRIX_MULTIPLY, "", {kMultiplyBox}},
        CommandCase{"MultiplyRowByColumn", "1 2", "3\r\n4", IDC_MATRIX_MULTIPLY, "  11.0000", {}},
        CommandCase{"AddRowAndColumn", "1 2", "3\r\n4", IDC_MATRIX_ADD, "", {WindowBox(kAddRefused)}},
        CommandCase{"SubtractRowAndColumn", "1 2", "3\r\n4", IDC_MATRIX_SUBTRACT, "", {WindowBox(kSubtractRefused)}},
        CommandCase{"AddEmptyAndRow", "", "1 2", IDC_MATRIX_ADD, "", {WindowBox(kAddRefused)}},
        CommandCase{"Transpose",
                    "1 2\r\n3 4",
                    std::nullopt,
                    IDC_MATRIX_TRANSPOSE,
                    "   1.0000    3.0000\r\n   2.0000    4.0000",
                    {}},
        CommandCase{"MultiplyTwoByThreeByThreeByTwo",
                    "1 2 3\r\n4 5 6",
                    "1 0\r\n0 1\r\n1 1",
                    IDC_MATRIX_MULTIPLY,
                    "   4.0000    5.0000\r\n  10.0000   11.0000",
                    {}},
        CommandCase{
            "MultiplyTwoByThreeTwice", "1 2 3\r\n4 5 6", "1 2 3\r\n4 5 6", IDC_MATRIX_MULTIPLY, "", {kMultiplyBox}},
        CommandCase{"AddLargeTextLineEnds",
                    "1 2\n3 4\n",
                    "10 20\r30 40",
                    IDC_MATRIX_ADD,
                    "  11.0000   22.0000\r\n  33.0000   44.0000",
                    {}}),
    CaseName);

TEST_F(WindowTest, RefusedResultStaysWhileTheBoxIsShownAndEmptiesAfter)
{
    std::vector<std::string> shownWhileBoxOpen;
    host.onMessageBox = [&](const RecordedMessageBox&, HeadlessHost& h) {
        shownWhileBoxOpen.push_back(h.Text(IDD_CALCULATOR_DIALOG, IDC_RESULT).str());
    };
    // Only a field's first focus clears it, so the second Enter appends and turns "3 4" into "3 4
    // 9", three columns against two. The first add must succeed, since its sum 4 6 is what the
    // refused add's box still finds in the result field.
    RunWindow(Join({Enter(IDC_MATRIX_ONE, "1 2"),
                    Enter(IDC_MATRIX_TWO, "3 4"),
                    {Click(IDC_MATRIX_ADD)},
                    Enter(IDC_MATRIX_TWO, " 9"),
                    {Click(IDC_MATRIX_ADD), Click(IDC_MATRIX_MULTIPLY)}}));
    // "3 4 9" fits neither: the add's box sees the last sum, the multiply's the emptied field.
    EXPECT_EQ(shownWhileBoxOpen, (std::vector<std::string>{"   4.0000    6.0000", ""}));
    EXPECT_EQ(Text(IDC_RESULT), "");
}

TEST_F(WindowTest, OwnedBoxesDisableTheWindowAndTheOwnerlessOneLeavesItUsable)
{
    // While each box is shown, try to press "矩阵转置": only the ownerless
    // box of the multiplication lets the click through.
    std::vector<bool> clickWentThrough;
    host.onMessageBox = [&](const RecordedMessageBox& box, HeadlessHost& h) {
        if (box.text.str().find("矩阵") == std::string::npos) return;
        clickWentThrough.push_back(h.Perform(Click(IDC_MATRIX_TRANSPOSE)));
    };
    // A 1 x 2 and a 3 x 2 matrix suit neither command: the row counts differ for the add, and 2
    // columns do not meet 3 rows for the product. Both boxes therefore appear, in click order.
    RunWindow(Join({Enter(IDC_MATRIX_ONE, "1 2"),
                    Enter(IDC_MATRIX_TWO, "3 4\r\n5 6\r\n7 8"),
                    {Click(IDC_MATRIX_ADD), Click(IDC_MATRIX_MULTIPLY)}}));
    EXPECT_EQ(clickWentThrough, (std::vector<bool>{false, true}));
    // The transpose ran while the multiplication's box was open; the
    // multiplication emptied edit 1011 only when its box was dismissed.
    EXPECT_EQ(Text(IDC_RESULT), "");
}

}  // namespace
}  // namespace window_testing
