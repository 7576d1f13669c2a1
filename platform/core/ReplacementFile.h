#pragma once
// A file's new content, written to a new file beside it and moved over it
// only when every write, the flush, the sync and the close succeeded. On
// any failure the old file stays as it was and the new one is removed. A
// symbolic link in the file's place is replaced; its target is never
// written.

#include <cstddef>
#include <memory>
#include <string>

class ReplacementFile {
public:
    ReplacementFile() = default;
    ~ReplacementFile();  // removes a new file that was never committed
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;

    // Creates the new file beside path, with the permissions of the file it
    // replaces (or those a new file gets). False when it cannot be created,
    // or when path is a directory or a file this process may not write.
    bool Open(const std::string& path);

    // Buffered. False once any write has failed, and from then on.
    bool Put(char byte)
    {
        if (m_used == kBufferSize && !Drain()) return false;
        m_buffer[m_used++] = byte;
        return true;
    }

    // Writes what is buffered, syncs and closes the new file, the slow
    // part of the end, which may run on another thread than Commit; the
    // old file is still in place. False on any failure or after a failed
    // Put; the new file is then removed. Every later Put fails.
    bool Finish();

    // Finishes when that was not done yet, then moves the new file over
    // the old one. False on any failure; the new file is then removed.
    bool Commit();

    // Removes the new file; the old one stays.
    void Discard();

private:
    static constexpr std::size_t kBufferSize = 1 << 16;

    bool Drain();

    std::string m_path;
    std::string m_newPath;
    int m_fd = -1;
    bool m_failed = false;
    bool m_finished = false;  // written, synced and closed, not yet moved
    std::unique_ptr<char[]> m_buffer;
    std::size_t m_used = kBufferSize;  // full until Open: a Put before it fails
};
