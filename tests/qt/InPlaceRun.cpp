/*
 * Queues the input, the click and the reading of the fields as one script, then lets the modal
 * dialog play it on a temporary headless host.
 */
#include "tests/qt/InPlaceRun.h"

#include "platform/core/Host.h"
#include "platform/headless/HeadlessHost.h"
#include "res/ResourceIds.h"
#include "ui/CalculatorDlg.h"

#include <vector>

std::map<int, std::string> FieldsAfterRunInPlace(int button, const std::string& one, const std::string& two,
                                                 const std::string& m, const std::string& n)
{
    using namespace headless;
    Host& previous = GetHost();
    std::map<int, std::string> fields;
    {
        HeadlessHost host;
        CCalculatorDlg dlg;
        std::vector<Action> script;
        // Only m decides: with it set, one and two are ignored and n is typed even if empty.
        if (!m.empty()) {
            script = {Focus(IDC_ROW_COUNT), Type(m), Focus(IDC_COLUMN_COUNT), Type(n)};
        } else {
            script.push_back(Call([&](HeadlessHost& h) {
                h.SetControlText(dlg, IDC_MATRIX_ONE, one);
                h.SetControlText(dlg, IDC_MATRIX_TWO, two);
            }));
        }
        script.push_back(Click(button));
        // Work runs in place, so the click's results are there when this step reads them, with the
        // dialog still open.
        script.push_back(Call([&](HeadlessHost& h) {
            for (const int id :
                 {IDC_MATRIX_ONE, IDC_MATRIX_TWO, IDC_RESULT, IDC_ROW_COUNT, IDC_COLUMN_COUNT, IDC_ELAPSED_TIME})
                fields[id] = h.Text(IDD_CALCULATOR_DIALOG, id).str();
        }));
        host.Script(std::move(script));
        dlg.DoModal();
    }
    // By now the block has destroyed the dialog, then its host.
    SetHost(&previous);
    return fields;
}
