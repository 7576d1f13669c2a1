#pragma once
// A regular file read front to back, once per pass. It must stay as it was
// opened: its size and time of last change are checked at every new pass.

#include <sys/types.h>

#include <cstddef>
#include <string>

namespace stream {

class DataFile {
public:
    // Raises CDataFault when name cannot be opened, or is no regular file
    // (standard input or a pipe cannot be read twice).
    explicit DataFile(const std::string& name);
    ~DataFile();
    DataFile(const DataFile&) = delete;
    DataFile& operator=(const DataFile&) = delete;

    const std::string& Name() const { return m_name; }
    long long Size() const { return m_size; }

    // Reads up to count bytes at the current position; 0 at the end.
    std::size_t Read(char* into, std::size_t count);
    // Reads exactly count bytes at offset, or as many as the file still has.
    std::size_t ReadAt(char* into, std::size_t count, long long offset);
    // Back to the first byte, after checking that nothing has changed.
    void Rewind();
    // Raises CDataFault when the file's size or time of last change is no
    // longer what it was when opened.
    void CheckUnchanged() const;

private:
    std::string m_name;
    int m_fd = -1;
    long long m_size = 0;
    long long m_changedSeconds = 0;
    long m_changedNanoseconds = 0;
};

// Lines of a data file: "\n", "\r\n" and a lone "\r" each end one line.
// A line is valid until the next call; the file is read in large pieces.
class LineReader {
public:
    explicit LineReader(DataFile& file);

    // The next line without its break, and its number from 1; false at the
    // end of the file. A UTF-8 byte-order mark at the start is skipped.
    bool Next(const char*& first, const char*& last, long long& number);
    void Rewind();
    double Progress() const;

    // While held, the lines read stay in memory, at the same offsets from
    // HoldBase() (which may move as more is read), until the hold ends.
    void BeginHold() { m_holdFrom = m_pos, m_hold = true; }
    const char* HoldBase() const { return m_buffer.data() + m_holdFrom; }
    void EndHold() { m_hold = false; }

private:
    bool Fill();  // reads more after the unread (or held) bytes; false at the end

    DataFile& m_file;
    std::string m_buffer;
    std::size_t m_pos = 0, m_end = 0;
    long long m_consumed = 0;  // bytes of the file before m_buffer[0]
    long long m_line = 0;
    bool m_atEnd = false;
    bool m_hold = false;
    std::size_t m_holdFrom = 0;
};

}  // namespace stream
