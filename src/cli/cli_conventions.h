// What every program's command line does alike: --version, the one-line refusal of a bad
// option with a hint, and the exit statuses. Header only, so each program takes it without
// another library.
#pragma once

#include <cstdarg>
#include <cstdio>

constexpr const char VORA_VERSION[] = "1.0.0";

// The exit statuses of every program (the README's table).
constexpr int CLI_EXIT_OK = 0;
constexpr int CLI_EXIT_FAILED = 1;  // bad input, a refused name, a failed file or device
constexpr int CLI_EXIT_USAGE = 2;   // a bad option or argument
// 128 + N: ended by signal N (130 for SIGINT, 143 for SIGTERM) after cleaning up.
constexpr int CLI_EXIT_SIGNAL_BASE = 128;

// "PROGRAM 1.0.0" on standard output; the status for main.
inline int CliVersion(const char* program) {
    std::printf("%s %s\n", program, VORA_VERSION);
    return std::fflush(stdout) == 0 ? CLI_EXIT_OK : CLI_EXIT_FAILED;
}

// The help on standard output; the status for main (a failed write is a failure).
inline int CliHelp(const char* usage) {
    std::fputs(usage, stdout);
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? CLI_EXIT_OK : CLI_EXIT_FAILED;
}

// One line naming what is wrong and one pointing at --help, on standard error; CLI_EXIT_USAGE.
inline int CliBadUsage(const char* program, const char* format, ...) __attribute__((format(printf, 2, 3)));
inline int CliBadUsage(const char* program, const char* format, ...) {
    std::fprintf(stderr, "%s: ", program);
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fprintf(stderr, "\nTry '%s --help' for more information.\n", program);
    return CLI_EXIT_USAGE;
}
