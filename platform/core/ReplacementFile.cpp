#include "platform/core/ReplacementFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>

namespace {

// Six letters or digits, different at each call; a name that exists
// already is simply tried again with the next.
std::string UniqueSuffix()
{
    static std::uint64_t counter = 0;
    std::uint64_t x = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                      (static_cast<std::uint64_t>(::getpid()) << 32) ^ (++counter * 0x9E3779B97F4A7C15ull);
    // splitmix64's finaliser spreads every input bit over the result.
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    x ^= x >> 31;
    constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string suffix = ".";
    for (int i = 0; i < 6; ++i, x /= 62) suffix += kLetters[x % 62];
    return suffix;
}

}  // namespace

ReplacementFile::~ReplacementFile()
{
    Discard();
}

bool ReplacementFile::Open(const std::string& path)
{
    Discard();
    struct stat old {};
    const bool exists = ::lstat(path.c_str(), &old) == 0;
    if (exists && S_ISDIR(old.st_mode)) {
        errno = EISDIR;
        return false;
    }
    // A file the process may not write stays as it is, as it would if it
    // were opened for writing in place.
    if (exists && S_ISREG(old.st_mode) && ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) return false;

    m_buffer = std::make_unique<char[]>(kBufferSize);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string candidate = path + UniqueSuffix();
        // O_EXCL: never an existing file, never through a link; 0666 less
        // the umask, as any new file.
        m_fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (m_fd >= 0) {
            m_path = path;
            m_newPath = candidate;
            break;
        }
        if (errno != EEXIST) return false;
    }
    if (m_fd < 0) return false;
    // The permissions of the file it replaces; where the file system keeps
    // none, the new file's own do.
    if (exists && S_ISREG(old.st_mode)) (void)::fchmod(m_fd, old.st_mode & 0777);
    m_used = 0;
    m_failed = false;
    m_finished = false;
    return true;
}

bool ReplacementFile::Drain()
{
    if (m_failed || m_fd < 0) return false;
    std::size_t done = 0;
    while (done < m_used) {
        const ssize_t written = ::write(m_fd, m_buffer.get() + done, m_used - done);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            m_failed = true;
            return false;
        }
        done += static_cast<std::size_t>(written);
    }
    m_used = 0;
    return true;
}

bool ReplacementFile::Finish()
{
    if (m_finished) return true;
    bool ok = Drain();
    // A file system without sync support (EINVAL) has nothing to sync.
    if (ok && ::fsync(m_fd) != 0 && errno != EINVAL) ok = false;
    if (m_fd >= 0) {
        if (::close(m_fd) != 0 && errno != EINTR) ok = false;
        m_fd = -1;
    }
    if (!ok) {
        Discard();
        return false;
    }
    m_finished = true;
    m_used = kBufferSize;  // a Put after the end fails
    return true;
}

bool ReplacementFile::Commit()
{
    if (!Finish()) return false;
    if (::rename(m_newPath.c_str(), m_path.c_str()) != 0) {
        Discard();
        return false;
    }
    m_newPath.clear();
    m_finished = false;
    m_used = kBufferSize;
    return true;
}

void ReplacementFile::Discard()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (!m_newPath.empty()) {
        const int saved = errno;  // the failure that led here is the one to report
        ::unlink(m_newPath.c_str());
        errno = saved;
        m_newPath.clear();
    }
    m_used = kBufferSize;
    m_failed = true;
    m_finished = false;
}
