#pragma once
// One function for the whole process that a layer above installs for a
// layer below, which cannot name it: the box that shows the engine's
// refusals, the listener of a command's result matrices. Installing one
// returns the one it replaces; an empty one restores the caller's fallback.
// Installed at start and at the end, while no work runs; called from any
// thread.

#include <functional>
#include <utility>

template <typename Signature>
class GlobalSlot;

template <typename Result, typename... Args>
class GlobalSlot<Result(Args...)> {
public:
    using Function = std::function<Result(Args...)>;

    Function Set(Function function) { return std::exchange(m_function, std::move(function)); }

    // The installed function, or fallback when none is. Called on a copy,
    // so that the function may replace itself while it runs.
    template <typename Fallback>
    Result Call(Fallback&& fallback, Args... args) const
    {
        const Function function = m_function;
        if (function) return function(std::forward<Args>(args)...);
        return std::forward<Fallback>(fallback)(std::forward<Args>(args)...);
    }

private:
    Function m_function;
};
