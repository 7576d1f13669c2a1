/*
 * Carries out the host calls of the dialogs with Qt widgets. RunModal puts a window on the stack
 * m_windows for as long as its dialog runs, and the other calls find that window again through
 * WindowOf, so they do nothing or return an empty result for a dialog that is not running. Texts
 * cross the border as UTF-8 bytes on the dialogs' side and QString on Qt's. Message boxes may be
 * asked for on a worker thread and are then passed to the application's thread.
 */
#include "platform/qt/QtHost.h"

#include "platform/core/Dialog.h"
#include "platform/core/WindowMessages.h"
#include "platform/qt/BackgroundWork.h"
#include "platform/qt/DialogWindow.h"
#include "platform/qt/Fonts.h"
#include "platform/qt/IconImage.h"

#include <QApplication>
#include <QEventLoop>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QThread>
#include <QWindow>

#include <cstdio>
#include <memory>

namespace qthost {

namespace {

QString FromBytes(const CString& text)
{
    return QString::fromUtf8(text.GetString(), text.GetLength());
}
CString ToBytes(const QString& text)
{
    return CString(text.toUtf8().toStdString());
}

void Centre(QWidget& window, QWidget* over)
{
    // The size must be settled before the centre is taken. In an area of 1000 x 800 at the origin,
    // a 200 x 100 window moves to (499 - 99, 399 - 49) = (400, 350).
    window.adjustSize();
    const QRect area = over ? over->frameGeometry() : window.screen()->availableGeometry();
    window.move(area.center() - window.rect().center());
}

}  // namespace

// Needs the application object to exist already, since the translator is installed into it. The
// object becomes the current host in the last step, once it is fully set up.
QtHost::QtHost()
{
    InstallFontSubstitutions();
    // The interface is Chinese throughout, Qt's part of it too.
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    auto translator = std::make_unique<QTranslator>();
    // The translator is kept only if it both loads and installs; otherwise it is deleted at the
    // end of the constructor and m_qtTexts stays null, which the destructor checks.
    if (translator->load(QLocale(QLocale::Chinese, QLocale::China), "qtbase", "_",
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)) &&
        QCoreApplication::installTranslator(translator.get())) {
        m_qtTexts = std::move(translator);
    } else {
        std::fputs("veltrane: Qt's Chinese texts (qtbase_zh_CN.qm) are missing; its buttons stay English\n", stderr);
    }
    // A negative timeout means idle threads do not expire, so what they hold per thread lasts
    // until the pool is destroyed.
    m_workThreads.setExpiryTimeout(-1);
    // Threads kept for the work of commands; a command started inside
    // another's box when all are taken runs on a thread of its own
    // (BackgroundWork.cpp).
    m_workThreads.setMaxThreadCount(64);
    SetHost(this);
}

QtHost::~QtHost()
{
    SetHost(nullptr);
    if (m_qtTexts) QCoreApplication::removeTranslator(m_qtTexts.get());
}

// Compares addresses, not contents, starting with the innermost window. The pointer is borrowed:
// RunModal owns the window and destroys it on return.
DialogWindow* QtHost::WindowOf(const CDialog& dialog) const
{
    for (auto it = m_windows.rbegin(); it != m_windows.rend(); ++it)
        if (&(*it)->Dialog() == &dialog) return *it;
    return nullptr;
}

// Returns the code the dialog itself holds, not the result of exec. The window is on the stack
// before WM_INITDIALOG is sent, so the dialog's handler can already read and set its controls
// through this host.
int QtHost::RunModal(CDialog& dialog)
{
    // A dialog without a parent is still shown over the window below it.
    QWidget* below = dialog.GetParent() ? WindowOf(*dialog.GetParent()) : TopWindow();
    auto window = std::make_unique<DialogWindow>(dialog, below);
    m_windows.push_back(window.get());
    // Takes the window off the stack on each way out, the early return included. Being declared
    // after the window, it is destroyed first, so m_windows never holds a pointer to a deleted
    // window.
    struct Pop {
        std::vector<DialogWindow*>& windows;
        ~Pop() { windows.pop_back(); }
    } pop{m_windows};

    dialog.BeginModalLoop();
    const LRESULT focusFirst = dialog.SendMessage(WM_INITDIALOG);
    // A dialog that ended itself while handling WM_INITDIALOG is not shown at all; entering exec
    // now would wait for an end that has already happened.
    if (dialog.HasEnded()) return dialog.EndCode();
    Centre(*window, below);
    window->show();
    window->activateWindow();  // the focus events of the first focus need an active window
    // A nonzero answer to WM_INITDIALOG leaves the first focus to the host: the first control in
    // template order that has WS_TABSTOP and an existing widget. With zero, the focus is left as
    // the handler set it.
    if (focusFirst) {
        for (const ControlTemplate& c : dialog.GetTemplate().controls)
            if ((c.style & WS_TABSTOP) && window->Control(c.id)) {
                window->Control(c.id)->setFocus(Qt::OtherFocusReason);
                break;
            }
    }
    window->exec();
    return dialog.EndCode();
}

void QtHost::EndModal(CDialog& dialog, int code)
{
    if (DialogWindow* window = WindowOf(dialog)) window->End(code);
}

CString QtHost::GetControlText(const CDialog& dialog, int id)
{
    DialogWindow* window = WindowOf(dialog);
    return window ? window->ControlBytes(id) : CString();
}

void QtHost::SetControlText(CDialog& dialog, int id, const CString& text)
{
    if (DialogWindow* window = WindowOf(dialog)) window->SetControlBytes(id, text);
}

// Shows an information box with a single OK button and returns IDOK in each case, whatever the
// type asks for.
int QtHost::ShowMessageBox(CDialog* owner, const CString& text, const CString& caption, UINT type)
{
    if (QThread::currentThread() != QCoreApplication::instance()->thread()) {
        // A box of long work: shown on the window's thread while the work waits.
        int result = IDOK;
        // The lambda may capture by reference because this thread stays blocked until it has run.
        // On the window's thread it enters this method again and passes the thread test.
        const std::function<void()> show = [&] { result = ShowMessageBox(owner, text, caption, type); };
        // The blocking connection is the fallback when RunOnWindowThread declines. It would
        // deadlock if used from the receiver's own thread, which the test above rules out.
        if (!RunOnWindowThread(show))
            QMetaObject::invokeMethod(QCoreApplication::instance(), show, Qt::BlockingQueuedConnection);
        return result;
    }
    DialogWindow* ownerWindow = owner ? WindowOf(*owner) : nullptr;
    QMessageBox box(QMessageBox::Information, FromBytes(caption), FromBytes(text), QMessageBox::Ok, ownerWindow);
    box.setObjectName(ownerWindow ? "message-box" : "ownerless-message-box");
    // Without this Qt guesses the format, and a text that looks like markup would be shown as rich
    // text.
    box.setTextFormat(Qt::PlainText);
    box.setAccessibleName(FromBytes(caption));
    box.setAccessibleDescription(FromBytes(text));
    if (ownerWindow) {
        // Modal to its dialog, which is disabled until OK.
        box.setWindowModality(Qt::WindowModal);
        box.exec();
        return IDOK;
    }
    // No owner: every window stays usable; the caller waits in a loop of
    // its own until the box is closed.
    box.setWindowModality(Qt::NonModal);
    QEventLoop loop;
    QObject::connect(&box, &QMessageBox::finished, &loop, &QEventLoop::quit);
    box.show();
    loop.exec();
    return IDOK;
}

bool QtHost::HasSystemMenu(const CDialog& dialog)
{
    return (dialog.GetTemplate().style & WS_SYSMENU) != 0;
}

void QtHost::AppendSystemMenu(CDialog& dialog, UINT flags, UINT id, const CString& text)
{
    if (DialogWindow* window = WindowOf(dialog)) window->AppendSystemMenu({flags, id, text});
}

void QtHost::SetMenuBar(CDialog& dialog, const MenuTemplate* menu)
{
    if (DialogWindow* window = WindowOf(dialog)) window->SetMenuBar(menu);
}

void QtHost::SetIcon(CDialog& dialog, HICON icon, bool)
{
    // One icon holds both images; the window system picks the size.
    if (DialogWindow* window = WindowOf(dialog); window && icon) window->setWindowIcon(ToIcon(*icon));
}

bool QtHost::IsIconic(const CDialog& dialog)
{
    DialogWindow* window = WindowOf(dialog);
    return window && window->isMinimized();
}

CRect QtHost::GetClientRect(const CDialog& dialog)
{
    DialogWindow* window = WindowOf(dialog);
    if (window == nullptr) return {};
    return {0, 0, window->Client()->width(), window->Client()->height()};
}

// The icon metrics are fixed at 32 pixels, whatever the screen; an index not handled here gives 0.
int QtHost::GetSystemMetrics(int index)
{
    return (index == SM_CXICON || index == SM_CYICON) ? 32 : 0;
}

void QtHost::BeginPaint(CDialog&) {}

void QtHost::EndPaint(CDialog&) {}

// Painting works only while the window has a painter; a call at another time has no effect. The
// same holds for DrawIcon.
void QtHost::EraseIconBackground(CDialog& dialog)
{
    DialogWindow* window = WindowOf(dialog);
    if (window && window->Painter()) window->Painter()->fillRect(window->Client()->rect(), window->palette().window());
}

void QtHost::DrawIcon(CDialog& dialog, int x, int y, HICON icon)
{
    DialogWindow* window = WindowOf(dialog);
    if (window && window->Painter() && icon) window->Painter()->drawImage(x, y, ToImage(*icon, icon->large));
}

void QtHost::DefaultSysCommand(CDialog& dialog, UINT id)
{
    DialogWindow* window = WindowOf(dialog);
    if (window == nullptr) return;
    switch (id) {
    case SC_MINIMIZE: window->showMinimized(); break;
    case SC_RESTORE: window->showNormal(); break;
    case SC_MOVE:
        // The native window handle is null until Qt has created the platform window, so a move
        // asked for earlier is ignored.
        if (window->windowHandle()) window->windowHandle()->startSystemMove();
        break;
    default: break;
    }
}

// Without a parent in the request the innermost running dialog's window serves, so the file dialog
// does not open behind it. Cancelling gives IDCANCEL and no paths.
FileDialogResult QtHost::RunFileDialog(const FileDialogRequest& request)
{
    QWidget* parent = request.parent ? WindowOf(*request.parent) : TopWindow();
    QFileDialog dialog(parent);
    dialog.setObjectName("file-dialog");
    dialog.setOptions(fileDialogOptions);
    dialog.setAcceptMode(request.openFile ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    dialog.setFileMode((request.flags & OFN_ALLOWMULTISELECT) ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    // One pattern without a description: it names itself.
    if (!request.filter.IsEmpty()) dialog.setNameFilter(FromBytes(request.filter));
    if (!request.fileName.IsEmpty()) dialog.selectFile(FromBytes(request.fileName));
    if (dialog.exec() != QDialog::Accepted) return {IDCANCEL, {}};
    FileDialogResult result{IDOK, {}};
    for (const QString& path : dialog.selectedFiles()) result.paths.push_back(ToBytes(path));
    return result;
}

// A dialog without a window has nothing to show progress on, so the base class handles the work
// instead. The settings lend the pool by pointer; this host keeps owning it.
bool QtHost::RunLongWork(CDialog& owner, const LongWork& work)
{
    DialogWindow* window = WindowOf(owner);
    if (window == nullptr) return Host::RunLongWork(owner, work);
    const BackgroundSettings settings{&m_workThreads, progressDelayMilliseconds, onWorkStep};
    return RunInBackground(*window, work, settings);
}

// The new sheet replaces the application's previous one as a whole. Returns false when the
// application object is not a QApplication, as only that one has style sheets.
bool QtHost::ApplySkin(const char*, std::string_view styleSheet)
{
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (app == nullptr) return false;
    app->setStyleSheet(QString::fromUtf8(styleSheet.data(), static_cast<qsizetype>(styleSheet.size())));
    return true;
}

}  // namespace qthost
