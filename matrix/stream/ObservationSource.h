#pragma once
// A matrix of observations read from a file one block of rows at a time,
// front to back, as often as the fit needs a pass over it. No source holds
// more than a block of the file in memory, whatever its length.

#include <memory>
#include <string>

namespace stream {

enum class FileFormat {
    Text,  // the calculator's own text form: blank-separated fields, one row per line
    Csv,   // comma-separated, an optional header line, '#' comment lines
    Npy,   // numpy's .npy: float64 little-endian, C or Fortran order, header versions 1 to 3
};

// .npy and .csv by their extension (in any case), text otherwise.
FileFormat FormatOfName(const std::string& name);

class ObservationSource {
public:
    virtual ~ObservationSource() = default;

    const std::string& Name() const { return m_name; }
    // The values per row: fixed by the header or the first row, known once
    // the source is open.
    int Columns() const { return m_columns; }
    // The rows the file holds, when its header says so (.npy); else -1.
    long long DeclaredRows() const { return m_declaredRows; }

    // Reads the next rows, at most maxRows of them, row-major into rows
    // (maxRows * Columns() doubles); returns how many, 0 at the end. A fault
    // of the file raises CDataFault.
    virtual long ReadRows(double* rows, long maxRows) = 0;
    // Starts the next pass at the first row; raises CDataFault when the file
    // has changed since it was opened.
    virtual void Rewind() = 0;
    // The part of the file's bytes the current pass has passed, 0 to 1.
    virtual double Progress() const = 0;

protected:
    explicit ObservationSource(std::string name) : m_name(std::move(name)) {}

    std::string m_name;
    int m_columns = 0;
    long long m_declaredRows = -1;
};

// Opens name in format; raises CDataFault when it cannot be opened or its
// first row or header cannot be read.
std::unique_ptr<ObservationSource> OpenObservations(const std::string& name, FileFormat format);

}  // namespace stream
