#pragma once
// The three standard descriptors at a program's start.

// A standard descriptor the caller closed gets /dev/null opened the wrong
// way round, so that no file or descriptor opened later takes its number:
// reading a closed standard input and writing a closed standard output
// still fail, and fail as such.
void HoldClosedStandardDescriptors();
