// The manual pages (packaging/<program>.1) against the programs: every option a program's --help
// gives (for qor-cli, each command's too) is described on its page, and each page's SEE ALSO names
// the other programs of the package.
#include "InstalledRun.h"

#include <QRegularExpression>
#include <QString>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>

using namespace qortest;

namespace {

const std::vector<std::string> kPrograms = {"QOR", "qor-emulator", "qor-camera-bridge", "qor-cli"};

// The options a help text names: words that start with one or two dashes after a space, a comma,
// a bracket or a bar ("-o, --output FILE", "[--device DEVICE]", "--mirror-x, --mirror-y").
std::set<std::string> OptionsIn(const std::string& text) {
    static const QRegularExpression option(QStringLiteral(R"((?:^|[\s,\[|(])(--?[A-Za-z][A-Za-z0-9-]*))"));
    std::set<std::string> out;
    for (const QRegularExpressionMatch& m : option.globalMatch(QString::fromStdString(text)))
        out.insert(m.captured(1).toStdString());
    return out;
}

// A page as text: the roff escapes of dashes and fonts taken out.
std::string PlainPage(const std::string& program) {
    QString roff =
        QString::fromStdString(ReadText(std::string(QOR_SOURCE_DIR) + "/packaging/" + program + ".1"));
    roff.replace(QStringLiteral("\\-"), QStringLiteral("-"));
    roff.remove(QRegularExpression(QStringLiteral(R"(\\f[BIRP])")));
    return roff.toStdString();
}

std::string Help(const std::string& program, const std::string& args) {
    const TRunResult r =
        RunShell(ShellQuote(std::string(QOR_BINARY_DIR) + "/bin/" + program) + " " + args + " --help", 60);
    EXPECT_EQ(r.ExitCode, 0) << program << " " << args << " --help:\n" << r.Output;
    return r.Output;
}

TEST(ManualPages, DescribeEveryOptionOfTheHelp) {
    const struct {
        std::string program;
        std::vector<std::string> commands; // qor-cli: each command has a help of its own
    } cases[] = {
        {"QOR", {""}},
        {"qor-emulator", {""}},
        {"qor-camera-bridge", {""}},
        {"qor-cli", {"", "render", "generate", "print", "estimate", "project"}},
    };
    for (const auto& c : cases) {
        const std::string page = PlainPage(c.program);
        ASSERT_FALSE(page.empty()) << c.program;
        const std::set<std::string> onPage = OptionsIn(page);
        for (const std::string& command : c.commands) {
            const std::set<std::string> inHelp = OptionsIn(Help(c.program, command));
            EXPECT_GE(inHelp.size(), 3u) << c.program << " " << command << ": the help names no options";
            for (const std::string& o : inHelp)
                EXPECT_TRUE(onPage.count(o))
                    << c.program << " " << command << " --help gives " << o << ", its manual page does not";
        }
    }
}

TEST(ManualPages, SeeAlsoNamesTheOtherPrograms) {
    for (const std::string& program : kPrograms) {
        const std::string page = PlainPage(program);
        const std::string::size_type seeAlso = page.find(".SH SEE ALSO");
        ASSERT_NE(seeAlso, std::string::npos) << program;
        const std::string tail = page.substr(seeAlso);
        for (const std::string& other : kPrograms) {
            if (other != program) {
                EXPECT_NE(tail.find(".BR " + other + " (1)"), std::string::npos)
                    << program << "'s SEE ALSO leaves out " << other;
            }
        }
    }
}

} // namespace
