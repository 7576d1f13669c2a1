// The calculator window: construction, start-up state, first focus of the
// input fields, the clear command, painting while minimised, and the
// message map that binds every message and command to its handler.
#include "ui/CalculatorDlg.h"

#include "platform/core/PaintDC.h"
#include "platform/core/WinApp.h"
#include "res/ResourceIds.h"
#include "ui/AboutInfoDlg.h"

CCalculatorDlg::CCalculatorDlg(CDialog* parent)
    : CDialog(IDD_CALCULATOR_DIALOG, parent), m_hIcon(AfxGetApp() ? AfxGetApp()->LoadIcon(IDR_MAINFRAME) : nullptr)
{
}

CCalculatorDlg::~CCalculatorDlg() = default;

const MessageMapBase& CCalculatorDlg::MessageMapTable()
{
    using Map = MessageMap<CCalculatorDlg>;
    static const Map map{
        Map::OnMessage(WM_SYSCOMMAND, "OnSysCommand",
                       [](CCalculatorDlg& d, WPARAM w, LPARAM l) -> LRESULT {
                           d.OnSysCommand(static_cast<UINT>(w), l);
                           return 0;
                       }),
        Map::OnMessage(WM_PAINT, "OnPaint", Map::Void<&CCalculatorDlg::OnPaint>),
        Map::OnMessage(WM_QUERYDRAGICON, "OnQueryDragIcon",
                       [](CCalculatorDlg& d, WPARAM, LPARAM) { return reinterpret_cast<LRESULT>(d.OnQueryDragIcon()); }),
        Map::OnMessage(WM_CLOSE, "Default", [](CCalculatorDlg& d, WPARAM, LPARAM) { return d.Default(); }),
        Map::OnControl(BN_CLICKED, IDC_MATRIX_ADD, "OnMatrixAdd", Map::Void<&CCalculatorDlg::OnMatrixAdd>),
        Map::OnControl(BN_CLICKED, IDC_MATRIX_SUBTRACT, "OnMatrixSubtract", Map::Void<&CCalculatorDlg::OnMatrixSubtract>),
        Map::OnControl(BN_CLICKED, IDC_MATRIX_MULTIPLY, "OnMatrixMultiply", Map::Void<&CCalculatorDlg::OnMatrixMultiply>),
        Map::OnControl(BN_CLICKED, IDC_MATRIX_TRANSPOSE, "OnMatrixTranspose",
                       Map::Void<&CCalculatorDlg::OnMatrixTranspose>),
        Map::OnControl(BN_CLICKED, IDC_MATRIX_INVERSE, "OnMatrixInverse", Map::Void<&CCalculatorDlg::OnMatrixInverse>),
        Map::OnControl(BN_CLICKED, IDC_MATRIX_DETERMINANT, "OnMatrixDeterminant",
                       Map::Void<&CCalculatorDlg::OnMatrixDeterminant>),
        Map::OnControl(BN_CLICKED, IDC_MATRIX_TRIANGULARIZE, "OnMatrixTriangularize",
                       Map::Void<&CCalculatorDlg::OnMatrixTriangularize>),
        Map::OnControl(BN_CLICKED, IDC_MATRIX_LU, "OnMatrixDecomposeLU", Map::Void<&CCalculatorDlg::OnMatrixDecomposeLU>),
        Map::OnControl(BN_CLICKED, IDC_LEAST_SQUARES, "OnLeastSquares", Map::Void<&CCalculatorDlg::OnLeastSquares>),
        Map::OnControl(BN_CLICKED, IDC_CLEAR_DATA, "OnClearData", Map::Void<&CCalculatorDlg::OnClearData>),
        Map::OnControl(BN_CLICKED, IDC_PERFORMANCE_TEST, "OnPerformanceTest",
                       Map::Void<&CCalculatorDlg::OnPerformanceTest>),
        Map::OnControl(BN_CLICKED, IDC_CHECK_RESULT, "OnPlaceholder", Map::Void<&CCalculatorDlg::OnPlaceholder>),
        Map::OnControl(EN_SETFOCUS, IDC_MATRIX_ONE, "OnSetFocusMatrixOne", Map::Void<&CCalculatorDlg::OnSetFocusMatrixOne>),
        Map::OnControl(EN_SETFOCUS, IDC_MATRIX_TWO, "OnSetFocusMatrixTwo", Map::Void<&CCalculatorDlg::OnSetFocusMatrixTwo>),
        Map::OnControl(EN_CHANGE, IDC_ROW_COUNT, "OnChangeRowCount", Map::Void<&CCalculatorDlg::OnChangeRowCount>),
        Map::OnControl(EN_CHANGE, IDC_COLUMN_COUNT, "OnChangeColumnCount", Map::Void<&CCalculatorDlg::OnChangeColumnCount>),
        Map::OnControl(CBN_SELENDOK, IDC_EXTENSION, "OnSelectExtension", Map::Void<&CCalculatorDlg::OnSelectExtension>),
        Map::OnCommand(ID_FILE_IMPORT, "OnImportData", Map::Void<&CCalculatorDlg::OnImportData>),
        Map::OnCommand(ID_FILE_EXPORT, "OnPlaceholder", Map::Void<&CCalculatorDlg::OnPlaceholder>),
        Map::OnCommand(ID_FILE_SAVE, "OnPlaceholder", Map::Void<&CCalculatorDlg::OnPlaceholder>),
        Map::OnCommand(ID_EDIT_COPY, "OnPlaceholder", Map::Void<&CCalculatorDlg::OnPlaceholder>),
        Map::OnCommand(ID_EDIT_PASTE, "OnPlaceholder", Map::Void<&CCalculatorDlg::OnPlaceholder>),
        Map::OnCommand(ID_EDIT_CUT, "OnPlaceholder", Map::Void<&CCalculatorDlg::OnPlaceholder>),
        // The platform's OnOK itself, not this window's empty override.
        Map::OnCommand(ID_FILE_EXIT, "CDialog::OnOK",
                       [](CCalculatorDlg& d, WPARAM, LPARAM) -> LRESULT {
                           d.CDialog::OnOK();
                           return 0;
                       }),
        Map::OnCommand(ID_EXTENDED_FEATURES, "OnExtendedFeatures", Map::Void<&CCalculatorDlg::OnExtendedFeatures>),
        Map::OnCommand(ID_HELP_ABOUT, "OnShowAboutBox", Map::Void<&CCalculatorDlg::OnShowAboutBox>),
    };
    return map;
}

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
    CPaintDC dc(this);
    SendMessage(WM_ICONERASEBKGND, dc.GetSafeHdc(), 0);
    const int cxIcon = GetSystemMetrics(SM_CXICON);
    const int cyIcon = GetSystemMetrics(SM_CYICON);
    CRect rect;
    GetClientRect(&rect);
    const int x = (rect.Width() - cxIcon + 1) / 2;
    const int y = (rect.Height() - cyIcon + 1) / 2;
    dc.DrawIcon(x, y, m_hIcon);
}

HICON CCalculatorDlg::OnQueryDragIcon()
{
    return m_hIcon;
}

void CCalculatorDlg::ClearOnFirstFocus(bool& firstFocus, CString& text, int editId)
{
    if (!firstFocus) return;
    text.Empty();
    SetDlgItemText(editId, text);
    firstFocus = false;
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
    for (const int id : {IDC_MATRIX_ONE, IDC_MATRIX_TWO, IDC_RESULT, IDC_COLUMN_COUNT, IDC_ROW_COUNT, IDC_ELAPSED_TIME})
        SetDlgItemText(id, "");
}
