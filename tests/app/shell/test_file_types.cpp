/*
 * Checks file-type registration and the start-up splash against real files and a real widget.
 * RegisterFileTypes writes below a temporary folder, and its return value counts the files it
 * managed to write. The tests then read those files back as text. The splash test follows the
 * static status and current-window pointer through the life of one window.
 */
#include "shell/FileTypes.h"
#include "shell/NativeSplash.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "QtPrinters.h"

using namespace qor;

namespace {
QString readAll(const QString& path) {
    QFile f(path);
    // A file that cannot be opened reads as an empty string, so a missing file fails the positive
    // checks on its content.
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}
} // namespace

TEST(FileTypes, ProjectAndCalibrationTypesForTheDesktop) {
    QTemporaryDir home;
    // The quotes in the program path and the angle brackets in the description exercise two
    // different escapings: backslashes in Exec, entities in the XML. The empty third field of the
    // first type must give no Icon line.
    const int written = RegisterFileTypes(home.path(), "/opt/my \"qor\"/QOR", {"qor", "Проект QOR", {}},
                                          {"aix", "QOR calibration <file>", "/opt/qor/res/QOR_AIX_Icon.ico"});
    EXPECT_EQ(written, 3);
    const QString mime = readAll(home.filePath("mime/packages/qor.xml"));
    EXPECT_TRUE(mime.contains("<glob pattern=\"*.qor\" case-sensitive=\"false\"/>"));
    EXPECT_TRUE(mime.contains("QOR calibration &lt;file&gt;")) << "descriptions are escaped";
    const QString aix = readAll(home.filePath("applications/QOR.aixFile.desktop"));
    EXPECT_TRUE(aix.contains("Exec=\"/opt/my \\\"qor\\\"/QOR\" %f")) << aix.toStdString();
    EXPECT_TRUE(aix.contains("Icon=/opt/qor/res/QOR_AIX_Icon.ico"));
    EXPECT_FALSE(readAll(home.filePath("applications/QOR.qorFile.desktop")).contains("Icon="));
    EXPECT_EQ(ProgramIdOf("qor"), "QOR.qorFile");
}

TEST(FileTypes, AnUnwritablePlaceIsSkippedSilently) {
    QTemporaryDir home;
    QFile blocker(home.filePath("mime"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly)); // a file where the folder should be
    blocker.close();
    // One MIME package and two desktop entries make 3; the blocked package leaves 2.
    EXPECT_EQ(RegisterFileTypes(home.path(), "/x/QOR", {"qor", "p", {}}, {"aix", "c", {}}), 2);
}

TEST(NativeSplash, StatusOutlivesTheWindowAndMissingPicturesAreSkipped) {
    {
        TNativeSplash splash("/nonexistent/");
        splash.show();
        TNativeSplash::SetStatus(QString::fromUtf8("Загрузка приложения..."));
        EXPECT_EQ(TNativeSplash::Current(), &splash);
        EXPECT_EQ(splash.size(), QSize(540, 280));
        const QImage shot = splash.grab().toImage();
        EXPECT_EQ(shot.pixelColor(5, 5), QColor(Qt::black));
    }
    EXPECT_EQ(TNativeSplash::Current(), nullptr);
    TNativeSplash::SetStatus("later");
    EXPECT_EQ(TNativeSplash::Status(), "later");
}
