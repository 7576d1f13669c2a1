/*
 * Turns lines of text into rows of doubles for the two line-based formats. Opening a source reads
 * as far as the first row to fix the column count and then rewinds, so the first ReadRows delivers
 * that row. Each ReadRows has two stages: the calling thread collects up to maxRows lines in order
 * under a hold on the reader, then ParseRows turns them into numbers, on the pool's threads when
 * there are enough of them. The stages are arranged so that the fault on the earliest line is the
 * one raised.
 */
#include "matrix/stream/TextSources.h"

#include "base/String.h"
#include "matrix/NumberText.h"
#include "matrix/TextFields.h"
#include "matrix/parallel/ThreadPool.h"
#include "matrix/stream/DataFault.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstring>
#include <exception>
#include <string>

namespace stream {

namespace {

bool IsWhiteSpace(char byte)
{
    return CString::IsWhiteSpace(static_cast<unsigned char>(byte));
}

void Trim(const char*& first, const char*& last)
{
    while (first != last && IsWhiteSpace(*first)) ++first;
    while (last != first && IsWhiteSpace(last[-1])) --last;
}

const textform::DelimiterSet& Blanks()
{
    static const textform::DelimiterSet blanks(" ");
    return blanks;
}

std::string Count(long long count, const char* one, const char* many)
{
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// The fields of a CSV line, one after another.
class CsvFields {
public:
    CsvFields(const char* first, const char* last) : m_pos(first), m_last(last) {}
    bool Next(std::string_view& field)
    {
        // m_done marks the field that ran to the end of the line, so an empty last field still
        // counts once: "1,2," gives "1", "2" and "", the three that CountCsvFields finds as commas
        // plus one.
        if (m_done) return false;
        const char* start = m_pos;
        while (m_pos != m_last && *m_pos != ',') ++m_pos;
        field = std::string_view(start, static_cast<std::size_t>(m_pos - start));
        if (m_pos == m_last)
            m_done = true;
        else
            ++m_pos;
        return true;
    }

private:
    const char* m_pos;
    const char* m_last;
    bool m_done = false;
};

// A row of another number of fields than the first row's is refused.
void ThrowUnlessColumns(const std::string& file, long long line, long long count, int columns)
{
    if (count != columns)
        ThrowLineFault(file, line,
                       Count(count, "field", "fields") + " where the first row has " + std::to_string(columns));
}

long long CountCsvFields(const char* first, const char* last)
{
    long long count = 1;
    for (const char* p = first; p != last; ++p) count += *p == ',' ? 1 : 0;
    return count;
}

}  // namespace

void ParseRows(std::size_t count, const std::function<void(std::size_t)>& parse)
{
    // 600 rows make (600 + 255) / 256 = 3 tasks; 256 or fewer make one, which runs on the calling
    // thread, where the first fault ends the loop.
    const std::size_t tasks = (count + kParseTaskRows - 1) / kParseTaskRows;
    if (tasks <= 1 || parallel::ThreadCount() <= 1) {
        for (std::size_t k = 0; k < count; ++k) parse(k);
        return;
    }
    // Each task keeps its own first fault; the earliest task's is raised.
    std::vector<std::exception_ptr> faults(tasks);
    // An exception stays inside its task and the other tasks run on. Rows within a task go in
    // rising order and tasks cover rising ranges, so the first stored fault belongs to the lowest
    // k: with rows 300 and 520 bad, task 1 supplies the fault.
    parallel::ParallelFor(tasks, [&](std::size_t task) {
        try {
            for (std::size_t k = task * kParseTaskRows; k < std::min(count, (task + 1) * kParseTaskRows); ++k) parse(k);
        } catch (...) {
            faults[task] = std::current_exception();
        }
    });
    for (const std::exception_ptr& fault : faults)
        if (fault) std::rethrow_exception(fault);
}

void HeldLines::Begin()
{
    // The spans are cleared here and not after Parse, because ReadRows returns Count() once the
    // parse is done.
    m_spans.clear();
    m_lines.BeginHold();
}

void HeldLines::Keep(const char* first, const char* last, long long number)
{
    const char* base = m_lines.HoldBase();
    m_spans.push_back({static_cast<std::size_t>(first - base), static_cast<std::size_t>(last - base), number});
}

void HeldLines::Parse(const std::function<void(std::size_t, const char*, const char*, long long)>& parse)
{
    const char* base = m_lines.HoldBase();
    ParseRows(m_spans.size(), [&](std::size_t k) {
        const Span& span = m_spans[k];
        parse(k, base + span.first, base + span.last, span.number);
    });
    m_lines.EndHold();
}

// ---------------------------------------------------------------- text form

TextFormSource::TextFormSource(const std::string& name) : ObservationSource(name), m_file(name), m_lines(m_file)
{
    const char *first = nullptr, *last = nullptr;
    long long number = 0;
    while (m_lines.Next(first, last, number)) {
        if (first == last) continue;  // an empty line vanishes
        Trim(first, last);
        // The column count is still 0 here, so a file whose first non-empty line is white space
        // alone is refused as holding no rows, even when rows follow.
        if (first == last) break;  // white space alone ends the matrix
        const int count = textform::CountFields(first, last, Blanks());
        if (count == INT_MAX) ThrowLineFault(Name(), number, "too many fields");
        m_columns = count;
        break;
    }
    if (m_columns == 0) ThrowFault(Name(), "holds no rows");
    Rewind();
}

void TextFormSource::Rewind()
{
    m_lines.Rewind();
    // Each pass must meet the white-space line afresh; a number left from the last pass would
    // refuse the new pass's first row.
    m_blankLine = 0;
}

long TextFormSource::ReadRows(double* rows, long maxRows)
{
    // The lines are found in order here; a fault found meanwhile (a row
    // after a blank line) waits until the rows before it are read, so that
    // the first fault in the file is the one reported.
    std::string fault;
    long long faultLine = 0;
    const char *first = nullptr, *last = nullptr;
    long long number = 0;
    m_held.Begin();
    // The count is tested before Next, so a full block leaves the following line unread for the
    // next call.
    while (m_held.Count() < maxRows && m_lines.Next(first, last, number)) {
        if (first == last) continue;
        Trim(first, last);
        if (first == last) {
            // Kept in a member, since the row that makes this line a fault may come only in a
            // later block.
            if (m_blankLine == 0) m_blankLine = number;
            continue;
        }
        if (m_blankLine != 0) {
            fault = "a row after the line of white space at line " + std::to_string(m_blankLine) +
                    " (such a line ends a matrix)";
            faultLine = number;
            break;
        }
        m_held.Keep(first, last, number);
    }
    m_held.Parse([&](std::size_t k, const char* a, const char* b, long long line) {
        // An edit reads "1<tab>2" as the one number 1; in a file that is a
        // table with tabs between its columns, never to be fitted as it reads.
        if (std::memchr(a, '\t', static_cast<std::size_t>(b - a)) != nullptr)
            ThrowLineFault(Name(), line,
                           "a tab inside a row (the text form separates fields by blanks; CSV by commas)");
        // Checked before the fields are read, so that row k fills exactly its own m_columns
        // doubles and tasks do not write into each other's rows.
        ThrowUnlessColumns(Name(), line, textform::CountFields(a, b, Blanks()), m_columns);
        textform::ReadRealFields(a, b, Blanks(), rows + static_cast<long long>(k) * m_columns, m_columns);
    });
    if (faultLine != 0) ThrowLineFault(Name(), faultLine, fault);
    return m_held.Count();
}

// ---------------------------------------------------------------- CSV

bool ReadCsvNumber(std::string_view field, double& value)
{
    std::size_t a = 0, b = field.size();
    while (a < b && (field[a] == ' ' || field[a] == '\t')) ++a;
    while (b > a && (field[b - 1] == ' ' || field[b - 1] == '\t')) --b;
    // Only one pair of quotes is taken off, and blanks inside it are kept, so a quoted number with
    // a space before its first digit is refused.
    if (b - a >= 2 && field[a] == '"' && field[b - 1] == '"') {
        ++a;
        --b;
    }
    if (a < b && field[a] == '+') ++a;
    if (a == b || field[a] == '+' || field[a] == ' ') return false;
    const char* first = field.data() + a;
    const char* last = field.data() + b;
    const auto [end, error] = std::from_chars(first, last, value, std::chars_format::general);
    // Out of range: what the text form's reading gives, +-infinity or zero.
    if (error == std::errc::result_out_of_range && end == last) {
        value = numtext::TextToReal(std::string_view(first, static_cast<std::size_t>(last - first)));
        return true;
    }
    // The whole field must be used up: for "1.5x" the reading stops at the x and the field is no
    // number.
    return error == std::errc() && end == last;
}

// With "x,y" first, no field is a number, so the line becomes the header and the loop goes round
// once more; "1,2" then confirms two columns. A first line "1,abc" is refused at field 2, and a
// second line of names is refused too, because header is already set.
CsvSource::CsvSource(const std::string& name) : ObservationSource(name), m_file(name), m_lines(m_file)
{
    const char *first = nullptr, *last = nullptr;
    long long number = 0;
    bool header = false;
    bool data = false;
    while (NextDataLine(first, last, number)) {
        const long long count = CountCsvFields(first, last);
        if (count >= INT_MAX) ThrowLineFault(Name(), number, "too many fields");
        CsvFields fields(first, last);
        std::string_view field;
        double value = 0.0;
        long long numbers = 0;
        long long firstText = 0;  // the first field that is no number, from 1
        for (long long k = 1; fields.Next(field); ++k) {
            if (ReadCsvNumber(field, value))
                ++numbers;
            else if (firstText == 0)
                firstText = k;
        }
        // A header holds names only: a line of numbers and other text is a
        // row with a fault, not a header to skip.
        if (header || (numbers > 0 && numbers < count)) {
            if (numbers < count)
                ThrowLineFault(Name(), number, "field " + std::to_string(firstText) + " is not a number");
        } else if (numbers == 0) {
            // The first line names the columns; the data starts after it.
            header = true;
            // NextDataLine skips this line number from now on, so the later passes leave the
            // header out too.
            m_headerLine = number;
            m_columns = static_cast<int>(count);
            continue;
        }
        if (header && count != m_columns)
            ThrowLineFault(Name(), number,
                           Count(count, "field", "fields") + " where the header names " + std::to_string(m_columns));
        m_columns = static_cast<int>(count);
        data = true;
        break;
    }
    if (!data) ThrowFault(Name(), "holds no rows");
    Rewind();
}

void CsvSource::Rewind()
{
    m_lines.Rewind();
}

bool CsvSource::NextDataLine(const char*& first, const char*& last, long long& number)
{
    while (m_lines.Next(first, last, number)) {
        // Trimmed copies decide whether the line counts, so an indented '#' still marks a comment,
        // while the caller gets the line untrimmed.
        const char* a = first;
        const char* b = last;
        Trim(a, b);
        if (a == b || *a == '#' || number == m_headerLine) continue;
        return true;
    }
    return false;
}

long CsvSource::ReadRows(double* rows, long maxRows)
{
    const char *first = nullptr, *last = nullptr;
    long long number = 0;
    m_held.Begin();
    while (m_held.Count() < maxRows && NextDataLine(first, last, number)) m_held.Keep(first, last, number);
    m_held.Parse([&](std::size_t k, const char* a, const char* b, long long line) {
        // This check comes before the loop because row has room for m_columns values only, and j
        // runs as far as the line has fields.
        ThrowUnlessColumns(Name(), line, CountCsvFields(a, b), m_columns);
        double* row = rows + static_cast<long long>(k) * m_columns;
        CsvFields fields(a, b);
        std::string_view field;
        for (int j = 0; fields.Next(field); ++j)
            if (!ReadCsvNumber(field, row[j]))
                ThrowLineFault(Name(), line,
                               "field " + std::to_string(j + 1) + " is not a number: \"" +
                                   std::string(field.substr(0, 40)) + "\"");
    });
    return m_held.Count();
}

}  // namespace stream
