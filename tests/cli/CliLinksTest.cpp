// qor-cli is the job without the window: the program and every library it loads do without Qt
// Widgets and the widget modules, so it runs where only Qt Core and Gui are installed.
#include <cstdio>
#include <gtest/gtest.h>
#include <string>

namespace {

// What the dynamic loader resolves for the program: one line per library, as ldd lists them.
std::string LoadedLibraries(const std::string& program) {
    std::string out;
    FILE* p = popen(("ldd '" + program + "' 2>&1").c_str(), "r");
    if (!p)
        return out;
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;)
        out.append(buf, n);
    const int status = pclose(p);
    return status == 0 ? out : std::string();
}

} // namespace

TEST(CliLinks, LoadsQtCoreAndGuiButNoWidgetModule) {
    const std::string libs = LoadedLibraries(QOR_CLI_PATH);
    ASSERT_FALSE(libs.empty()) << "ldd failed on " << QOR_CLI_PATH;
    // The list is the program's: it needs Qt Core and Gui for its images and files.
    EXPECT_NE(libs.find("libQt6Core.so"), std::string::npos) << libs;
    EXPECT_NE(libs.find("libQt6Gui.so"), std::string::npos) << libs;
    for (const char* widgets :
         {"libQt6Widgets.so", "libQt6Charts.so", "libQt6MultimediaWidgets.so", "libQt6OpenGLWidgets.so"})
        EXPECT_EQ(libs.find(widgets), std::string::npos) << widgets << " is loaded:\n" << libs;
}
