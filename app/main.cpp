// veltrane: the calculator on a Linux desktop.
#include "platform/qt/QtHost.h"
#include "ui/CalculatorApp.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>

namespace {

bool HasDisplay()
{
    for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && *value != '\0') return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv)
{
    if (!HasDisplay()) {
        std::fputs("veltrane: no display; start it in a desktop session, or without one as: xvfb-run veltrane\n", stderr);
        return 1;
    }
    QApplication application(argc, argv);
    QApplication::setApplicationName("Veltrane");
    qthost::QtHost host;
    theApp.InitInstance();  // returns when the calculator window has ended
    return 0;
}
