/*
 * Gives dialogs their behaviour on top of a host that does the windowing. A message enters
 * WindowProc and is offered to the class's own map, then to the base map, then, if it is a
 * command, to the application, and last to DefWindowProc. Default processing can send further
 * messages through SendMessage, so WindowProc calls nest, and m_current holds the parameters of
 * the one being handled. Control texts are read from and written to the host by id; DoDataExchange
 * moves them to or from members in the direction UpdateData gives.
 */
#include "platform/core/Dialog.h"
#include "res/Resources.h"

#include "platform/core/Host.h"
#include "platform/core/WinApp.h"
#include "res/Texts.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <stdexcept>

namespace {

const DialogTemplate* TemplateOrAbort(int id)
{
    const DialogTemplate* t = FindDialogTemplate(id);
    if (t == nullptr) {
        std::fprintf(stderr, "veltrane: dialog template %d is missing from the resources\n", id);
        std::abort();
    }
    return t;
}

}  // namespace

void DDX_Text(CDataExchange* pDX, int id, CString& value)
{
    if (pDX->m_bSaveAndValidate) {
        value = pDX->m_pDlgWnd->GetDlgItemText(id);
    } else if (pDX->m_pDlgWnd->GetDlgItemText(id) != value) {
        // Writing an equal text would only make the control flicker.
        pDX->m_pDlgWnd->SetDlgItemText(id, value);
    }
}

CDialog::CDialog(int templateId, CDialog* parent)
    : m_templateId(templateId), m_template(TemplateOrAbort(templateId)), m_pParentWnd(parent)
{
    m_systemMenu.m_systemMenuOf = this;
}

CDialog::~CDialog() = default;

int CDialog::DoModal()
{
    return GetHost().RunModal(*this);
}

void CDialog::EndDialog(int result)
{
    m_ended = true;
    m_endCode = result;
    GetHost().EndModal(*this, result);
}

BOOL CDialog::UpdateData(BOOL saveAndValidate)
{
    CDataExchange dx(this, saveAndValidate);
    DoDataExchange(&dx);
    return TRUE;
}

void CDialog::DoDataExchange(CDataExchange*) {}

void CDialog::SetDlgItemText(int id, const CString& text)
{
    GetHost().SetControlText(*this, id, text);
}

CString CDialog::GetDlgItemText(int id) const
{
    return GetHost().GetControlText(*this, id);
}

// Accepts white space, one sign, digits and white space, and nothing else: with isSigned set, "
// -12 " gives -12, while "12a" gives 0. A failure and a real 0 return the same value, so only
// translated tells them apart.
int CDialog::GetDlgItemInt(int id, BOOL* translated, BOOL isSigned) const
{
    if (translated) *translated = FALSE;
    const CString text = GetDlgItemText(id);
    const int length = text.GetLength();
    int i = 0;
    while (i < length && CString::IsWhiteSpace(static_cast<unsigned char>(text[i]))) ++i;
    bool negative = false;
    if (i < length && (text[i] == '-' || text[i] == '+')) {
        if (text[i] == '-' && !isSigned) return 0;
        negative = text[i] == '-';
        ++i;
    }
    const int firstDigit = i;
    long long value = 0;
    while (i < length && text[i] >= '0' && text[i] <= '9') {
        value = value * 10 + (text[i] - '0');
        // One above INT_MAX is let through so that the digits of -2147483648 pass; without a minus
        // sign the same digits fail at the range test below. Leaving early also keeps a long row
        // of digits from overflowing value.
        if (value > static_cast<long long>(INT_MAX) + 1) return 0;  // beyond int
        ++i;
    }
    if (i == firstDigit) return 0;
    while (i < length && CString::IsWhiteSpace(static_cast<unsigned char>(text[i]))) ++i;
    if (i != length) return 0;  // not a number
    if (negative) value = -value;
    if (value > INT_MAX || value < INT_MIN) return 0;
    if (translated) *translated = TRUE;
    return static_cast<int>(value);
}

int CDialog::MessageBox(const CString& text, const CString& caption, UINT type)
{
    return GetHost().ShowMessageBox(this, text, caption, type);
}

BOOL CDialog::RunLongWork(const LongWork& work)
{
    return GetHost().RunLongWork(*this, work) ? TRUE : FALSE;
}

CMenu* CDialog::GetSystemMenu(BOOL)
{
    return GetHost().HasSystemMenu(*this) ? &m_systemMenu : nullptr;
}

BOOL CDialog::SetMenu(CMenu* menu)
{
    GetHost().SetMenuBar(*this, menu ? menu->GetTemplate() : nullptr);
    return TRUE;
}

BOOL CDialog::IsIconic() const
{
    return GetHost().IsIconic(*this) ? TRUE : FALSE;
}

void CDialog::GetClientRect(CRect* rect) const
{
    *rect = GetHost().GetClientRect(*this);
}

LRESULT CDialog::SendMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    return WindowProc(message, wParam, lParam);
}

LRESULT CDialog::Default()
{
    // m_current is what WindowProc stored for the message being handled, so this makes sense only
    // inside a handler.
    return DefWindowProc(m_current.message, m_current.wParam, m_current.lParam);
}

BOOL CDialog::OnInitDialog()
{
    UpdateData(FALSE);
    return TRUE;
}

void CDialog::OnOK()
{
    if (!UpdateData(TRUE)) return;
    EndDialog(IDOK);
}

void CDialog::OnCancel()
{
    EndDialog(IDCANCEL);
}

void CDialog::OnSysCommand(UINT, LPARAM)
{
    Default();
}

void CDialog::OnPaint()
{
    Default();
}

// Consulted after the class's own map, so a derived dialog that maps IDOK or IDCANCEL itself takes
// the command first.
const MessageMapBase& CDialog::BaseMessageMap()
{
    using Map = MessageMap<CDialog>;
    static const Map map{
        Map::OnCommand<&CDialog::OnOK>(IDOK),
        Map::OnCommand<&CDialog::OnCancel>(IDCANCEL),
    };
    return map;
}

LRESULT CDialog::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // Handlers can send further messages: default closing runs WM_COMMAND inside WM_CLOSE. Putting
    // the outer message back lets a later Default() there still act on its own parameters.
    const CurrentMessage saved = m_current;
    m_current = {message, wParam, lParam};
    LRESULT result = 0;
    try {
        const MessageMapBase* own = GetMessageMap();
        if (!(own && own->Dispatch(*this, message, wParam, lParam, result)) &&
            !BaseMessageMap().Dispatch(*this, message, wParam, lParam, result)) {
            // Commands nobody here handles go on to the application.
            CWinApp* app = AfxGetApp();
            if (!(message == WM_COMMAND && app && app->OnCmdMsg(static_cast<int>(LOWORD(wParam)), HIWORD(wParam))))
                result = DefWindowProc(message, wParam, lParam);
        }
    } catch (const std::bad_alloc&) {
        // Out of memory ends the command, never the window: the matrices of
        // the command are gone, the edits still hold what the user typed.
        ReportOutOfMemory();
    } catch (const std::length_error&) {
        // Standard containers throw this when asked for more elements than they can ever hold, so
        // it is reported the same way.
        ReportOutOfMemory();
    }
    m_current = saved;
    return result;
}

void CDialog::ReportOutOfMemory()
{
    // Showing the box may itself run out of memory; the plain line on stderr is then what is left.
    try {
        MessageBox(kOutOfMemoryText, kNoticeCaption, MB_ICONINFORMATION);
    } catch (const std::bad_alloc&) {
        std::fputs("veltrane: out of memory\n", stderr);
    }
}

LRESULT CDialog::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG: return OnInitDialog();
    // Closing becomes the Cancel command, so it passes through the maps and a dialog's own
    // IDCANCEL handler decides.
    case WM_CLOSE: return SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), 0);
    case WM_SYSCOMMAND:
        // Windows uses the low four bits of the command for itself, so they are masked off before
        // the comparison.
        if ((static_cast<UINT>(wParam) & 0xFFF0u) == SC_CLOSE) return SendMessage(WM_CLOSE);
        GetHost().DefaultSysCommand(*this, static_cast<UINT>(wParam) & 0xFFF0u);
        return 0;
    case WM_PAINT:
        GetHost().BeginPaint(*this);
        GetHost().EndPaint(*this);
        return 0;
    case WM_ICONERASEBKGND: GetHost().EraseIconBackground(*this); return 1;
    case WM_SETICON: {
        // The message carries the icon handle in its lParam.
        const auto icon = reinterpret_cast<HICON>(lParam);  // NOLINT(performance-no-int-to-ptr)
        GetHost().SetIcon(*this, icon, wParam == ICON_BIG);
    }
        return 0;
    default: return 0;
    }
}
