// Builds the Debian package from this build's install rules with CPack and checks it with the Debian
// tools: control fields, dependencies computed from the binaries, contents, and lintian's verdict.
// Skipped where those tools are not installed (dpkg-dev, lintian).
#include "InstalledRun.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace qortest;

namespace {

// Asks the shell itself, so a missing tool is a non-zero exit code and not a failed launch. The
// name goes in unquoted and must be a plain word.
bool have(const char* tool) {
    return RunShell(std::string("command -v ") + tool, 10).ExitCode == 0;
}

TEST(Package, DebHasTheFilesTheDependenciesAndNoLintianErrors) {
    for (const char* tool : {"dpkg-deb", "dpkg-shlibdeps", "lintian"})
        if (!have(tool))
            GTEST_SKIP() << tool << " is not installed";
    const fs::path out = fs::path(QOR_BINARY_DIR) / "tests/install/package";
    // A package left by an earlier run would be found by the directory scan below and could pass
    // for the one just built.
    fs::remove_all(out);
    const TRunResult pack = RunShell(ShellQuote(QOR_CPACK_COMMAND) + " --config " +
                                         ShellQuote(std::string(QOR_BINARY_DIR) + "/CPackConfig.cmake") +
                                         " -B " + ShellQuote(out.string()),
                                     600);
    ASSERT_EQ(pack.ExitCode, 0) << pack.Output;
    // Stays empty when CPack wrote no .deb, which the assertion after the loop reports together
    // with CPack's output.
    fs::path deb;
    for (const auto& e : fs::directory_iterator(out))
        if (e.path().extension() == ".deb")
            deb = e.path();
    ASSERT_FALSE(deb.empty()) << pack.Output;
    // rfind with start position 0 can match only at the very beginning, so this is a prefix test.
    EXPECT_EQ(deb.filename().string().rfind("qor_", 0), 0u) << deb;

    const TRunResult depends = RunShell("dpkg-deb --field " + ShellQuote(deb.string()) + " Depends");
    ASSERT_EQ(depends.ExitCode, 0) << depends.Output;
    // The names are looked for as parts of the text, so version bounds and longer package names
    // still pass: libqt6core6 is also found in libqt6core6t64.
    for (const char* runtime : {"libqt6core6", "libqt6widgets6", "libqt6multimedia6", "libopencv-core",
                                "libopencv-imgproc", "libhidapi-hidraw0", "libzip4", "qt6-qpa-plugins"})
        EXPECT_NE(depends.Output.find(runtime), std::string::npos)
            << runtime << " missing in: " << depends.Output;
    EXPECT_EQ(depends.Output.find("Warpkit"), std::string::npos) << "private libraries are no dependencies";

    const TRunResult info = RunShell("dpkg-deb --info " + ShellQuote(deb.string()));
    for (const char* field : {"Package: qor", "Version: ", "Maintainer: ", "Description: "})
        EXPECT_NE(info.Output.find(field), std::string::npos) << field << " missing in:\n" << info.Output;

    const TRunResult contents = RunShell("dpkg-deb --contents " + ShellQuote(deb.string()));
    ASSERT_EQ(contents.ExitCode, 0) << contents.Output;
    // Entries that begin with ./usr name the full path, while the library entries begin at /qor/
    // and so match below whatever library directory the build installs to.
    for (const char* file :
         {"./usr/bin/QOR", "./usr/bin/qor-emulator", "/qor/libfanlink_x32.so", "/qor/libqor_hid.so",
          "/qor/libRastra_x32.so", "./usr/lib/udev/rules.d/70-qor.rules",
          "./usr/share/applications/qor.desktop", "./usr/share/icons/hicolor/scalable/apps/qor.svg",
          "./usr/share/mime/packages/qor.xml", "./usr/share/qor/sysdata.bin", "./usr/share/doc/qor/copyright",
          "./usr/share/doc/qor/changelog.Debian.gz", "./usr/share/man/man1/QOR.1.gz"})
        EXPECT_NE(contents.Output.find(file), std::string::npos) << file << " missing in:\n"
                                                                 << contents.Output;
    // Everything under /usr (the FHS place of a package's files), nothing from the build tree.
    std::vector<std::string> outside;
    std::string::size_type at = 0;
    // Each listed path follows a space and starts with "./". With the space at 40 and the line end
    // at 54, the path is the 13 characters from 41, as in ./usr/bin/QOR. Going on from the line
    // end takes one path per line.
    while ((at = contents.Output.find(" ./", at)) != std::string::npos) {
        const std::string::size_type end = contents.Output.find('\n', at);
        const std::string path = contents.Output.substr(at + 1, end - at - 1);
        // The root and usr directories are entries of their own in the listing, so they are let
        // through beside the paths below ./usr/.
        if (path != "./" && path.rfind("./usr/", 0) != 0 && path != "./usr")
            outside.push_back(path);
        at = end;
    }
    // The streamed text is evaluated only when the check fails, so front() is not called on an
    // empty vector.
    EXPECT_TRUE(outside.empty()) << outside.front();

    const TRunResult lint = RunShell("lintian --no-tag-display-limit " + ShellQuote(deb.string()), 600);
    // Lintian marks errors with E: and warnings with W:, so warnings alone do not fail the test.
    EXPECT_EQ(lint.Output.find("E: "), std::string::npos) << lint.Output;
}

} // namespace
