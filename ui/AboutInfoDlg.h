#pragma once
// CAboutInfoDlg: the about box (dialog template 100). Nothing of its own:
// "确定" and Esc end it through the platform's OnOK and OnCancel.

#include "platform/core/Dialog.h"

class CAboutInfoDlg : public CDialog {
public:
    explicit CAboutInfoDlg(CDialog* parent = nullptr);

protected:
    void DoDataExchange(CDataExchange* pDX) override;
};
