#pragma once
// CCalculatorDlg: the calculator window (dialog template 102). Its handlers
// are split by command group: CalculatorDlg.cpp (start-up, focus, clear,
// painting, the message map), ArithmeticCommands.cpp, SolverCommands.cpp,
// PerformanceTest.cpp and ExtensionCommands.cpp.

#include "base/String.h"
#include "matrix/RealMatrix.h"
#include "platform/core/Dialog.h"
#include "platform/core/WindowTypes.h"

class CCalculatorDlg : public CDialog {
public:
    explicit CCalculatorDlg(CDialog* parent = nullptr);
    ~CCalculatorDlg() override;

    bool m_bFirstFocusOne = true;  // until IDC_MATRIX_ONE has had the focus once
    bool m_bFirstFocusTwo = true;  // until IDC_MATRIX_TWO has had the focus once
    CString m_strMatrixOne;        // IDC_MATRIX_ONE
    CString m_strMatrixTwo;        // IDC_MATRIX_TWO
    CString m_strResult;           // IDC_RESULT
    HICON m_hIcon;                 // icon 128
    CString m_strOutput;           // formatted output of the solver commands

    static const MessageMapBase& MessageMapTable();

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnOK() override;  // Enter in a single-line edit does nothing
    const MessageMapBase* GetMessageMap() const override { return &MessageMapTable(); }

    // Start-up and window (CalculatorDlg.cpp)
    void OnSysCommand(UINT nID, LPARAM lParam);
    void OnPaint();
    HICON OnQueryDragIcon();
    void OnSetFocusMatrixOne();
    void OnSetFocusMatrixTwo();
    void OnClearData();

    // Arithmetic commands (ArithmeticCommands.cpp)
    void OnMatrixAdd();
    void OnMatrixSubtract();
    void OnMatrixMultiply();
    void OnMatrixTranspose();

    // Solver commands (SolverCommands.cpp)
    void OnMatrixInverse();
    void OnMatrixDeterminant();
    void OnMatrixTriangularize();
    void OnMatrixDecomposeLU();
    void OnLeastSquares();

    // Performance test (PerformanceTest.cpp)
    void OnPerformanceTest();
    void OnChangeRowCount();
    void OnChangeColumnCount();

    // Menus, about box and placeholders (ExtensionCommands.cpp)
    void OnImportData();
    void OnSelectExtension();
    void OnExtendedFeatures();
    void OnShowAboutBox();
    void OnPlaceholder();  // the empty handler of the placeholder items

private:
    void ClearOnFirstFocus(bool& firstFocus, CString& text, int editId);
    enum class TwoOperandOutcome { Shown, Refused, Cancelled };
    TwoOperandOutcome RunTwoOperandCommand(CRealMatrix (CRealMatrix::*operation)(const CRealMatrix&) const,
                                           bool (*shapes)(const CRealMatrix&, const CRealMatrix&));
    void RunSameShapeCommand(CRealMatrix (CRealMatrix::*operation)(const CRealMatrix&) const, const char* refusal);
};
