/*
 * Reads a regular file through its descriptor and cuts it into lines. DataFile notes size and time
 * of change at opening, and Rewind compares them before it goes back. LineReader keeps a window of
 * the file in m_buffer, unread from m_pos to m_end: Next looks for a break there and calls Fill
 * for more, which slides the window and reads on.
 */
#include "matrix/stream/DataFile.h"

#include "matrix/stream/DataFault.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace stream {

namespace {

constexpr std::size_t kLinePiece = std::size_t{1} << 20;

}  // namespace

DataFile::DataFile(const std::string& name) : m_name(name)
{
    m_fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (m_fd < 0) ThrowFault(name, std::strerror(errno));
    struct stat info {};
    // The destructor does not run when a constructor throws, so the descriptor is closed by hand
    // before the fault is raised.
    if (::fstat(m_fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(m_fd);
        m_fd = -1;
        ThrowFault(name, "not a regular file (the fit reads its files twice)");
    }
    m_size = static_cast<long long>(info.st_size);
    m_changedSeconds = static_cast<long long>(info.st_mtim.tv_sec);
    m_changedNanoseconds = info.st_mtim.tv_nsec;
    ::posix_fadvise(m_fd, 0, 0, POSIX_FADV_SEQUENTIAL);
}

DataFile::~DataFile()
{
    if (m_fd >= 0) ::close(m_fd);
}

std::size_t DataFile::Read(char* into, std::size_t count)
{
    for (;;) {
        const ssize_t got = ::read(m_fd, into, count);
        if (got >= 0) return static_cast<std::size_t>(got);
        if (errno != EINTR) ThrowFault(m_name, std::string("cannot be read: ") + std::strerror(errno));
    }
}

std::size_t DataFile::ReadAt(char* into, std::size_t count, long long offset)
{
    std::size_t done = 0;
    // pread may deliver less than asked, so the rest is asked for until the file ends; a short
    // total is left to the caller to judge.
    while (done < count) {
        const ssize_t got = ::pread(m_fd, into + done, count - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) ThrowFault(m_name, std::string("cannot be read: ") + std::strerror(errno));
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    return done;
}

void DataFile::Rewind()
{
    CheckUnchanged();
    if (::lseek(m_fd, 0, SEEK_SET) != 0) ThrowFault(m_name, std::string("cannot be read: ") + std::strerror(errno));
}

void DataFile::CheckUnchanged() const
{
    struct stat info {};
    if (::fstat(m_fd, &info) != 0) ThrowFault(m_name, std::string("cannot be read: ") + std::strerror(errno));
    if (static_cast<long long>(info.st_size) != m_size ||
        static_cast<long long>(info.st_mtim.tv_sec) != m_changedSeconds || info.st_mtim.tv_nsec != m_changedNanoseconds)
        ThrowFault(m_name, "changed while it was being read");
}

LineReader::LineReader(DataFile& file) : m_file(file), m_buffer(kLinePiece, '\0') {}

void LineReader::Rewind()
{
    m_file.Rewind();
    // With m_consumed and m_end both 0, the next Fill again takes its bytes for the file's start
    // and skips a byte-order mark.
    m_pos = m_end = 0;
    m_consumed = 0;
    m_line = 0;
    m_atEnd = false;
    m_hold = false;
    m_holdFrom = 0;
}

double LineReader::Progress() const
{
    if (m_file.Size() <= 0) return 1.0;
    return static_cast<double>(m_consumed + static_cast<long long>(m_pos)) / static_cast<double>(m_file.Size());
}

bool LineReader::Fill()
{
    if (m_atEnd) return false;
    // Keep the unread (or held) bytes, at the front; room for a piece more.
    const std::size_t keep = m_hold ? m_holdFrom : m_pos;
    // Without a hold, m_pos 100 and m_end 130 move 30 bytes to the front: m_pos becomes 0, m_end
    // 30, and m_consumed grows by 100. Pointers handed out earlier no longer point at their line.
    if (keep > 0) {
        std::memmove(m_buffer.data(), m_buffer.data() + keep, m_end - keep);
        m_consumed += static_cast<long long>(keep);
        m_end -= keep;
        m_pos -= keep;
        m_holdFrom = 0;
    }
    // A long line or hold makes the buffer double. With no room left Read would be asked for 0
    // bytes, and its 0 would pass for the end of the file.
    if (m_buffer.size() - m_end < kLinePiece / 2) m_buffer.resize(m_buffer.size() * 2);
    const std::size_t got = m_file.Read(m_buffer.data() + m_end, m_buffer.size() - m_end);
    if (got == 0) {
        m_atEnd = true;
        return false;
    }
    const bool first = m_consumed == 0 && m_end == 0;
    m_end += got;
    if (first) {
        // A byte-order mark may arrive in pieces only on a pipe, which is refused.
        if (m_end >= 3 && std::memcmp(m_buffer.data(), "\xEF\xBB\xBF", 3) == 0) m_pos = 3;
    }
    return true;
}

bool LineReader::Next(const char*& first, const char*& last, long long& number)
{
    std::size_t scanned = m_pos;  // no break before this
    for (;;) {
        const char* begin = m_buffer.data();
        std::size_t q = scanned;
        while (q < m_end && begin[q] != '\n' && begin[q] != '\r') ++q;
        // A "\r" at the end of what is read may be the first half of "\r\n".
        if (q < m_end && !(begin[q] == '\r' && q + 1 == m_end && !m_atEnd)) {
            first = begin + m_pos;
            last = begin + q;
            m_pos = q + (begin[q] == '\r' && q + 1 < m_end && begin[q + 1] == '\n' ? 2 : 1);
            number = ++m_line;
            return true;
        }
        // Fill may move m_pos, so the place reached is kept as a distance from it; the scan
        // resumes there, on a "\r" held back if there was one.
        const std::size_t offset = q - m_pos;
        if (!Fill()) {
            if (m_pos == m_end) return false;
            // The last line has no break, or a lone "\r" that was held back until the end was
            // certain.
            first = m_buffer.data() + m_pos;
            last = m_buffer.data() + m_end;
            if (last[-1] == '\r') --last;
            m_pos = m_end;
            number = ++m_line;
            return true;
        }
        scanned = m_pos + offset;
    }
}

}  // namespace stream
