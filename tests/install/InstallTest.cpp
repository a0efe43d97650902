// Installs the build into a staging folder the way a package does (prefix /usr under DESTDIR), checks
// what lands where, and starts the installed programs from there.
#include "InstalledRun.h"
#include "qor_protocol.h"
#include "qor_version.h"

#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace qortest;

namespace {

// Cuts at commas and drops empty items: "a,,b," gives a and b, and an empty string gives an empty
// list, over which a caller's loop runs no checks. Spaces stay part of an item, so the lists must
// be written without them.
std::vector<std::string> splitList(const std::string& s) {
    std::vector<std::string> out;
    std::stringstream in(s);
    for (std::string item; std::getline(in, item, ',');)
        if (!item.empty())
            out.push_back(item);
    return out;
}

// kPrefix has to match the --prefix given in SetUpTestSuite: DESTDIR is put in front of /usr, so
// the files land in stage/usr.
const fs::path kStage = fs::path(QOR_BINARY_DIR) / "tests/install/stage";
const fs::path kPrefix = kStage / "usr";

// The install runs once for the suite and its tests share the staged tree, so a test must not
// change files there. What a started program writes belongs in a folder from scratch().
class Installed : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Without this, a file left by an earlier run could satisfy a check although the install
        // no longer delivers it.
        fs::remove_all(kStage);
        const TRunResult r =
            RunShell("DESTDIR=" + ShellQuote(kStage.string()) + " " + ShellQuote(QOR_CMAKE_COMMAND) +
                     " --install " + ShellQuote(QOR_BINARY_DIR) + " --prefix /usr");
        installOutput = r.Output;
        // The result is kept rather than asserted here, so that SetUp can stop each test before
        // its body and show the installer's output as the reason.
        installed = r.ExitCode == 0;
    }
    void SetUp() override { ASSERT_TRUE(installed) << installOutput; }
    // A scratch folder for one start of an installed program: home, data, cache and runtime folders.
    static fs::path scratch(const std::string& name) {
        const fs::path d = fs::path(QOR_BINARY_DIR) / "tests/install/run" / name;
        // Starting empty matters because tests check which files a program created. Calling this
        // again with the same name wipes the earlier folder.
        fs::remove_all(d);
        for (const char* sub : {"home", "data", "cache", "runtime", "qorhome"})
            fs::create_directories(d / sub);
        // Replacing sets the mode to exactly 0700, whatever the umask left; the XDG rules ask this
        // of a runtime folder.
        fs::permissions(d / "runtime", fs::perms::owner_all, fs::perm_options::replace);
        return d;
    }
    // The environment of an ordinary desktop session with its own folders, no display, nothing from
    // the build tree.
    static std::string sessionEnv(const fs::path& d, bool qorHome = true) {
        // Returns the front part of a command, not a whole one: the caller appends further
        // NAME=value pairs, then the program. The -u options must precede the first assignment,
        // because env stops reading options there. With qorHome false an inherited QOR_HOME is
        // removed too, not just left unset here.
        return "cd " + ShellQuote(d.string()) +
               " && env -u DISPLAY -u WAYLAND_DISPLAY -u LD_LIBRARY_PATH -u QT_QPA_PLATFORM" +
               (qorHome ? std::string() : std::string(" -u QOR_HOME")) +
               " HOME=" + ShellQuote((d / "home").string()) +
               " XDG_DATA_HOME=" + ShellQuote((d / "data").string()) +
               " XDG_CACHE_HOME=" + ShellQuote((d / "cache").string()) +
               " XDG_RUNTIME_DIR=" + ShellQuote((d / "runtime").string()) +
               (qorHome ? " QOR_HOME=" + ShellQuote((d / "qorhome").string()) : std::string());
    }
    // Static because GoogleTest builds a new fixture object for every test, while the install
    // result must outlast them.
    static bool installed;
    static std::string installOutput;
};
bool Installed::installed = false;
std::string Installed::installOutput;

TEST_F(Installed, LayoutHoldsProgramsLibrariesAssetsAndDesktopFiles) {
    for (const std::string& p : splitList(QOR_INSTALLED_PROGRAMS)) {
        // The install folder must be a relative path; joining an absolute one with / would discard
        // kPrefix and look at the running system.
        const fs::path f = kPrefix / QOR_INSTALL_BINDIR / p;
        EXPECT_TRUE(fs::is_regular_file(f)) << f;
        // The execute bit for others counts, since the user who starts an installed program is
        // normally not the owner of its file.
        EXPECT_NE(fs::status(f).permissions() & fs::perms::others_exec, fs::perms::none) << f;
    }
    for (const std::string& l : splitList(QOR_INSTALLED_LIBS))
        EXPECT_TRUE(fs::is_regular_file(kPrefix / QOR_INSTALL_PRIVATE_LIBDIR / l)) << l;
    // Paths are relative to kPrefix. An empty contains list still demands that the file has
    // content.
    const struct {
        const char* path;
        std::vector<std::string> contains;
    } files[] = {
        {"share/qor/sysdata.bin", {"QOR_project_file"}},
        {"share/qor/skin/Air2_Aero.sk", {}},
        {"share/qor/metka.bmp", {}},
        // The hole detector's model, where an installed program's vision page looks for it.
        {"share/qor/ZavAdezuvid/ZavAdezuvid_v1.onnx", {"pytorch"}},
        {"share/applications/qor.desktop",
         {"[Desktop Entry]", "\nExec=QOR %f\n", "\nIcon=qor\n", "application/x-qor-qor;",
          "application/x-qor-aix;"}},
        {"share/icons/hicolor/scalable/apps/qor.svg", {"<svg"}},
        {"share/mime/packages/qor.xml",
         {"type=\"application/x-qor-qor\"", "type=\"application/x-qor-aix\"", "pattern=\"*.qor\"",
          "pattern=\"*.aix\""}},
        {"share/doc/qor/copyright", {"Upstream-Name: QOR"}},
        {"share/doc/qor/changelog.Debian.gz", {}},
        {"share/man/man1/QOR.1.gz", {}},
        {"share/man/man1/qor-emulator.1.gz", {}},
        {"share/man/man1/qor-camera-bridge.1.gz", {}},
        {"share/man/man1/qor-cli.1.gz", {}},
    };
    for (const auto& f : files) {
        const std::string text = ReadText((kPrefix / f.path).string());
        EXPECT_FALSE(text.empty()) << f.path;
        for (const std::string& c : f.contains)
            EXPECT_NE(text.find(c), std::string::npos) << f.path << " lacks " << c;
    }
    // The changelog opens with the version of this build.
    const TRunResult log =
        RunShell("gzip -dc " + ShellQuote((kPrefix / "share/doc/qor/changelog.Debian.gz").string()));
    // rfind with position 0 tests the start of the text only. The trailing dash closes the
    // version, so a longer one that begins with the same digits does not match.
    EXPECT_EQ(log.Output.rfind(std::string("qor (") + QOR_VERSION_STRING + "-", 0), 0u) << log.Output;
}

TEST_F(Installed, UdevRuleOpensTheControllersHidNodeToTheSeatUser) {
    const std::string rule = ReadText((kPrefix / "lib/udev/rules.d/70-qor.rules").string());
    char ids[96];
    // %04x pads to four lower-case digits, so an id of 0x5A becomes 005a. With four-digit ids the
    // text is 49 characters long, well within the buffer.
    std::snprintf(ids, sizeof ids, "ATTRS{idVendor}==\"%04x\", ATTRS{idProduct}==\"%04x\"",
                  unsigned(QOR_USB_VID), unsigned(QOR_USB_PID));
    // The one active line: the hidraw node of exactly the controller's ids gets the uaccess tag.
    std::string active;
    std::stringstream in(rule);
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] != '#')
            active += line + "\n";
    EXPECT_NE(active.find("SUBSYSTEM==\"hidraw\""), std::string::npos) << active;
    EXPECT_NE(active.find(ids), std::string::npos) << "ids as sysfs spells them (lower-case hex): " << active;
    EXPECT_NE(active.find("TAG+=\"uaccess\""), std::string::npos) << active;
    EXPECT_EQ(active.find("MODE="), std::string::npos) << "access for the seat's user, not for everyone";
}

TEST_F(Installed, ProgramsFindTheirLibrariesInThePrefixOnly) {
    const std::string libDir = (kPrefix / QOR_INSTALL_PRIVATE_LIBDIR).string();
    for (const std::string& p : splitList(QOR_INSTALLED_PROGRAMS)) {
        // LD_LIBRARY_PATH is dropped so that it cannot supply a library the program would not find
        // by itself.
        const TRunResult r =
            RunShell("env -u LD_LIBRARY_PATH ldd " + ShellQuote((kPrefix / QOR_INSTALL_BINDIR / p).string()));
        EXPECT_EQ(r.ExitCode, 0) << r.Output;
        EXPECT_EQ(r.Output.find("not found"), std::string::npos) << p << ":\n" << r.Output;
        // The "/bin" suffix is needed: the stage lies inside the build tree as well, so the bare
        // build path would also match correctly staged libraries.
        EXPECT_EQ(r.Output.find(std::string(QOR_BINARY_DIR) + "/bin"), std::string::npos) << p << ":\n"
                                                                                          << r.Output;
        for (const std::string& l : splitList(QOR_INSTALLED_LIBS)) {
            const std::string::size_type at = r.Output.find(l + " => ");
            // A program need not link every library in the list, so one that ldd doesn't mention
            // is skipped.
            if (at == std::string::npos)
                continue;
            // ldd prints "liba.so => /x/liba.so (0x…)". With the name at 1 and 7 characters long,
            // from is 1 + 7 + 4 = 12, just past the arrow, and the path ends before " (".
            const std::string::size_type from = at + l.size() + 4;
            const std::string found = r.Output.substr(from, r.Output.find(" (", from) - from);
            // Both sides are normalised, so a path that goes through ".." or a symbolic link still
            // compares equal to the same file in libDir.
            EXPECT_EQ(fs::weakly_canonical(found), fs::weakly_canonical(libDir + "/" + l))
                << p << " takes " << l;
        }
    }
}

TEST_F(Installed, EveryProgramPrintsItsVersionWithoutADisplay) {
    const fs::path d = scratch("version");
    for (const std::string& p : splitList(QOR_INSTALLED_PROGRAMS)) {
        const TRunResult r = RunShell(
            sessionEnv(d) + " " + ShellQuote((kPrefix / QOR_INSTALL_BINDIR / p).string()) + " --version", 60);
        EXPECT_EQ(r.ExitCode, 0) << p << ": " << r.Output;
        // The name and version may stand anywhere in the output, so other lines around them do no
        // harm.
        EXPECT_NE(r.Output.find(p + " " + QOR_VERSION_STRING), std::string::npos) << p << ": " << r.Output;
    }
}

TEST_F(Installed, EmulatorExplainsItsOptions) {
    const fs::path d = scratch("emulator");
    const TRunResult r =
        RunShell(sessionEnv(d) + " " + ShellQuote((kPrefix / QOR_INSTALL_BINDIR / "qor-emulator").string()) +
                     " --help",
                 60);
    EXPECT_EQ(r.ExitCode, 0) << r.Output;
    EXPECT_NE(r.Output.find("Usage: qor-emulator"), std::string::npos) << r.Output;
    EXPECT_NE(r.Output.find("--version"), std::string::npos) << r.Output;
}

// The installed QOR starts offscreen. With the package's file types visible to the desktop it leaves
// the user's data folder alone; without them it registers the types for the user, as before.
TEST_F(Installed, QorStartsAndLeavesFileTypesToThePackage) {
    const fs::path qor = kPrefix / QOR_INSTALL_BINDIR / "QOR";
    const struct {
        const char* name;
        // This becomes XDG_DATA_DIRS. The first case lists the staged share folder, which holds
        // the package's qor.xml; the second names a folder meant not to exist.
        std::string dataDirs;
        bool userRegistration;
    } cases[] = {
        {"system", (kPrefix / "share").string() + ":/usr/share", false},
        {"user", "/nonexistent/share", true},
    };
    for (const auto& c : cases) {
        // Each case has its own data folder, so files registered in one cannot show up in the
        // other.
        const fs::path d = scratch(c.name);
        const TRunResult r =
            RunShell(sessionEnv(d) + " QT_QPA_PLATFORM=offscreen XDG_DATA_DIRS=" + ShellQuote(c.dataDirs) +
                         " " + ShellQuote(qor.string()) + " --exit-after-show",
                     240);
        EXPECT_EQ(r.ExitCode, 0) << c.name << ": " << r.Output;
        // A zero exit code alone would also fit a program that quit early, so the printed marker
        // is required too.
        EXPECT_NE(r.Output.find("shown_epoch_ms:"), std::string::npos) << c.name << ": " << r.Output;
        // Compared with the flag, this checks both directions: the file must exist in the "user"
        // case and be absent in the "system" case.
        EXPECT_EQ(fs::exists(d / "data/mime/packages/qor.xml"), c.userRegistration) << c.name;
        EXPECT_EQ(fs::exists(d / "data/applications/QOR.aixFile.desktop"), c.userRegistration) << c.name;
    }
}

// Without QOR_HOME the installed QOR keeps its settings and log in the user's data folder, even where
// it could write next to its executable (root): nothing lands in the prefix's bin/.
TEST_F(Installed, QorKeepsItsFilesOutOfThePrefix) {
    const fs::path d = scratch("nohome");
    const TRunResult r =
        RunShell(sessionEnv(d, false) + " QT_QPA_PLATFORM=offscreen " +
                     ShellQuote((kPrefix / QOR_INSTALL_BINDIR / "QOR").string()) + " --exit-after-show",
                 240);
    EXPECT_EQ(r.ExitCode, 0) << r.Output;
    // Finding the log here shows that QOR did write its files, which gives the absence checks
    // below their meaning.
    EXPECT_TRUE(fs::exists(d / "data/qor/log/qor.log")) << r.Output;
    // The stage is shared, so a stray file left in bin/ by an earlier test's start fails here as
    // well.
    for (const char* stray : {"log", "temp", "setting.dat"})
        EXPECT_FALSE(fs::exists(kPrefix / QOR_INSTALL_BINDIR / stray)) << stray;
}

} // namespace
