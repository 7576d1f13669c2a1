#include "ui/ResultMatrices.h"

#include <utility>

namespace {

ResultListener& Listener()
{
    static ResultListener listener;
    return listener;
}

}  // namespace

ResultListener SetResultListener(ResultListener listener)
{
    return std::exchange(Listener(), std::move(listener));
}

void PublishResult(ResultRole role, CRealMatrix&& matrix)
{
    if (Listener()) Listener()(role, std::move(matrix));
}
