#pragma once
// CCalculatorApp: the application object. Start-up applies the skin and
// runs the calculator window; when the window ends, the program ends.

#include "platform/core/WinApp.h"

class CCalculatorApp : public CWinApp {
public:
    CCalculatorApp();
    BOOL InitInstance() override;

    static const MessageMapBase& MessageMapTable();

protected:
    const MessageMapBase* GetMessageMap() const override { return &MessageMapTable(); }
};

extern CCalculatorApp theApp;
