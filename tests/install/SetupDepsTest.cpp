// scripts/setup-deps.sh on a machine where an ordinary user has neither root nor sudo: it must say in
// one line what is missing and who can install it, not fail on a missing sudo. The user, the package
// database and the tools are stand-ins on a PATH of the test's own.
#include "InstalledRun.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>

namespace fs = std::filesystem;
using namespace qortest;

namespace {

void WriteTool(const fs::path& dir, const std::string& name, const std::string& body) {
    const fs::path f = dir / name;
    std::ofstream(f) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(f, fs::perms::owner_all);
}

TEST(SetupDeps, WithoutRootAndWithoutSudoNamesTheMissingPackagesInOneLine) {
    const fs::path bin = fs::path(QOR_BINARY_DIR) / "tests/install/setup-deps-bin";
    fs::remove_all(bin);
    fs::create_directories(bin);
    WriteTool(bin, "id", "echo 1000");                                   // an ordinary user
    WriteTool(bin, "dpkg-query", "exit 1");                              // nothing installed yet
    WriteTool(bin, "apt-get", "echo apt-get must not run here; exit 3"); // only root may install
    const std::string grep = RunShell("command -v grep").Output;
    fs::create_symlink(grep.substr(0, grep.find('\n')), bin / "grep"); // the script's own filter

    const TRunResult r = RunShell("PATH=" + ShellQuote(bin.string()) + " /bin/bash " +
                                  ShellQuote(std::string(QOR_SOURCE_DIR) + "/scripts/setup-deps.sh"));
    EXPECT_EQ(r.ExitCode, 1) << r.Output;
    EXPECT_EQ(r.Output.find("command not found"), std::string::npos) << r.Output;
    EXPECT_EQ(r.Output.find("apt-get must not run"), std::string::npos) << r.Output;
    EXPECT_NE(r.Output.find("root"), std::string::npos) << r.Output;
    EXPECT_NE(r.Output.find("apt-get install build-essential"), std::string::npos) << r.Output;
    EXPECT_EQ(r.Output.find('\n'), r.Output.size() - 1) << "one line:\n" << r.Output;
}

} // namespace
