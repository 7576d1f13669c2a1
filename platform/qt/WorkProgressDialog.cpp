/*
 * Turns the running step and elapsed seconds into a label text, and the Cancel button, Esc and the
 * close event into one cancel request. All three end in reject(), which sets m_cancelPressed once
 * and runs the callback; Show reads that flag for its wording. Nothing here hides the dialog, so
 * its owner has to once the work has stopped.
 */
#include "platform/qt/WorkProgressDialog.h"

#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace qthost {

WorkProgressDialog::WorkProgressDialog(QWidget* owner, std::function<void()> onCancel)
    : QDialog(owner), m_onCancel(std::move(onCancel))
{
    setObjectName("work-progress");
    setWindowTitle(QString::fromUtf8("请稍候"));
    // Not modal: the window below keeps taking clicks and keys, which wait
    // for the command to end (UserCommands.h); its close box still works.
    setWindowModality(Qt::NonModal);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    auto* layout = new QVBoxLayout(this);
    m_text = new QLabel(this);
    m_text->setObjectName("work-progress-text");
    m_text->setTextFormat(Qt::PlainText);
    // Reserves the width of 24 full characters, so the label does not narrow with a short step
    // text.
    m_text->setMinimumWidth(m_text->fontMetrics().horizontalAdvance(QString(24, QChar(0x6570))));
    layout->addWidget(m_text);
    auto* bar = new QProgressBar(this);
    bar->setRange(0, 0);  // no measure of how far: a busy bar
    bar->setTextVisible(false);
    layout->addWidget(bar);
    auto* buttons = new QDialogButtonBox(this);
    m_cancel = buttons->addButton(QString::fromUtf8("取消"), QDialogButtonBox::RejectRole);
    m_cancel->setObjectName("work-progress-cancel");
    m_cancel->setAccessibleName(QString::fromUtf8("取消"));
    connect(m_cancel, &QPushButton::clicked, this, &WorkProgressDialog::reject);
    layout->addWidget(buttons);
}

void WorkProgressDialog::Show(WorkStep step, double seconds)
{
    // After a cancel the step passed in is ignored.
    const QString what = m_cancelPressed ? QString::fromUtf8("正在取消") : QString::fromUtf8(WorkStepText(step));
    m_text->setText(QString::fromUtf8("%1...\n已用时间: %2 秒").arg(what).arg(seconds, 0, 'f', 1));
    if (!isVisible()) {
        show();
        raise();
    }
}

// Leaves out QDialog::reject, which would hide the dialog while the work still runs.
void WorkProgressDialog::reject()
{
    if (m_cancelPressed) return;
    // Set before the callback, so a second request arriving during it returns at once.
    m_cancelPressed = true;
    m_cancel->setEnabled(false);
    if (m_onCancel) m_onCancel();
}

void WorkProgressDialog::closeEvent(QCloseEvent* event)
{
    // An accepted event would close the window; ignoring it leaves only the cancel request.
    event->ignore();
    reject();
}

}  // namespace qthost
