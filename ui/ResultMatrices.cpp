/*
 * Keeps one listener for the whole process and passes each published matrix to it by move, so the
 * publisher must not rely on its contents afterwards.
 */
#include "ui/ResultMatrices.h"

#include "base/GlobalSlot.h"

#include <utility>

namespace {

// A function-local static exists from its first use, so a listener can be installed even during
// static initialisation.
GlobalSlot<void(ResultRole, CRealMatrix&&)>& Listener()
{
    static GlobalSlot<void(ResultRole, CRealMatrix &&)> slot;
    return slot;
}

}  // namespace

ResultListener SetResultListener(ResultListener listener)
{
    return Listener().Set(std::move(listener));
}

void PublishResult(ResultRole role, CRealMatrix&& matrix)
{
    Listener().Call([](ResultRole, CRealMatrix&&) {}, role, std::move(matrix));
}
