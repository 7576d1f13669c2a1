#pragma once
// Reads the blocks of a pass over X and Y on a thread of its own, into one
// of two buffers while the fit computes on the other: the file is read at
// the same time as the kernels run, and never more than two blocks are
// held. Checks that Y has exactly as many rows as X, block by block.

#include "matrix/stream/ObservationSource.h"

#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace stream {

class BlockReader {
public:
    struct Block {
        const double* x;  // rows x X.Columns()
        const double* y;  // rows x Y.Columns()
        long rows;        // 0: the pass has ended
    };

    BlockReader(ObservationSource& x, ObservationSource& y, long blockRows);
    ~BlockReader();  // stops the reading thread, whatever it was doing
    BlockReader(const BlockReader&) = delete;
    BlockReader& operator=(const BlockReader&) = delete;

    // Starts a pass over both files from their first rows. The previous
    // pass must have been read to its end.
    void StartPass();
    // The next block of the pass; raises whatever reading it raised
    // (CDataFault for a fault of a file).
    Block Next();
    // The part of X's bytes that the pass has read so far, 0 to 1.
    double Fraction() const { return m_fraction.load(std::memory_order_relaxed); }

private:
    struct Buffer {
        std::unique_ptr<double[]> x, y;  // filled before they are read
        long rows = 0;
        bool full = false;
        std::exception_ptr failure;
    };

    void Run();
    void ReadPass();
    void Fill(Buffer& buffer, long long before);

    ObservationSource& m_x;
    ObservationSource& m_y;
    const long m_blockRows;
    Buffer m_buffers[2];
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_passesWanted = 0;  // guarded by m_mutex
    bool m_stop = false;     // guarded by m_mutex
    int m_next = 0;          // the buffer Next() returns next
    bool m_holding = false;  // Next() has handed out the other buffer
    int m_fillNext = 0;      // the buffer the reading thread fills next (its own)
    std::atomic<double> m_fraction{0.0};
    std::thread m_thread;
};

}  // namespace stream
