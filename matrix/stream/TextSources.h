#pragma once
// The two line-based formats: the calculator's own text form and CSV.

#include "matrix/stream/DataFile.h"
#include "matrix/stream/ObservationSource.h"

#include <cstddef>
#include <functional>
#include <string_view>
#include <vector>

namespace stream {

// Rows of a text file per task when a block's rows are read on the pool's threads.
constexpr std::size_t kParseTaskRows = 256;

// Runs parse(k) for k = 0 .. count-1, on the pool's threads for more than a
// task's rows; of the faults raised, the one of the lowest k goes on.
void ParseRows(std::size_t count, const std::function<void(std::size_t)>& parse);

// The lines of the block being read, kept as their bytes' offsets from the
// start of the reader's held lines (which may move as more is read) and
// their numbers in the file.
class HeldLines {
public:
    explicit HeldLines(LineReader& lines) : m_lines(lines) {}
    // Starts a block: the lines read from here on stay until Parse.
    void Begin();
    void Keep(const char* first, const char* last, long long number);
    long Count() const { return static_cast<long>(m_spans.size()); }
    // parse(k, first, last, number) for each line kept, as ParseRows runs
    // it; then the hold ends.
    void Parse(const std::function<void(std::size_t, const char*, const char*, long long)>& parse);

private:
    struct Span {
        std::size_t first, last;
        long long number;
    };
    LineReader& m_lines;
    std::vector<Span> m_spans;
};

// The text form as the edits read it: lines split at any run of line
// breaks, trimmed; fields split at blanks; each field read by its leading
// number as the engine reads it (so that a file gives the very numbers the
// edits give). What the edits would quietly mend is refused instead: a
// row with another number of fields than the first, rows after a line of
// nothing but white space (which ends a matrix in an edit), and a tab
// inside a row (which an edit reads as part of a field).
class TextFormSource final : public ObservationSource {
public:
    explicit TextFormSource(const std::string& name);
    long ReadRows(double* rows, long maxRows) override;
    void Rewind() override;
    double Progress() const override { return m_lines.Progress(); }

private:
    DataFile m_file;
    LineReader m_lines;
    HeldLines m_held{m_lines};
    long long m_blankLine = 0;  // the line of only white space met, 0 before
};

// CSV as numpy's savetxt and loadtxt and spreadsheets write it: fields
// split at commas, blanks around them and a pair of double quotes ignored;
// blank lines and lines starting with '#' skipped; a first line that is
// not all numbers is a header, and must name as many columns. Each field
// is one whole number (decimal or exponent form, inf, nan), nothing else.
class CsvSource final : public ObservationSource {
public:
    explicit CsvSource(const std::string& name);
    long ReadRows(double* rows, long maxRows) override;
    void Rewind() override;
    double Progress() const override { return m_lines.Progress(); }

private:
    // The next line that holds data, false at the end.
    bool NextDataLine(const char*& first, const char*& last, long long& number);

    DataFile m_file;
    LineReader m_lines;
    HeldLines m_held{m_lines};
    long long m_headerLine = 0;  // 0 without a header
};

// One CSV field as a number: false when it is anything else.
bool ReadCsvNumber(std::string_view field, double& value);

}  // namespace stream
