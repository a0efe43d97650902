#pragma once
// Runs a command line through the shell for the install and package tests and collects what it
// printed (standard output and standard error together).
#include <string>

namespace qortest {

struct TRunResult {
    int ExitCode = -1;
    std::string Output;
};

// Runs `sh -c command` with a time limit in seconds.
TRunResult RunShell(const std::string& command, int timeoutSeconds = 300);
// Single quotes for the shell.
std::string ShellQuote(const std::string& s);
std::string ReadText(const std::string& path);

} // namespace qortest
