#pragma once
// The int-sized truth value of the platform's interfaces.

using BOOL = int;
constexpr BOOL FALSE = 0;
constexpr BOOL TRUE = 1;
