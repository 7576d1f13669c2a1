// The road every matrix command takes: read the typed texts, parse them,
// compute, format, each step of it a step of the long work, the cancel flag
// looked at between every two.
#include "matrix/Cancellation.h"
#include "matrix/RealMatrix.h"
#include "res/ResourceIds.h"
#include "ui/CalculatorDlg.h"

bool CCalculatorDlg::RunMatrixCommand(Operands operands, const OperandWork& compute,
                                      const std::function<void()>& format)
{
    // Only the edits the command parses: the result field is only written.
    m_strMatrixOne = GetDlgItemText(IDC_MATRIX_ONE);
    const bool both = operands == Operands::OneAndTwo;
    if (both) m_strMatrixTwo = GetDlgItemText(IDC_MATRIX_TWO);
    // The members are read in place: until both are parsed no handler runs
    // (what the user starts waits for the command), and the engine's boxes,
    // inside which another command may run, come later, from compute.
    const CString& textOne = m_strMatrixOne;
    const CString& textTwo = m_strMatrixTwo;
    return RunLongWork([&](CWorkProgress& progress) {
               progress.Step(WorkStep::Reading);
               CRealMatrix one, two;
               one.ParseText(textOne, " ", TRUE);
               ThrowIfCancelled();
               if (both) two.ParseText(textTwo, " ", TRUE);
               ThrowIfCancelled();
               progress.Step(WorkStep::Computing);
               compute(one, two);
               ThrowIfCancelled();
               progress.Step(WorkStep::Showing);
               format();
               ThrowIfCancelled();
           }) != FALSE;
}
