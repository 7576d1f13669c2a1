#pragma once
// CRandomDataDlg: writes an M x N block of random digits to "develop.txt"
// in the current directory (dialog template 131). It stays open after a
// generation; "退出" or the system menu's close end it.

#include "platform/core/Dialog.h"

class CRandomDataDlg : public CDialog {
public:
    explicit CRandomDataDlg(CDialog* parent = nullptr);
    ~CRandomDataDlg() override;

    static const MessageMapBase& MessageMapTable();

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    const MessageMapBase* GetMessageMap() const override { return &MessageMapTable(); }

    void OnGenerateData();
};
