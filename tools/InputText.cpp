#include "tools/InputText.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <vector>

namespace cli {

namespace {

constexpr std::size_t kFirstPiece = 1 << 16;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Reads fd to its end. A regular file is read into one string of its size
// (one byte more sees the end); anything else in pieces that grow by a
// quarter of what came so far, joined once at the end, so that the peak
// stays near twice the text and the result holds no slack.
bool ReadAll(int fd, std::string& bytes, int& error)
{
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        error = errno;
        return false;
    }
    if (S_ISDIR(info.st_mode)) {
        error = EISDIR;
        return false;
    }
    std::size_t first = kFirstPiece;
    if (S_ISREG(info.st_mode) && info.st_size > 0) first = static_cast<std::size_t>(info.st_size) + 1;

    std::vector<std::string> full;
    std::size_t total = 0;
    std::string piece(first, '\0');
    std::size_t used = 0;
    for (;;) {
        if (used == piece.size()) {
            total += used;
            full.push_back(std::move(piece));
            piece = std::string(std::max(kFirstPiece, total / 4), '\0');
            used = 0;
        }
        const ssize_t got = ::read(fd, piece.data() + used, piece.size() - used);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            error = errno;
            return false;
        }
        if (got == 0) break;
        used += static_cast<std::size_t>(got);
    }
    piece.resize(used);
    if (full.empty()) {
        bytes = std::move(piece);
        return true;
    }
    bytes.clear();
    bytes.reserve(total + used);
    for (std::string& done : full) {
        bytes += done;
        std::string().swap(done);
    }
    bytes += piece;
    return true;
}

// Closes a file it opened, on every way out (running out of memory too).
class OpenedFile {
public:
    explicit OpenedFile(const std::string& name)
        : m_fd(name == "-" ? STDIN_FILENO : ::open(name.c_str(), O_RDONLY | O_CLOEXEC)), m_owned(name != "-")
    {
    }
    ~OpenedFile()
    {
        if (m_owned && m_fd >= 0) ::close(m_fd);
    }
    OpenedFile(const OpenedFile&) = delete;
    OpenedFile& operator=(const OpenedFile&) = delete;
    int Descriptor() const { return m_fd; }

private:
    int m_fd;
    bool m_owned;
};

}  // namespace

bool ReadInputText(const std::string& name, std::string& bytes, std::string& error)
{
    const bool standardInput = name == "-";
    const OpenedFile file(name);
    int failure = file.Descriptor() < 0 ? errno : 0;
    if (failure != 0 || !ReadAll(file.Descriptor(), bytes, failure)) {
        error = std::string("cannot read ") + (standardInput ? "standard input" : name) + ": " + std::strerror(failure);
        return false;
    }
    if (std::string_view(bytes).substr(0, kByteOrderMark.size()) == kByteOrderMark)
        bytes.erase(0, kByteOrderMark.size());
    return true;
}

}  // namespace cli
