// A large matrix through the real window against veltrane-cli: pasting an
// N x N matrix into matrix one, pressing the transposition and showing the
// result, each phase timed; veltrane-cli runs the same command on the same
// text in a process of its own, as its users start it.
//
//   QT_QPA_PLATFORM=offscreen veltrane_window_bench [--size N | --shape R C] [--runs R]
//   (default 1000 x 1000, 3 runs; --smoke: a small size)
#include "matrix/RealMatrix.h"
#include "platform/qt/DialogWindow.h"
#include "platform/qt/QtHost.h"
#include "platform/qt/TextLinesEdit.h"
#include "res/ResourceIds.h"
#include "ui/CalculatorDlg.h"

#include <QApplication>
#include <QClipboard>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

// Times one matrix transposition done by the window and by a child process. main writes the
// generated text to a temporary file for the child and puts the same text on the clipboard for the
// dialog. Each run starts the child first, then opens a fresh dialog that a queued callback
// operates, and adds one sample to each Series. After the last run the two results must agree,
// otherwise the program returns 1 and prints no table.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Best and Median need at least one sample, since both read an element without asking whether
// there is one. main keeps this by never letting runs fall below 1.
struct Series {
    const char* name;
    std::vector<double> seconds;

    double Best() const { return *std::min_element(seconds.begin(), seconds.end()); }
    double Median() const
    {
        // Sorts a copy, so the samples stay in run order. Four samples 3, 1, 2, 10 sort to 1, 2,
        // 3, 10 and give 0.5 * (2 + 3) = 2.5; three samples give the one at index 1.
        std::vector<double> s = seconds;
        std::sort(s.begin(), s.end());
        return s.size() % 2 ? s[s.size() / 2] : 0.5 * (s[s.size() / 2 - 1] + s[s.size() / 2]);
    }
};

// What a user copies from a text file: numbers with four decimals, blanks
// between them, "\n" after every row.
std::string MatrixText(int rows, int cols)
{
    // The fixed seed yields the same numbers at each start, so times of separate starts refer to
    // the same text.
    std::mt19937_64 engine(20261222);
    std::uniform_real_distribution<double> unit(-1000.0, 1000.0);
    std::string text;
    // The longest field is "-1000.0000" with its separator, 11 characters and the terminating
    // null, so 32 bytes suffice.
    char field[32];
    for (int i = 0; i < rows; ++i) {
        for (int j = 0; j < cols; ++j) {
            const int length = std::snprintf(field, sizeof field, j + 1 < cols ? "%.4f " : "%.4f\n", unit(engine));
            text.append(field, static_cast<std::size_t>(length));
        }
    }
    return text;
}

// veltrane-cli transpose file > output, start to exit.
double RunCli(const std::string& cli, const std::string& input, const std::string& output)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The file is opened in the child only, so this program's own stdout stays as it is. O_TRUNC
    // lets each run replace the result of the run before.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<std::string> args = {cli, "transpose", input};
    std::vector<char*> argv;
    // The pointers lead into the strings of args, which must therefore neither change nor go away
    // before the spawn.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const auto start = Clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, cli.c_str(), &actions, nullptr, argv.data(), environ) != 0) {
        std::perror("posix_spawn");
        std::exit(1);
    }
    int status = 0;
    // Waiting belongs to the measured time: start, reading, computing, writing and exit of the
    // child all count.
    waitpid(pid, &status, 0);
    const double seconds = Since(start);
    posix_spawn_file_actions_destroy(&actions);
    // An exit code exists only after a normal exit, so a child ended by a signal is caught by the
    // first test.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "veltrane-cli failed\n");
        std::exit(1);
    }
    return seconds;
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

int main(int argc, char** argv)
{
    int rows = 1000;
    int cols = 1000;
    int runs = 3;
    std::string cli = VELTRANE_CLI_PATH;
    for (int i = 1; i < argc; ++i) {
        // Options apply from left to right and later ones win: "--smoke --size 200" gives 200 x
        // 200 with one run.
        if (std::strcmp(argv[i], "--smoke") == 0) {
            rows = cols = 60;
            runs = 1;
        } else if (std::strcmp(argv[i], "--size") == 0 && i + 1 < argc) {
            rows = cols = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--shape") == 0 && i + 2 < argc) {
            rows = std::atoi(argv[++i]);
            cols = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
            // atoi returns 0 for text that is no number, which becomes one run here.
            runs = std::max(1, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--cli") == 0 && i + 1 < argc) {
            cli = argv[++i];
        } else {
            std::fprintf(stderr,
                         "usage: veltrane_window_bench [--smoke] [--size N | --shape R C] [--runs R] [--cli PATH]\n");
            return 2;
        }
    }
    QApplication application(argc, argv);
    qthost::QtHost host;
    QTemporaryDir dir;
    const std::string input = dir.filePath("matrix.txt").toStdString();
    const std::string output = dir.filePath("result.txt").toStdString();
    const std::string text = MatrixText(rows, cols);
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the first child reads it.
    std::ofstream(input, std::ios::binary) << text;
    std::printf("a %d x %d matrix, %zu bytes of text; %d run(s)\n", rows, cols, text.size(), runs);

    Series paste{"paste into matrix one", {}};
    Series command{"transposition", {}};
    Series show{"show the result", {}};
    Series window{"window in all", {}};
    Series readOne{"  of which: read edit one", {}};
    Series writeResult{"  of which: write result", {}};
    Series cliRun{"veltrane-cli transpose", {}};
    std::string shown;
    for (int r = 0; r < runs; ++r) {
        cliRun.seconds.push_back(RunCli(cli, input, output));

        CCalculatorDlg dlg;
        // Only queued here: the callback needs the dialog's window, so it has to wait until events
        // are handled under DoModal below. Its references stay valid because DoModal returns
        // within the same loop pass.
        QTimer::singleShot(0, [&] {
            qthost::DialogWindow* w = host.TopWindow();
            auto* one = qobject_cast<qthost::TextLinesEdit*>(w->Control(IDC_MATRIX_ONE));
            auto* result = qobject_cast<qthost::TextLinesEdit*>(w->Control(IDC_RESULT));
            auto* button = qobject_cast<QPushButton*>(w->Control(IDC_MATRIX_TRANSPOSE));
            one->setFocus(Qt::MouseFocusReason);  // its first focus clears it
            // Handles what the focus change has posted before the clock starts, so that the
            // clearing neither counts nor hits the pasted text.
            QApplication::processEvents();
            QApplication::clipboard()->setText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));

            const auto start = Clock::now();
            one->Paste();
            // repaint draws at once instead of leaving a request for later, so drawing the pasted
            // text is part of this phase.
            w->repaint();
            QApplication::processEvents();
            paste.seconds.push_back(Since(start));

            const auto clicked = Clock::now();
            button->click();
            command.seconds.push_back(Since(clicked));

            const auto painting = Clock::now();
            w->repaint();
            QApplication::processEvents();
            show.seconds.push_back(Since(painting));
            // Runs from the start of the paste, so it spans the three phases above and the small
            // gaps between them.
            window.seconds.push_back(Since(start));

            shown = result->Text().toStdString();

            // The two transfers of the command's road, once more on their own.
            const auto reading = Clock::now();
            const CString typed = host.GetControlText(dlg, IDC_MATRIX_ONE);
            readOne.seconds.push_back(Since(reading));
            // Fetched between the two clocks, so this read counts in neither transfer. The same
            // text is then written back.
            const CString transposed = host.GetControlText(dlg, IDC_RESULT);
            const auto writing = Clock::now();
            host.SetControlText(dlg, IDC_RESULT, transposed);
            writeResult.seconds.push_back(Since(writing));
            // Ends the modal dialog, so that DoModal returns and the next run can begin.
            dlg.EndDialog(IDCANCEL);
        });
        dlg.DoModal();
    }
    // The window shows what veltrane-cli prints, line for line.
    std::string printed = ReadFile(output);
    while (!printed.empty() && printed.back() == '\n') printed.pop_back();
    if (shown != printed) {
        std::fprintf(stderr, "the window shows another result than veltrane-cli prints\n");
        return 1;
    }

    std::printf("%-26s %10s %10s\n", "phase", "best s", "median s");
    for (const Series* s : {&paste, &command, &readOne, &writeResult, &show, &window, &cliRun})
        std::printf("%-26s %10.3f %10.3f\n", s->name, s->Best(), s->Median());
    // Above 1 the window is slower: 0.30 s against 0.10 s prints 3.00. The two best times may come
    // from different runs.
    std::printf("window / veltrane-cli: best %.2f, median %.2f\n", window.Best() / cliRun.Best(),
                window.Median() / cliRun.Median());
    return 0;
}
