// Every command of the calculator window, driven through the headless host
// as a user drives it, on two arbitrary texts.
//
// Input: text one, a NUL byte, text two, a NUL byte, then one byte per
// user action (see NextAction); a byte after an action that needs a
// parameter is that parameter. After every command the window must still
// hold the typed matrices, and the arithmetic commands must show what the
// engine computes from them.
#include "fuzz/FuzzCheck.h"
#include "platform/core/WindowMessages.h"
#include "platform/headless/HeadlessHost.h"
#include "res/ResourceIds.h"
#include "ui/CalculatorDlg.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

using namespace headless;

namespace {

constexpr std::size_t kMaxInput = 4096;
constexpr std::size_t kMaxActions = 24;
// Bytes pasted or typed into one edit per run: the matrices stay at most
// a few hundred rows and columns, so that no run takes long.
constexpr std::size_t kMaxInsertedBytes = 1024;
constexpr std::size_t kMaxTypedBytes = 48;

// The random data dialog writes develop.txt into the current directory:
// while it runs, that is a scratch directory of this process.
std::string g_home;
std::string g_scratch;

void ChangeDirectory(const std::string& directory)
{
    if (chdir(directory.c_str()) != 0) {
        std::perror(directory.c_str());
        std::abort();
    }
}

void RemoveScratch()
{
    std::remove((g_scratch + "/develop.txt").c_str());
    rmdir(g_scratch.c_str());
}

std::string Field(const HeadlessHost& host, int id)
{
    return host.Text(IDD_CALCULATOR_DIALOG, id).str();
}

CRealMatrix Parse(const std::string& text)
{
    CRealMatrix m;
    m.ParseText(text, " ", TRUE);
    return m;
}

bool SameShape(const CRealMatrix& a, const CRealMatrix& b)
{
    return a.GetRowCount() == b.GetRowCount() && a.GetColCount() == b.GetColCount();
}

// What the result field must show after a command, computed from the
// input fields; false when the command has no simple expectation.
bool ExpectedResult(int command, const std::string& one, const std::string& two, std::string& expected)
{
    const CRealMatrix A = Parse(one);
    const CRealMatrix B = Parse(two);
    switch (command) {
    case IDC_MATRIX_ADD: expected = SameShape(A, B) ? A.Add(B).FormatText(" ", TRUE).str() : ""; return true;
    case IDC_MATRIX_SUBTRACT: expected = SameShape(A, B) ? A.Subtract(B).FormatText(" ", TRUE).str() : ""; return true;
    case IDC_MATRIX_MULTIPLY:
        expected = B.GetRowCount() == A.GetColCount() ? A.Multiply(B).FormatText(" ", TRUE).str() : "";
        return true;
    case IDC_MATRIX_TRANSPOSE: expected = A.Transpose().FormatText(" ", TRUE).str(); return true;
    case IDC_MATRIX_DETERMINANT: {
        if (A.GetRowCount() != A.GetColCount()) return false;  // a box; the field keeps what it had
        CRealMatrix copy = A;
        CString text;
        text.Format("%f", copy.Determinant());
        expected = text.str();
        return true;
    }
    default: return false;
    }
}

// Clicks a command button, then checks the fields.
void AddCommand(std::vector<Action>& script, int command)
{
    auto before = std::make_shared<std::array<std::string, 2>>();
    script.push_back(Call([before](HeadlessHost& host) {
        *before = {Field(host, IDC_MATRIX_ONE), Field(host, IDC_MATRIX_TWO)};
    }));
    script.push_back(Click(command));
    script.push_back(Call([before, command](HeadlessHost& host) {
        const std::string one = Field(host, IDC_MATRIX_ONE);
        const std::string two = Field(host, IDC_MATRIX_TWO);
        FUZZ_CHECK(one == (*before)[0] && two == (*before)[1], "command %d changed an input field", command);
        std::string expected;
        if (ExpectedResult(command, one, two, expected))
            FUZZ_CHECK(Field(host, IDC_RESULT) == expected, "command %d shows \"%.200s\", expected \"%.200s\"", command,
                       Field(host, IDC_RESULT).c_str(), expected.c_str());
    }));
}

std::string SmallNumber(std::uint8_t b, int lowest, int count)
{
    std::string text = std::to_string(lowest + b % count);
    if (b & 0x80) text += "x";  // trailing junk after the digits
    return text;
}

class ScriptBuilder {
public:
    ScriptBuilder(std::string_view one, std::string_view two, std::string_view actions)
        : m_texts{std::string(one), std::string(two)}, m_actions(actions)
    {
    }

    std::vector<Action> Build()
    {
        for (std::size_t n = 0; n < kMaxActions && m_pos < m_actions.size() && !m_ended; ++n) NextAction();
        return std::move(m_script);
    }

private:
    std::uint8_t Byte() { return m_pos < m_actions.size() ? static_cast<std::uint8_t>(m_actions[m_pos++]) : 0; }

    void Insert(int which, bool typed)
    {
        const int edit = which == 0 ? IDC_MATRIX_ONE : IDC_MATRIX_TWO;
        std::string text = m_texts[static_cast<std::size_t>(which)];
        if (typed && text.size() > kMaxTypedBytes) text.resize(kMaxTypedBytes);
        std::size_t& inserted = m_inserted[static_cast<std::size_t>(which)];
        if (inserted + text.size() > kMaxInsertedBytes) return;
        inserted += text.size();
        m_script.push_back(Focus(edit));
        if (!text.empty()) m_script.push_back(typed ? Type(text) : Paste(text));
    }

    void Clear()
    {
        m_script.push_back(Click(IDC_CLEAR_DATA));
        m_inserted = {0, 0};
        m_countsEmpty = true;
    }

    void NextAction()
    {
        static constexpr int kCommands[] = {IDC_MATRIX_ADD,           IDC_MATRIX_SUBTRACT, IDC_MATRIX_MULTIPLY,
                                            IDC_MATRIX_TRANSPOSE,     IDC_MATRIX_INVERSE,  IDC_MATRIX_DETERMINANT,
                                            IDC_MATRIX_TRIANGULARIZE, IDC_MATRIX_LU,       IDC_LEAST_SQUARES};
        static constexpr int kPlaceholders[] = {ID_FILE_EXPORT, ID_FILE_SAVE, ID_EDIT_COPY, ID_EDIT_PASTE, ID_EDIT_CUT};
        const std::uint8_t b = Byte();
        switch (b % 24) {
        case 0: Insert(0, false); break;
        case 1: Insert(1, false); break;
        case 2: Insert(0, true); break;
        case 3: Insert(1, true); break;
        case 4:
        case 5:
        case 6:
        case 7:
        case 8:
        case 9:
        case 10:
        case 11:
        case 12: AddCommand(m_script, kCommands[b % 24 - 4]); break;
        case 13: Clear(); break;
        case 14: m_script.push_back(Click(b & 0x80 ? IDC_CHECK_RESULT : IDC_EXPORT_RESULT)); break;
        case 15: {
            // The performance test on a tiny problem; its count fields are
            // typed once after each clear, so they stay tiny.
            const std::uint8_t rows = Byte();
            const std::uint8_t cols = Byte();
            if (!m_countsEmpty) Clear();
            m_script.push_back(Focus(IDC_ROW_COUNT));
            m_script.push_back(Type(SmallNumber(rows, -2, 15)));
            m_script.push_back(Focus(IDC_COLUMN_COUNT));
            m_script.push_back(Type(SmallNumber(cols, -1, 7)));
            m_script.push_back(Click(IDC_PERFORMANCE_TEST));
            m_countsEmpty = false;
            m_inserted = {0, 0};  // the test prints its matrices into the input fields
            break;
        }
        case 16: {
            // The random data dialog writes a tiny develop.txt, then closes.
            const std::uint8_t rows = Byte();
            const std::uint8_t cols = Byte();
            m_script.push_back(Call([](HeadlessHost&) { ChangeDirectory(g_scratch); }));
            m_script.push_back(Menu(ID_EXTENDED_FEATURES));
            m_script.push_back(Focus(IDC_RANDOM_ROWS));
            m_script.push_back(Type(SmallNumber(rows, -1, 8)));
            m_script.push_back(Focus(IDC_RANDOM_COLUMNS));
            m_script.push_back(Type(SmallNumber(cols, -1, 8)));
            m_script.push_back(Click(IDC_GENERATE_DATA));
            m_script.push_back(Press(Key::Escape));
            m_script.push_back(Call([](HeadlessHost&) { ChangeDirectory(g_home); }));
            break;
        }
        case 17:
            m_script.push_back(b & 0x80 ? SysCommand(IDM_ABOUTBOX) : Menu(ID_HELP_ABOUT));
            m_script.push_back(Press(b & 0x40 ? Key::Enter : Key::Escape));
            break;
        case 18:
            m_script.push_back(Menu(ID_FILE_IMPORT));
            m_script.push_back(b & 0x80 ? ChooseFiles({"one.txt", "two.txt"}) : CancelFiles());
            break;
        case 19: {
            const std::size_t pick = Byte();
            m_script.push_back(Call([pick](HeadlessHost& host) {
                const ControlState* combo = host.TopWindow()->Find(IDC_EXTENSION);
                if (combo == nullptr || combo->items.empty()) return;
                host.Perform(Select(IDC_EXTENSION, combo->items[pick % combo->items.size()]));
            }));
            break;
        }
        case 20: m_script.push_back(Menu(kPlaceholders[(b / 24) % 5])); break;
        case 21:
            m_script.push_back(SysCommand(SC_MINIMIZE));
            m_script.push_back(Paint());
            m_script.push_back(SysCommand(SC_RESTORE));
            m_script.push_back(Paint());
            break;
        case 22: {
            // Keys move the focus or press what has it: Enter in an input
            // field is a line break; on a button it clicks (the count
            // fields stay as typed, so the performance test stays tiny).
            const Key keys[] = {Key::Tab, Key::Enter, Key::F1};
            const Key key = keys[(b / 24) % 3];
            m_script.push_back(Press(key));
            if (key == Key::Enter) m_inserted = {m_inserted[0] + 2, m_inserted[1] + 2};
            break;
        }
        default: {
            const int how = (b / 24) % 3;
            m_script.push_back(how == 0 ? Menu(ID_FILE_EXIT) : how == 1 ? SysCommand(SC_CLOSE) : Press(Key::Escape));
            m_ended = true;
            break;
        }
        }
    }

    std::array<std::string, 2> m_texts;
    std::string_view m_actions;
    std::size_t m_pos = 0;
    std::vector<Action> m_script;
    std::array<std::size_t, 2> m_inserted{0, 0};
    bool m_countsEmpty = true;
    bool m_ended = false;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    char directory[] = "/tmp/veltrane-fuzz-window-XXXXXX";
    char* home = getcwd(nullptr, 0);
    if (home == nullptr || mkdtemp(directory) == nullptr) {
        std::perror("veltrane window fuzzer: no scratch directory");
        std::abort();
    }
    g_home = home;
    std::free(home);
    g_scratch = directory;
    std::atexit(RemoveScratch);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > kMaxInput) return -1;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t end1 = std::min(input.find('\0'), input.size());
    const std::string_view rest = end1 < input.size() ? input.substr(end1 + 1) : std::string_view();
    const std::size_t end2 = std::min(rest.find('\0'), rest.size());
    const std::string_view actions = end2 < rest.size() ? rest.substr(end2 + 1) : std::string_view();

    HeadlessHost host;
    host.Script(ScriptBuilder(input.substr(0, end1), rest.substr(0, end2), actions).Build());
    CCalculatorDlg dlg;
    dlg.DoModal();
    FUZZ_CHECK(host.TopWindow() == nullptr, "a dialog is still running after the window ended");
    return 0;
}
