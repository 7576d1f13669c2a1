// The calculator window: construction, start-up state, first focus of the
// input fields, the clear command, painting while minimised, and the
// message map that binds every message and command to its handler.
#include "ui/CalculatorDlg.h"

#include "platform/core/PaintDC.h"
#include "platform/core/WinApp.h"
#include "res/ResourceIds.h"
#include "ui/AboutInfoDlg.h"

// The icon is loaded once here and serves start-up, painting and dragging; with no application
// object the handle stays null instead of a null pointer being followed.
CCalculatorDlg::CCalculatorDlg(CDialog* parent)
    : CDialog(IDD_CALCULATOR_DIALOG, parent), m_hIcon(AfxGetApp() ? AfxGetApp()->LoadIcon(IDR_MAINFRAME) : nullptr)
{
}

CCalculatorDlg::~CCalculatorDlg() = default;

const MessageMapBase& CCalculatorDlg::MessageMapTable()
{
    using Map = MessageMap<CCalculatorDlg>;
    // Built at the first call and shared by every instance, so it holds no state of a single
    // window. An entry with a lambda adapts the raw message parameters, or the handler's result,
    // where the handler's own signature differs; a new handler of that kind needs one too.
    static const Map map{
        Map::OnMessage<&CCalculatorDlg::OnSysCommand>(WM_SYSCOMMAND,
                                                      [](CCalculatorDlg& d, WPARAM w, LPARAM l) -> LRESULT {
                                                          d.OnSysCommand(static_cast<UINT>(w), l);
                                                          return 0;
                                                      }),
        Map::OnMessage<&CCalculatorDlg::OnPaint>(WM_PAINT),
        Map::OnMessage<&CCalculatorDlg::OnQueryDragIcon>(
            WM_QUERYDRAGICON,
            [](CCalculatorDlg& d, WPARAM, LPARAM) { return reinterpret_cast<LRESULT>(d.OnQueryDragIcon()); }),
        Map::OnMessage<&CDialog::Default>(WM_CLOSE, [](CCalculatorDlg& d, WPARAM, LPARAM) { return d.Default(); }),
        Map::OnControl<&CCalculatorDlg::OnMatrixAdd>(BN_CLICKED, IDC_MATRIX_ADD),
        Map::OnControl<&CCalculatorDlg::OnMatrixSubtract>(BN_CLICKED, IDC_MATRIX_SUBTRACT),
        Map::OnControl<&CCalculatorDlg::OnMatrixMultiply>(BN_CLICKED, IDC_MATRIX_MULTIPLY),
        Map::OnControl<&CCalculatorDlg::OnMatrixTranspose>(BN_CLICKED, IDC_MATRIX_TRANSPOSE),
        Map::OnControl<&CCalculatorDlg::OnMatrixInverse>(BN_CLICKED, IDC_MATRIX_INVERSE),
        Map::OnControl<&CCalculatorDlg::OnMatrixDeterminant>(BN_CLICKED, IDC_MATRIX_DETERMINANT),
        Map::OnControl<&CCalculatorDlg::OnMatrixTriangularize>(BN_CLICKED, IDC_MATRIX_TRIANGULARIZE),
        Map::OnControl<&CCalculatorDlg::OnMatrixDecomposeLU>(BN_CLICKED, IDC_MATRIX_LU),
        Map::OnControl<&CCalculatorDlg::OnLeastSquares>(BN_CLICKED, IDC_LEAST_SQUARES),
        Map::OnControl<&CCalculatorDlg::OnClearData>(BN_CLICKED, IDC_CLEAR_DATA),
        Map::OnControl<&CCalculatorDlg::OnPerformanceTest>(BN_CLICKED, IDC_PERFORMANCE_TEST),
        Map::OnControl<&CCalculatorDlg::OnPlaceholder>(BN_CLICKED, IDC_CHECK_RESULT),
        Map::OnControl<&CCalculatorDlg::OnSetFocusMatrixOne>(EN_SETFOCUS, IDC_MATRIX_ONE),
        Map::OnControl<&CCalculatorDlg::OnSetFocusMatrixTwo>(EN_SETFOCUS, IDC_MATRIX_TWO),
        Map::OnControl<&CCalculatorDlg::OnChangeRowCount>(EN_CHANGE, IDC_ROW_COUNT),
        Map::OnControl<&CCalculatorDlg::OnChangeColumnCount>(EN_CHANGE, IDC_COLUMN_COUNT),
        Map::OnControl<&CCalculatorDlg::OnSelectExtension>(CBN_SELENDOK, IDC_EXTENSION),
        Map::OnCommand<&CCalculatorDlg::OnImportData>(ID_FILE_IMPORT),
        Map::OnCommand<&CCalculatorDlg::OnPlaceholder>(ID_FILE_EXPORT),
        Map::OnCommand<&CCalculatorDlg::OnPlaceholder>(ID_FILE_SAVE),
        Map::OnCommand<&CCalculatorDlg::OnPlaceholder>(ID_EDIT_COPY),
        Map::OnCommand<&CCalculatorDlg::OnPlaceholder>(ID_EDIT_PASTE),
        Map::OnCommand<&CCalculatorDlg::OnPlaceholder>(ID_EDIT_CUT),
        // The platform's OnOK itself, not this window's empty override.
        Map::OnCommand<&CDialog::OnOK>(ID_FILE_EXIT,
                                       [](CCalculatorDlg& d, WPARAM, LPARAM) -> LRESULT {
                                           // The qualified name switches virtual dispatch off: a
                                           // plain OnOK() would land in the empty override and the
                                           // exit item would do nothing.
                                           d.CDialog::OnOK();
                                           return 0;
                                       }),
        Map::OnCommand<&CCalculatorDlg::OnExtendedFeatures>(ID_EXTENDED_FEATURES),
        Map::OnCommand<&CCalculatorDlg::OnShowAboutBox>(ID_HELP_ABOUT),
    };
    return map;
}

// Runs in both directions: UpdateData(FALSE) copies the three members into the edits,
// UpdateData(TRUE) copies the edits back over all three members, m_strResult included. It bypasses
// WriteMatrixEdit, so text written this way is not remembered as the window logic's own.
void CCalculatorDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Text(pDX, IDC_MATRIX_ONE, m_strMatrixOne);
    DDX_Text(pDX, IDC_MATRIX_TWO, m_strMatrixTwo);
    DDX_Text(pDX, IDC_RESULT, m_strResult);
}

BOOL CCalculatorDlg::OnInitDialog()
{
    CDialog::OnInitDialog();

    // FALSE asks for this window's own copy of the system menu, which may be changed without
    // touching other windows. If the string resource yields no text, neither the separator nor the
    // item is added.
    if (CMenu* pSysMenu = GetSystemMenu(FALSE)) {
        CString strAboutMenu;
        strAboutMenu.LoadString(IDS_ABOUTBOX);
        if (!strAboutMenu.IsEmpty()) {
            pSysMenu->AppendMenu(MF_SEPARATOR);
            pSysMenu->AppendMenu(MF_STRING, IDM_ABOUTBOX, strAboutMenu);
        }
    }

    CMenu menu;
    if (menu.LoadMenu(IDR_MAIN_MENU)) SetMenu(&menu);  // the window keeps it to its end

    SendMessage(WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIcon));
    SendMessage(WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_hIcon));

    // Set together with the prompts below, which are to vanish when the user first enters each
    // field.
    m_bFirstFocusOne = true;
    m_bFirstFocusTwo = true;
    m_strMatrixOne = "请输入 m*n型 矩阵一:";
    m_strMatrixTwo = "请输入 m*n型 矩阵二:";
    m_strResult = "显示运算结果区域.";
    UpdateData(FALSE);
    return TRUE;  // the focus goes to the first tab stop, IDC_MATRIX_ADD
}

void CCalculatorDlg::OnOK() {}

void CCalculatorDlg::OnSysCommand(UINT nID, LPARAM lParam)
{
    // The low four bits of a system command are used by the system itself, so they are masked off
    // before comparing: 0xF012 becomes 0xF010. IDM_ABOUTBOX must therefore have those bits clear,
    // or the test could never match.
    if ((nID & 0xFFF0u) == IDM_ABOUTBOX) {
        CAboutInfoDlg dlgAbout;
        dlgAbout.DoModal();
    } else {
        CDialog::OnSysCommand(nID, lParam);
    }
}

void CCalculatorDlg::OnPaint()
{
    if (!IsIconic()) {
        CDialog::OnPaint();
        return;
    }
    // Constructed before any drawing: it begins the paint and its destructor ends it, which
    // validates the update region. Without that, WM_PAINT would keep coming.
    CPaintDC dc(this);
    SendMessage(WM_ICONERASEBKGND, dc.GetSafeHdc(), 0);
    const int cxIcon = GetSystemMetrics(SM_CXICON);
    const int cyIcon = GetSystemMetrics(SM_CYICON);
    CRect rect;
    GetClientRect(&rect);
    // Centres the icon, the added 1 rounding an odd remainder up: a client width of 37 and an icon
    // of 32 give (37 - 32 + 1) / 2 = 3, a width of 36 gives 2.
    const int x = (rect.Width() - cxIcon + 1) / 2;
    const int y = (rect.Height() - cyIcon + 1) / 2;
    dc.DrawIcon(x, y, m_hIcon);
}

HICON CCalculatorDlg::OnQueryDragIcon()
{
    return m_hIcon;
}

// Both references are members of the window, so the emptied text and the dropped flag outlast the
// call, and a later focus leaves the content alone. The write goes through WriteMatrixEdit so that
// a running test does not take the vanished prompt for typing.
void CCalculatorDlg::ClearOnFirstFocus(bool& firstFocus, CString& text, int editId)
{
    if (!firstFocus) return;
    text.Empty();
    WriteMatrixEdit(editId, text);
    firstFocus = false;
}

void CCalculatorDlg::WriteMatrixEdit(int editId, const CString& text)
{
    (editId == IDC_MATRIX_ONE ? m_strWrittenOne : m_strWrittenTwo) = text;
    SetDlgItemText(editId, text);
}

// Compares content, not keystrokes. With before "1 2", an edit emptied by the clear command equals
// the remembered "" and gives false; "3" typed afterwards matches neither and gives true. Typing
// that ends in either known text counts as untouched.
bool CCalculatorDlg::TypedIntoSince(int editId, const CString& before) const
{
    const CString now = GetDlgItemText(editId);
    return now != before && now != (editId == IDC_MATRIX_ONE ? m_strWrittenOne : m_strWrittenTwo);
}

void CCalculatorDlg::OnSetFocusMatrixOne()
{
    ClearOnFirstFocus(m_bFirstFocusOne, m_strMatrixOne, IDC_MATRIX_ONE);
}

void CCalculatorDlg::OnSetFocusMatrixTwo()
{
    ClearOnFirstFocus(m_bFirstFocusTwo, m_strMatrixTwo, IDC_MATRIX_TWO);
}

void CCalculatorDlg::OnClearData()
{
    // The matrix edits are cleared through WriteMatrixEdit, so a test still under way sees the
    // window's own write and may fill them with its data. The text members keep their old values;
    // commands read the edits afresh.
    WriteMatrixEdit(IDC_MATRIX_ONE, "");
    WriteMatrixEdit(IDC_MATRIX_TWO, "");
    for (const int id : {IDC_RESULT, IDC_COLUMN_COUNT, IDC_ROW_COUNT, IDC_ELAPSED_TIME}) SetDlgItemText(id, "");
}
