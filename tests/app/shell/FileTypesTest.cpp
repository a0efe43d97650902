/*
 * Checks the desktop registration of the program's two file types, and the splash window.
 * RegisterFileTypes writes a MIME package and desktop entries below a data folder and returns how
 * many files it wrote; SystemProvidesFileTypes searches a list of such folders for a package that
 * declares both types. The list can come from SystemDataDirs, which reads the environment, so that
 * test changes a process-wide variable and restores it. The splash keeps its status text and
 * current instance in static state.
 */
#include "shell/FileTypes.h"
#include "shell/NativeSplash.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "QtPrinters.h"

using namespace qor;

namespace {
// Gives an empty string for a file that cannot be opened, so an expected text is then simply not
// found.
QString readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}
} // namespace

TEST(FileTypes, ProjectAndCalibrationTypesForTheDesktop) {
    QTemporaryDir home;
    const int written = RegisterFileTypes(home.path(), "/opt/my \"qor\"/QOR", {"qor", "Проект QOR", {}},
                                          {"aix", "QOR calibration <file>", "/opt/qor/res/QOR_AIX_Icon.ico"});
    // One MIME package describes both types, and each type has a desktop entry of its own, which
    // makes three.
    EXPECT_EQ(written, 3);
    const QString mime = readAll(home.filePath("mime/packages/qor.xml"));
    EXPECT_TRUE(mime.contains("<glob pattern=\"*.qor\" case-sensitive=\"false\"/>"));
    EXPECT_TRUE(mime.contains("QOR calibration &lt;file&gt;")) << "descriptions are escaped";
    const QString aix = readAll(home.filePath("applications/QOR.aixFile.desktop"));
    // The program path is quoted because of its space, and its own quotes get a backslash. The %f
    // stays outside the quotes, where the desktop replaces it with the opened file.
    EXPECT_TRUE(aix.contains("Exec=\"/opt/my \\\"qor\\\"/QOR\" %f")) << aix.toStdString();
    EXPECT_TRUE(aix.contains("Icon=/opt/qor/res/QOR_AIX_Icon.ico"));
    // The project type was given an empty icon path, so its entry has no icon line at all.
    EXPECT_FALSE(readAll(home.filePath("applications/QOR.qorFile.desktop")).contains("Icon="));
    EXPECT_EQ(ProgramIdOf("qor"), "QOR.qorFile");
}

TEST(FileTypes, AnUnwritablePlaceIsSkippedSilently) {
    QTemporaryDir home;
    QFile blocker(home.filePath("mime"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly)); // a file where the folder should be
    blocker.close();
    // The MIME package cannot be written, but the two desktop entries still are, so the count
    // falls from three to two.
    EXPECT_EQ(RegisterFileTypes(home.path(), "/x/QOR", {"qor", "p", {}}, {"aix", "c", {}}), 2);
}

TEST(FileTypes, APackageInTheSystemDataFoldersMakesThePerUserRegistrationNeedless) {
    QTemporaryDir usr, local;
    // Opening with WriteOnly truncates the file, so each call replaces the package of the previous
    // case. The file is closed when the lambda ends, before the next check reads it.
    auto put = [](const QTemporaryDir& d, const QByteArray& xml) {
        QDir().mkpath(d.filePath("mime/packages"));
        QFile f(d.filePath("mime/packages/qor.xml"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(xml);
    };
    const QStringList both{local.path(), usr.path()};
    EXPECT_FALSE(SystemProvidesFileTypes(both)) << "nothing installed";
    EXPECT_FALSE(SystemProvidesFileTypes({}));
    put(usr, "<mime-type type=\"application/x-qor-qor\"/>");
    EXPECT_FALSE(SystemProvidesFileTypes(both)) << "a package with one of the two types";
    // The name ending in aixx contains the whole of the wanted name, so a plain substring search
    // would wrongly accept it.
    put(usr, "<mime-type type=\"application/x-qor-qor\"/><mime-type type=\"application/x-qor-aixx\"/>");
    EXPECT_FALSE(SystemProvidesFileTypes(both)) << "a type name that only starts the same";
    put(usr, "<mime-type type=\"application/x-qor-qor\"/><mime-type type=\"application/x-qor-aix\"/>");
    EXPECT_TRUE(SystemProvidesFileTypes(both)) << "found in the second folder";
    // The first folder alone does not suffice, so the match above must have come from the second.
    EXPECT_FALSE(SystemProvidesFileTypes({local.path()}));

    // What the per-user registration writes is recognised as the same two types.
    QTemporaryDir home;
    ASSERT_EQ(RegisterFileTypes(home.path(), "/x/QOR", {"qor", "p", {}}, {"aix", "c", {}}), 3);
    EXPECT_TRUE(SystemProvidesFileTypes({home.path()}));
}

TEST(FileTypes, SystemDataFoldersFollowXdgDataDirs) {
    const QByteArray saved = qgetenv("XDG_DATA_DIRS");
    // The double colon makes an empty entry, which must be dropped and not returned as a folder.
    qputenv("XDG_DATA_DIRS", "/opt/a/share::/usr/share");
    EXPECT_EQ(SystemDataDirs(), QStringList({"/opt/a/share", "/usr/share"}));
    qunsetenv("XDG_DATA_DIRS");
    EXPECT_EQ(SystemDataDirs(), QStringList({"/usr/local/share", "/usr/share"})) << "the XDG default";
    // A null value means the variable was not set at all, and it then stays unset; a set but empty
    // value is put back.
    if (!saved.isNull())
        qputenv("XDG_DATA_DIRS", saved);
}

TEST(NativeSplash, StatusOutlivesTheWindowAndMissingPicturesAreSkipped) {
    {
        // The block ends the splash's life before the checks after it. The folder does not exist,
        // so the window must keep its size and black background without pictures.
        TNativeSplash splash("/nonexistent/");
        splash.show();
        TNativeSplash::SetStatus(QString::fromUtf8("Загрузка приложения..."));
        EXPECT_EQ(TNativeSplash::Current(), &splash);
        EXPECT_EQ(splash.size(), QSize(540, 280));
        const QImage shot = splash.grab().toImage();
        EXPECT_EQ(shot.pixelColor(5, 5), QColor(Qt::black));
    }
    // The destructor has to clear the static pointer, or Current() would point to a destroyed
    // window.
    EXPECT_EQ(TNativeSplash::Current(), nullptr);
    // A status may be set while no splash exists; it is stored all the same.
    TNativeSplash::SetStatus("later");
    EXPECT_EQ(TNativeSplash::Status(), "later");
}
