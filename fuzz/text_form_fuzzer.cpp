// ParseText in both forms on arbitrary text with arbitrary delimiters, then
// FormatText of what was read and a second reading of that text.
//
// Input: the low three bits of byte 0 give the number of delimiter bytes
// that follow it; the rest of the input is the text, repeated as often as
// the high five bits of byte 0 say (times 16), so that texts long enough
// to be read in shares over threads come from short inputs.
#include "fuzz/FuzzCheck.h"
#include "matrix/NumberText.h"
#include "matrix/RealMatrix.h"
#include "matrix/parallel/ThreadPool.h"
#include "tests/support/TextScanner.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

namespace {

constexpr std::size_t kMaxInput = 4096;
constexpr std::size_t kRepeatStep = 16;
// The line form reads at most lines x first-line fields elements; larger
// texts are not read here, so that every run stays small.
constexpr long long kMaxLineElements = 1 << 22;
// The flat form takes its counts from the text. Larger counts are legal
// but only allocate and print: they are not read here, so that every run
// stays small.
constexpr long long kMaxFlatElements = 1 << 16;

// The counts ParseFlat will read: its first two fields, read the same way.
void DeclaredCounts(const CString& text, const CString& delims, int& rows, int& cols)
{
    CTextScanner scanner(text);
    scanner.SetDelimiters(delims);
    CString token;
    scanner.NextToken(token);
    rows = numtext::TextToCount(token.Trim().str());
    scanner.NextToken(token);
    cols = numtext::TextToCount(token.Trim().str());
}

// Whether the delimiters keep the printed fields apart: no byte of them
// may occur in what "%9.4f" prints, nor, in the line form, a line break
// (the whole delimiter string stands between two fields).
bool SeparatesPrintedFields(const CString& delims, bool byLines)
{
    if (delims.IsEmpty()) return false;
    for (const char byte : delims.str()) {
        if (std::string_view("0123456789-.nanif").find(byte) != std::string_view::npos) return false;
        if (byLines && (byte == '\r' || byte == '\n')) return false;
    }
    return true;
}

// Whether printing and reading again gives the same text: every element is
// finite and small enough that four decimals pin down the same double.
bool PrintsStably(const CRealMatrix& m)
{
    for (int i = 0; i < m.GetRowCount(); ++i)
        for (int j = 0; j < m.GetColCount(); ++j)
            if (!(std::fabs(m.GetAt(i, j)) < 1e9)) return false;
    return true;
}

// At least as many elements as the line form will read: one row per line
// break and one more, as many columns as the first line has fields.
long long LineElementsBound(const CString& text, const CString& delims)
{
    const std::string& bytes = text.str();
    long long lines = 1;
    for (const char byte : bytes) lines += byte == '\n' || byte == '\r';
    CTextScanner firstLine(CString(bytes.substr(0, bytes.find_first_of("\r\n"))));
    firstLine.SetDelimiters(delims);
    CString token;
    long long fields = 0;
    while (firstLine.NextToken(token)) ++fields;
    return lines * fields;
}

void CheckLines(const CString& text, const CString& delims)
{
    if (LineElementsBound(text, delims) > kMaxLineElements) return;
    CRealMatrix m;
    const BOOL ok = m.ParseText(text, delims, TRUE);
    FUZZ_CHECK(ok == !text.IsEmpty(), "the line form refused a text of %zu bytes", text.size());
    if (!ok) return;
    FUZZ_CHECK(m.GetRowCount() >= 0 && m.GetColCount() >= 0 && (m.GetColCount() == 0 || m.Data() != nullptr),
               "line form gave %d x %d", m.GetRowCount(), m.GetColCount());
    const CString printed = m.FormatText(delims, TRUE);
    if (m.GetRowCount() == 0 || m.GetColCount() == 0 || !SeparatesPrintedFields(delims, true)) return;

    CRealMatrix again;
    FUZZ_CHECK(again.ParseText(printed, delims, TRUE), "its own print was refused");
    FUZZ_CHECK(again.GetRowCount() == m.GetRowCount() && again.GetColCount() == m.GetColCount(),
               "read back as %d x %d, printed %d x %d", again.GetRowCount(), again.GetColCount(), m.GetRowCount(),
               m.GetColCount());
    if (PrintsStably(m)) FUZZ_CHECK(again.FormatText(delims, TRUE) == printed, "the print changed on reading it back");
}

void CheckFlat(const CString& text, const CString& delims)
{
    int rows = 0;
    int cols = 0;
    DeclaredCounts(text, delims, rows, cols);
    if (rows > kMaxFlatElements || cols > kMaxFlatElements || static_cast<long long>(rows) * cols > kMaxFlatElements)
        return;

    CRealMatrix m;
    const BOOL ok = m.ParseText(text, delims, FALSE);
    FUZZ_CHECK(ok == (!text.IsEmpty() && rows >= 0 && cols >= 0), "flat form: %d x %d gave %d", rows, cols, ok);
    if (!ok) return;
    FUZZ_CHECK(m.GetRowCount() == rows && m.GetColCount() == cols, "flat form read %d x %d as %d x %d", rows, cols,
               m.GetRowCount(), m.GetColCount());
    const CString printed = m.FormatText(delims, FALSE);
    if (!SeparatesPrintedFields(delims, false)) return;

    // The print has no counts: put them in front and read it again.
    const std::string separator(1, delims.str()[0]);
    const CString withCounts(std::to_string(rows) + separator + std::to_string(cols) + separator + printed.str());
    CRealMatrix again;
    FUZZ_CHECK(again.ParseText(withCounts, delims, FALSE), "its own print was refused");
    FUZZ_CHECK(again.GetRowCount() == rows && again.GetColCount() == cols, "read back as %d x %d", again.GetRowCount(),
               again.GetColCount());
    if (PrintsStably(m)) FUZZ_CHECK(again.FormatText(delims, FALSE) == printed, "the print changed on reading it back");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Long texts are read and written in shares over threads: several of
    // them, even where the fuzzer has one processor.
    parallel::SetThreadCount(3);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0 || size > kMaxInput) return -1;
    const std::size_t delimCount = std::min<std::size_t>(data[0] & 7u, size - 1);
    const std::size_t copies = 1 + (data[0] >> 3) * kRepeatStep;
    const char* bytes = reinterpret_cast<const char*>(data);
    const CString delims(bytes + 1, delimCount);
    const std::string_view once(bytes + 1 + delimCount, size - 1 - delimCount);
    std::string repeated;
    repeated.reserve(once.size() * copies);
    for (std::size_t k = 0; k < copies; ++k) repeated += once;
    const CString text(std::move(repeated));
    CheckLines(text, delims);
    CheckFlat(text, delims);
    return 0;
}
