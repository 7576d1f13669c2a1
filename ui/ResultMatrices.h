#pragma once
// The matrices behind a command's result text, for whoever listens: the
// window shows only their text, four decimals to a number; veltrane-cli
// --json hands them on at full precision. Published on the window's
// thread once the command has its result, handed over to the listener
// (the command needs it no more); nothing when the command refuses.

#include "matrix/RealMatrix.h"

#include <functional>

enum class ResultRole { Result, Lower, Upper };  // Lower and Upper: the LU factors

using ResultListener = std::function<void(ResultRole role, CRealMatrix&& matrix)>;

// Installs listener and returns the one it replaces; an empty one listens to nothing.
ResultListener SetResultListener(ResultListener listener);

void PublishResult(ResultRole role, CRealMatrix&& matrix);
