#pragma once
// Stopping a long operation between its blocks. Whoever runs an operation
// for a user may give the running thread a flag; raising it (from any
// thread) makes the operation's next check throw COperationCancelled, which
// leaves the operation by the ordinary way out: its scratch storage is
// released, its results are incomplete and are to be discarded. A thread
// without a flag is never stopped.

#include <atomic>

// Thrown by a check once the flag is raised.
class COperationCancelled {};

class CCancelFlag {
public:
    void Raise() { m_raised.store(true, std::memory_order_relaxed); }
    bool IsRaised() const { return m_raised.load(std::memory_order_relaxed); }

private:
    std::atomic<bool> m_raised{false};
};

// For its lifetime, the operations of the constructing thread check flag.
class CCancelScope {
public:
    explicit CCancelScope(const CCancelFlag& flag);
    ~CCancelScope();
    CCancelScope(const CCancelScope&) = delete;
    CCancelScope& operator=(const CCancelScope&) = delete;

private:
    const CCancelFlag* m_previous;
};

// The check between blocks: throws COperationCancelled when the calling
// thread's flag is raised. Costs a load or two.
void ThrowIfCancelled();
