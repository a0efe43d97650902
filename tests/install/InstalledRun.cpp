/*
 * RunShell wraps a command with ShellQuote, runs it under timeout through a pipe and gathers
 * output and exit code; ReadText loads a whole file as bytes.
 */
#include "InstalledRun.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <sys/wait.h>

namespace qortest {

std::string ShellQuote(const std::string& s) {
    std::string q = "'";
    // A quote in the text closes the string, adds an escaped quote and reopens it: a'b becomes
    // 'a'\''b'.
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

TRunResult RunShell(const std::string& command, int timeoutSeconds) {
    TRunResult r;
    const std::string line =
        "timeout " + std::to_string(timeoutSeconds) + " sh -c " + ShellQuote(command) + " 2>&1";
    FILE* p = ::popen(line.c_str(), "r");
    if (!p)
        return r;
    char buf[4096];
    size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
        r.Output.append(buf, n);
    const int status = ::pclose(p);
    // An expired limit gives 124, timeout's own exit code; -1 means an abnormal end.
    r.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

std::string ReadText(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

} // namespace qortest
