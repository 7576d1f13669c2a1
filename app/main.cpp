// veltrane: the calculator on a Linux desktop.
#include "base/StandardDescriptors.h"
#include "platform/core/Dialog.h"
#include "platform/qt/DialogWindow.h"
#include "platform/qt/QtHost.h"
#include "res/BuildInfo.h"
#include "res/ResourceIds.h"
#include "ui/CalculatorApp.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QTimer>
#include <QWindow>

#include <stdio_ext.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// What Qt reports while it connects to the window system. When it cannot,
// it ends the process from its fatal message; the user gets one line.
struct StartupMessages {
    static inline const char* program = "veltrane";
    static inline std::vector<std::string> warnings;
    static inline QtMessageHandler previous = nullptr;

    static void Handle(QtMsgType type, const QMessageLogContext&, const QString& message)
    {
        if (type != QtFatalMsg) {
            warnings.push_back(message.toStdString());
            return;
        }
        // The first warning says why ("could not connect to display"); the
        // fatal message only that no platform plugin could be started.
        const std::string reason =
            (warnings.empty() ? message.section('\n', 0, 0) : QString::fromStdString(warnings.front()))
                .trimmed()
                .toStdString();
        std::fprintf(stderr,
                     "veltrane: no display could be opened (%s); start it in a desktop session, "
                     "or without one as: xvfb-run %s\n",
                     reason.c_str(), program);
        std::fflush(stderr);
        std::_Exit(1);
    }

    // The warnings of a start that went well are passed on as Qt would show
    // them, except where the program only prints and ends.
    static void Release(bool passOn)
    {
        qInstallMessageHandler(previous);
        if (passOn)
            for (const std::string& warning : warnings) qWarning("%s", warning.c_str());
        warnings.clear();
    }
};

// Options that only print: they need no display.
bool OnlyPrints(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0) return false;
        for (const char* option : {"-h", "--help", "--help-all", "-v", "--version"})
            if (std::strcmp(argv[i], option) == 0) return true;
    }
    return false;
}

bool NamesPlatform(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0) return true;
    return false;
}

// What the program printed (--help, --version, --check) must have reached
// standard output: a full disk or a closed descriptor is a failure, not
// success (a pipe nobody reads ends the program with SIGPIPE).
// Qt's parser ends the process with exit() once it has printed, so the check
// runs at exit. A standard output closed from the start fails only when
// something was written to it.
int flushError = 0;  // why an earlier flush failed

void FlushStandardOutput()
{
    if (std::fflush(stdout) != 0 && flushError == 0) flushError = errno;
}

void CheckStandardOutputAtExit()
{
    const bool pending = __fpending(stdout) != 0;
    const bool failedBefore = std::ferror(stdout) != 0;
    const bool closeFailed = std::fclose(stdout) != 0;
    if (!failedBefore && !(closeFailed && (pending || errno != EBADF))) return;
    const int reason = closeFailed ? errno : flushError;
    if (reason != 0)
        std::fprintf(stderr, "veltrane: cannot write standard output: %s\n", std::strerror(reason));
    else
        std::fputs("veltrane: cannot write standard output\n", stderr);
    ::_exit(1);
}

// A wrong option or an operand (the window takes none) ends the program
// with the reason, worded as Qt's parser words it, and the usage line.
int Refuse(const QCommandLineParser& parser, const QString& reason)
{
    const QString usage = parser.helpText().section('\n', 0, 0);
    std::fprintf(stderr, "veltrane: %s\n%s\n", reason.toUtf8().constData(), usage.toUtf8().constData());
    return 1;
}

// --check: once the calculator window is up, say so and close it as the
// close box would.
void CloseOnceShown(qthost::QtHost& host)
{
    auto* timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, [timer, &host] {
        qthost::DialogWindow* window = host.TopWindow();
        if (window == nullptr || window->Dialog().GetTemplateId() != IDD_CALCULATOR_DIALOG || !window->isVisible() ||
            window->windowHandle() == nullptr || !window->windowHandle()->isExposed())
            return;
        timer->stop();
        std::printf("veltrane: the window \"%s\" is up, %d x %d pixels\n", window->windowTitle().toUtf8().constData(),
                    window->width(), window->height());
        FlushStandardOutput();
        window->close();
    });
    timer->start(20);
}

}  // namespace

int main(int argc, char** argv)
{
    StartupMessages::program = argv[0];
    HoldClosedStandardDescriptors();
    std::atexit(&CheckStandardOutputAtExit);
    // Help and version print without a window: no display is needed for them.
    const bool onlyPrints = OnlyPrints(argc, argv);
    if (onlyPrints && !NamesPlatform(argc, argv)) qputenv("QT_QPA_PLATFORM", "offscreen");

    QApplication::setApplicationName("veltrane");  // also the window's class: the desktop entry's StartupWMClass
    QApplication::setApplicationVersion(kProgramVersion);
    QGuiApplication::setDesktopFileName(kApplicationId);
    StartupMessages::previous = qInstallMessageHandler(&StartupMessages::Handle);
    QApplication application(argc, argv);  // takes Qt's own options, such as -platform
    StartupMessages::Release(!onlyPrints);

    QCommandLineParser parser;
    parser.setApplicationDescription("Veltrane: a calculator for dense real matrices.");
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption check("check", "Show the calculator window, close it again at once and exit 0.");
    parser.addOption(check);
    if (!parser.parse(application.arguments())) return Refuse(parser, parser.errorText());
    parser.process(application);  // --help, --help-all and --version print and end here
    if (!parser.positionalArguments().isEmpty())
        return Refuse(parser, QString("Unexpected argument '%1'.").arg(parser.positionalArguments().front()));

    qthost::QtHost host;
    if (parser.isSet(check)) CloseOnceShown(host);
    theApp.InitInstance();  // returns when the calculator window has ended
    return 0;
}
