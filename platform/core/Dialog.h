#pragma once
// CDialog: a modal dialog built from a template number. It owns the
// dispatch of every message to its class's message map, the data exchange
// with its controls, and the calls it makes on the host.

#include "base/String.h"
#include "platform/core/LongWork.h"
#include "platform/core/Menu.h"
#include "platform/core/MessageBox.h"
#include "platform/core/MessageMap.h"
#include "platform/core/WindowTypes.h"
#include "res/ResourceTypes.h"

class CDialog;

// Direction and target of one UpdateData.
class CDataExchange {
public:
    CDataExchange(CDialog* dialog, BOOL saveAndValidate) : m_pDlgWnd(dialog), m_bSaveAndValidate(saveAndValidate) {}
    CDialog* m_pDlgWnd;
    BOOL m_bSaveAndValidate;  // TRUE: controls to members; FALSE: members to controls
};

// Exchanges the text of control id with value.
void DDX_Text(CDataExchange* pDX, int id, CString& value);

class CDialog : public CCmdTarget {
public:
    explicit CDialog(int templateId, CDialog* parent = nullptr);
    ~CDialog() override;
    CDialog(const CDialog&) = delete;
    CDialog& operator=(const CDialog&) = delete;

    virtual int DoModal();
    void EndDialog(int result);

    BOOL UpdateData(BOOL saveAndValidate = TRUE);
    void SetDlgItemText(int id, const CString& text);
    CString GetDlgItemText(int id) const;
    // The text as a signed decimal integer: white space, an optional sign,
    // digits, white space. Any other text, or one beyond int, gives 0 and
    // *translated FALSE.
    int GetDlgItemInt(int id, BOOL* translated = nullptr, BOOL isSigned = TRUE) const;

    // A box owned by this dialog: the dialog is disabled until it is closed.
    int MessageBox(const CString& text, const CString& caption = CString(), UINT type = MB_OK);

    // Runs work that can last (see LongWork.h); FALSE when the user
    // cancelled it, and the command then ends as if it had not started.
    BOOL RunLongWork(const LongWork& work);

    CMenu* GetSystemMenu(BOOL revert);
    BOOL SetMenu(CMenu* menu);
    BOOL IsIconic() const;
    void GetClientRect(CRect* rect) const;

    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    // The platform's default handling of the message being handled.
    LRESULT Default();

    int GetTemplateId() const { return m_templateId; }
    const DialogTemplate& GetTemplate() const { return *m_template; }
    CDialog* GetParent() const { return m_pParentWnd; }

    // The message loop's end code once EndDialog was called; for hosts.
    bool HasEnded() const { return m_ended; }
    int EndCode() const { return m_endCode; }
    void BeginModalLoop()
    {
        m_ended = false;
        m_endCode = 0;
    }

    virtual BOOL OnInitDialog();
    // Public so that a window's table may bind the platform's own OnOK to a
    // command of its own, past its override.
    virtual void OnOK();
    virtual void OnCancel();

protected:
    virtual void DoDataExchange(CDataExchange* pDX);
    void OnSysCommand(UINT nID, LPARAM lParam);
    void OnPaint();

    // The table of the most derived class; null for none.
    virtual const MessageMapBase* GetMessageMap() const { return nullptr; }

private:
    struct CurrentMessage {
        UINT message = 0;
        WPARAM wParam = 0;
        LPARAM lParam = 0;
    };

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    void ReportOutOfMemory();
    static const MessageMapBase& BaseMessageMap();

    int m_templateId;
    const DialogTemplate* m_template;
    CDialog* m_pParentWnd;
    CMenu m_systemMenu;
    CurrentMessage m_current;
    bool m_ended = false;
    int m_endCode = 0;
};
