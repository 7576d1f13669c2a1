/*
 * Supplies one macro that writes the place, the condition's source text and the caller's formatted
 * message to stderr before it ends the process.
 */
#pragma once
// A failed expectation inside a fuzz target: print what failed and abort,
// so libFuzzer keeps the input as a crash.

#include <cstdio>
#include <cstdlib>

// The message must begin with a string literal, because the indent is joined to it at compile
// time. The do-while makes the macro a single statement, usable in an if without braces.
#define FUZZ_CHECK(condition, ...)                                                                                     \
    do {                                                                                                               \
        if (!(condition)) {                                                                                            \
            std::fprintf(stderr, "%s:%d: expectation failed: %s\n", __FILE__, __LINE__, #condition);                   \
            std::fprintf(stderr, "  " __VA_ARGS__);                                                                    \
            std::fputc('\n', stderr);                                                                                  \
            std::abort();                                                                                              \
        }                                                                                                              \
    } while (0)
