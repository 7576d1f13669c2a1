// Cancel of a command's long work, at every moment: as each step begins
// (so before it and after the one before), while a step runs, and once the
// work has ended but before the command has shown anything. Every field
// stays as it was, no box appears after the cancel, no result is
// published, and no step after the cancel begins.
#include "tests/window/WindowTestSupport.h"
#include "ui/ResultMatrices.h"

#include <atomic>
#include <chrono>
#include <map>
#include <optional>
#include <thread>

namespace window_testing {
namespace {

struct CommandUnderCancel {
    const char* name;
    int button;
    std::string one, two;  // the typed matrices
    std::string m, n;      // the performance test's counts
};

// Small operands for the moments of the steps; the inverse and the fit of
// singular or square problems would show the engine's boxes from within
// their work.
const CommandUnderCancel kCommands[] = {
    {"Add", IDC_MATRIX_ADD, "1 2\n3 4", "5 6\n7 8", "", ""},
    {"Subtract", IDC_MATRIX_SUBTRACT, "1 2\n3 4", "5 6\n7 8", "", ""},
    {"Multiply", IDC_MATRIX_MULTIPLY, "1 2\n3 4", "5 6\n7 8", "", ""},
    {"MultiplyRefused", IDC_MATRIX_MULTIPLY, "1 2", "3 4", "", ""},
    {"Transpose", IDC_MATRIX_TRANSPOSE, "1 2\n3 4", "", "", ""},
    {"Inverse", IDC_MATRIX_INVERSE, "4 7\n2 6", "", "", ""},
    {"SingularInverse", IDC_MATRIX_INVERSE, "1 2\n2 4", "", "", ""},
    {"Determinant", IDC_MATRIX_DETERMINANT, "2 1\n4 3", "", "", ""},
    {"Triangularize", IDC_MATRIX_TRIANGULARIZE, "2 1\n4 3", "", "", ""},
    {"DecomposeLU", IDC_MATRIX_LU, "4 3\n6 3", "", "", ""},
    {"LeastSquares", IDC_LEAST_SQUARES, "1\n2\n3\n4", "3\n5\n7\n9", "", ""},
    {"SquareLeastSquares", IDC_LEAST_SQUARES, "1 2\n3 4", "1\n2", "", ""},
    {"PerformanceTest", IDC_PERFORMANCE_TEST, "", "", "5", "2"},
    {"SquarePerformanceTest", IDC_PERFORMANCE_TEST, "", "", "3", "3"},
};

const int kFields[] = {IDC_MATRIX_ONE, IDC_MATRIX_TWO, IDC_RESULT, IDC_ROW_COUNT, IDC_COLUMN_COUNT, IDC_ELAPSED_TIME};

class CancelCommandsTest : public WindowTest, public ::testing::WithParamInterface<CommandUnderCancel> {
protected:
    struct Outcome {
        std::map<int, std::string> before, after;
        std::vector<Box> boxes;               // those shown by the click
        std::vector<std::size_t> stepsAtBox;  // how many steps had begun at each
        std::vector<std::optional<WorkStep>> steps;
        int published = 0;
    };

    // Types the operands, clicks the command; decide, told of each step as
    // it begins (no step: the work has ended), may cancel the work.
    Outcome Run(const std::function<void(std::optional<WorkStep>, HeadlessHost&)>& decide)
    {
        const CommandUnderCancel& c = GetParam();
        Outcome out;
        std::vector<Action> script;
        if (!c.one.empty()) script = Enter(IDC_MATRIX_ONE, c.one);
        if (!c.two.empty())
            for (Action& a : Enter(IDC_MATRIX_TWO, c.two)) script.push_back(std::move(a));
        if (!c.m.empty())
            for (Action a : {Focus(IDC_ROW_COUNT), Type(c.m), Focus(IDC_COLUMN_COUNT), Type(c.n)})
                script.push_back(std::move(a));
        std::size_t boxesBefore = 0;
        script.push_back(Call([&](HeadlessHost& h) {
            for (const int id : kFields) out.before[id] = h.Text(IDD_CALCULATOR_DIALOG, id).str();
            boxesBefore = h.MessageBoxes().size();
            h.onMessageBox = [&](const RecordedMessageBox&, HeadlessHost&) {
                out.stepsAtBox.push_back(out.steps.size());
            };
            h.onWorkStep = [&](std::optional<WorkStep> step) {
                out.steps.push_back(step);
                decide(step, h);
            };
        }));
        script.push_back(Click(c.button));
        script.push_back(Call([&](HeadlessHost& h) {
            h.onWorkStep = nullptr;
            h.onMessageBox = nullptr;
            for (const int id : kFields) out.after[id] = h.Text(IDD_CALCULATOR_DIALOG, id).str();
        }));
        const ResultListener previous = SetResultListener([&](ResultRole, CRealMatrix&&) { ++out.published; });
        RunWindow(std::move(script));
        SetResultListener(previous);
        const std::vector<Box> all = Boxes();
        out.boxes.assign(all.begin() + static_cast<std::ptrdiff_t>(boxesBefore), all.end());
        return out;
    }
};

TEST_P(CancelCommandsTest, CancelAtAnyStepChangesNothingAndShowsNoBox)
{
    const Outcome uncancelled = Run([](std::optional<WorkStep>, HeadlessHost&) {});
    ASSERT_GE(uncancelled.steps.size(), 2u) << "the command ran no long work";
    ASSERT_EQ(uncancelled.steps.back(), std::nullopt);
    ASSERT_NE(uncancelled.after, uncancelled.before) << "the command changes no field";
    // Each moment: as each step begins, and after the last.
    for (std::size_t moment = 0; moment < uncancelled.steps.size(); ++moment) {
        SCOPED_TRACE(moment);
        std::size_t seen = 0;
        const Outcome cancelled = Run([&](std::optional<WorkStep>, HeadlessHost& h) {
            if (seen++ == moment) h.CancelWork();
        });
        EXPECT_EQ(cancelled.after, cancelled.before);
        // Only the engine's boxes shown before the cancel.
        std::vector<Box> shownBefore;
        for (std::size_t b = 0; b < uncancelled.boxes.size(); ++b)
            if (uncancelled.stepsAtBox[b] <= moment) shownBefore.push_back(uncancelled.boxes[b]);
        EXPECT_EQ(cancelled.boxes, shownBefore);
        EXPECT_EQ(cancelled.published, 0);
        // No step begins after the cancel; the end is still told.
        ASSERT_EQ(cancelled.steps.size(), std::min(moment + 2, uncancelled.steps.size()));
        EXPECT_EQ(cancelled.steps.back(), std::nullopt);
    }
}

INSTANTIATE_TEST_SUITE_P(Commands, CancelCommandsTest, ::testing::ValuesIn(kCommands),
                         [](const auto& p) { return std::string(p.param.name); });

// Text typed into the data fields while the fit's box of a performance test
// is open stays; an untouched field still gets the data.
TEST_F(WindowTest, PerformanceTestKeepsWhatWasTypedWhileItsBoxWasOpen)
{
    host.onMessageBox = [](const RecordedMessageBox&, HeadlessHost& h) {
        h.onMessageBox = nullptr;
        h.Perform(Focus(IDC_MATRIX_ONE));  // its first focus clears it
        h.Perform(Type("1 2"));
    };
    RunWindow({Focus(IDC_ROW_COUNT), Type("3"), Focus(IDC_COLUMN_COUNT), Type("3"), Click(IDC_PERFORMANCE_TEST)});
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Text(IDC_MATRIX_ONE), "1 2");
    EXPECT_EQ(Text(IDC_MATRIX_TWO).size(), 3 * 9 + 2 * 2u);  // three rows of one field
    EXPECT_EQ(Text(IDC_RESULT), "性能测试方程系数矩阵为:\r\n系数矩阵行数为< 1 >\r\n   0.0000\r\n");
}

// A matrix text that takes a while to read, and whose operations and
// formatting take a while too.
std::string LargeMatrixText(int order)
{
    std::string text;
    for (int i = 0; i < order; ++i) {
        for (int j = 0; j < order; ++j) text += std::to_string((i * 7 + j * 3) % 10) + ' ';
        text += "\r\n";
    }
    return text;
}

struct DuringCase {
    const char* name;
    int button;
    WorkStep step;  // cancelled while this step runs
};

class CancelDuringStepTest : public WindowTest, public ::testing::WithParamInterface<DuringCase> {};

// Cancel from another thread while a long step runs, as the progress
// dialog's Cancel does: wherever it lands, nothing changes.
TEST_P(CancelDuringStepTest, NothingChanges)
{
    const DuringCase& c = GetParam();
    const std::string text = LargeMatrixText(1500);
    std::map<int, std::string> before, after;
    std::atomic<bool> inStep{false};
    std::thread canceller;
    int published = 0;
    const ResultListener previous = SetResultListener([&](ResultRole, CRealMatrix&&) { ++published; });
    RunWindow(Join({Enter(IDC_MATRIX_ONE, text),
                    Enter(IDC_MATRIX_TWO, text),
                    {Call([&](HeadlessHost& h) {
                         for (const int id : kFields) before[id] = h.Text(IDD_CALCULATOR_DIALOG, id).str();
                         h.onWorkStep = [&](std::optional<WorkStep> step) {
                             // At the latest, the cancel lands as the work ends.
                             if (!step && canceller.joinable()) canceller.join();
                             if (step != c.step || inStep.exchange(true)) return;
                             canceller = std::thread([&h] {
                                 std::this_thread::sleep_for(std::chrono::milliseconds(5));
                                 h.CancelWork();
                             });
                         };
                     }),
                     Click(c.button), Call([&](HeadlessHost& h) {
                         h.onWorkStep = nullptr;
                         for (const int id : kFields) after[id] = h.Text(IDD_CALCULATOR_DIALOG, id).str();
                     })}}));
    SetResultListener(previous);
    if (canceller.joinable()) canceller.join();
    ASSERT_TRUE(inStep);
    EXPECT_EQ(after, before);
    EXPECT_EQ(Boxes(), std::vector<Box>{});
    EXPECT_EQ(published, 0);
}

INSTANTIATE_TEST_SUITE_P(Steps, CancelDuringStepTest,
                         ::testing::Values(DuringCase{"ReadingForTheSum", IDC_MATRIX_ADD, WorkStep::Reading},
                                           DuringCase{"Transposing", IDC_MATRIX_TRANSPOSE, WorkStep::Computing},
                                           DuringCase{"Adding", IDC_MATRIX_ADD, WorkStep::Computing},
                                           DuringCase{"FormattingTheProduct", IDC_MATRIX_MULTIPLY, WorkStep::Showing},
                                           DuringCase{"FormattingTheTriangle", IDC_MATRIX_TRIANGULARIZE,
                                                      WorkStep::Showing}),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace window_testing
