#pragma once
// The progress dialog of long work: over the window whose command runs
// (its child, so it stays above it), it names the step, counts the seconds
// since the command started and offers Cancel.

#include "platform/core/LongWork.h"

#include <QDialog>

#include <functional>

class QLabel;
class QPushButton;

namespace qthost {

class WorkProgressDialog final : public QDialog {
public:
    // onCancel runs once, when Cancel is pressed.
    WorkProgressDialog(QWidget* owner, std::function<void()> onCancel);

    void Show(WorkStep step, double seconds);
    // Cancel was pressed: the dialog says so until the work has stopped.
    bool CancelPressed() const { return m_cancelPressed; }
    QPushButton* CancelButton() const { return m_cancel; }

protected:
    void reject() override;  // Esc and the close box: Cancel
    void closeEvent(QCloseEvent* event) override;

private:
    QLabel* m_text = nullptr;
    QPushButton* m_cancel = nullptr;
    std::function<void()> m_onCancel;
    bool m_cancelPressed = false;
};

}  // namespace qthost
