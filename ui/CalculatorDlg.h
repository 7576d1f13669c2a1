#pragma once
// CCalculatorDlg: the calculator window (dialog template 102). Its handlers
// are split by command group: CalculatorDlg.cpp (start-up, focus, clear,
// painting, the message map), MatrixCommand.cpp (the road they share),
// ArithmeticCommands.cpp, SolverCommands.cpp, PerformancePanel.cpp and
// ExtensionCommands.cpp.

#include "base/String.h"
#include "matrix/RealMatrix.h"
#include "platform/core/Dialog.h"
#include "platform/core/WindowTypes.h"

#include <functional>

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

    // Performance test (PerformancePanel.cpp)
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
    // Writes edit 1004 or 1005 for the window logic, which remembers the
    // text: an edit that holds neither that nor what it held when a command
    // began has been typed into meanwhile.
    void WriteMatrixEdit(int editId, const CString& text);
    bool TypedIntoSince(int editId, const CString& before) const;
    CString m_strWrittenOne;  // the window logic's last text in IDC_MATRIX_ONE
    CString m_strWrittenTwo;  // the same for IDC_MATRIX_TWO

    // What a matrix command parses: matrix one alone, or matrix one and two.
    enum class Operands { One, OneAndTwo };
    // The road of every matrix command (MatrixCommand.cpp). Reads the texts
    // of its operands, then, as long work, parses them (each with
    // ParseText(text, " ", TRUE), its outcome not examined), runs compute
    // on them and then format, both of which leave what they make in the
    // caller's locals; the cancel flag is looked at between every two
    // steps. True when all of it ran; false when the user cancelled, and
    // the command then ends as if it had not started. The caller shows
    // the outcome afterwards, on the window's thread.
    using OperandWork = std::function<void(CRealMatrix& one, CRealMatrix& two)>;
    bool RunMatrixCommand(Operands operands, const OperandWork& compute, const std::function<void()>& format);

    enum class TwoOperandOutcome { Shown, Refused, Cancelled };
    TwoOperandOutcome RunTwoOperandCommand(CRealMatrix (CRealMatrix::*operation)(const CRealMatrix&) const,
                                           bool (*shapes)(const CRealMatrix&, const CRealMatrix&));
    void RunSameShapeCommand(CRealMatrix (CRealMatrix::*operation)(const CRealMatrix&) const, const char* refusal);
};
