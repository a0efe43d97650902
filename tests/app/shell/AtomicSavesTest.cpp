// Every file the program replaces whole (settings, dataset frames and labels, layered images, the
// file-type registration) keeps its old content when the disk is full, and the save says so.
#include "FullDisk.h"
#include "dataset/ImageDataSetManager.h"
#include "shell/FileTypes.h"
#include "shell/IniFile.h"
#include "ui/LayerStack.h"
#include "ui/LayeredImageFile.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <map>

using namespace qor;

namespace {

// Every file below DIR (the filler of the full disk aside) with its content.
std::map<QString, QByteArray> Snapshot(const QString& dir) {
    // Keys are paths relative to the folder, so two snapshots compare directly with ==. A file
    // that cannot be opened is left out and would show up as a missing entry.
    std::map<QString, QByteArray> out;
    // Hidden files are included so that a leftover temporary file with a leading dot is counted
    // too.
    QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path.endsWith(QLatin1String("/.filler")))
            continue;
        QFile f(path);
        if (f.open(QIODevice::ReadOnly))
            out[QDir(dir).relativeFilePath(path)] = f.readAll();
    }
    return out;
}

// Fills a picture from a linear congruential generator. The same seed gives the same picture on
// each run, a different seed gives different bytes, and noise hardly compresses, so the saved
// files stay large.
QImage Noise(int w, int h, int seed) {
    QImage image(w, h, QImage::Format_RGB888);
    uint32_t x = uint32_t(seed) * 2654435761u + 1;
    for (int y = 0; y < h; ++y)
        for (int i = 0; i < image.bytesPerLine(); ++i) {
            // Unsigned arithmetic wraps modulo 2^32, which is well defined. The top byte is used
            // because the low bits of such a generator repeat after short periods.
            x = x * 1664525u + 1013904223u;
            image.scanLine(y)[i] = uchar(x >> 24);
        }
    return image;
}

// One saver: writes version 1 or 2 of its files into DIR; returns false (and says why) on failure.
struct Saver {
    // Shown in the failure trace, and also compared by the test to exempt "file types" from the
    // check of the reason, so a renamed entry must be renamed there as well.
    const char* Name;
    std::function<bool(const QString& dir, int version, QString& why)> Save;
};

const Saver kSavers[] = {
    {"settings",
     [](const QString& dir, int version, QString& why) {
         TIniFile ini(dir + "/setting.dat");
         if (!ini.Load())
             return false;
         // The values depend on the version: control 149 holds 149 in version 1 and 298 in version
         // 2.
         for (int i = 0; i < 150; ++i) // about 4.5 KB, as a real setting.dat
             ini.WriteInteger("DAT", QStringLiteral("Form1.Control%1.Value").arg(i), i * version);
         const bool ok = ini.UpdateFile();
         why = ini.ErrorString();
         return ok;
     }},
    {"dataset frame and labels",
     [](const QString& dir, int version, QString& why) {
         TImageDataSetManager m("nick", dir + "/ImageDataSet");
         m.EditingFileName = "frame";
         // Version 1 writes 40 points and version 2 writes 80, so the labels change along with the
         // picture.
         for (int i = 0; i < 40 * version; ++i)
             m.AddPoint({10.0 + i, 20.0 + i, 5.0, 0});
         try {
             // SavePair reports failure by throwing, which is turned here into the false and
             // reason that Saver promises.
             m.SavePair(Noise(120, 90, version));
         } catch (const TDatasetError& e) {
             why = QString::fromStdString(e.what());
             return false;
         }
         return true;
     }},
    {"layered image",
     [](const QString& dir, int version, QString& why) {
         TLayerStack stack;
         // A new stack already has layer 0, so its bitmap is set without adding a layer. The
         // picture is 100 by 60 in version 1 and 100 by 120 in version 2.
         stack.Layer(0).SetBitmap(
             Noise(100, 60 * version, version).convertToFormat(QImage::Format_Grayscale8));
         return TLayeredImageFile::Save(stack, dir + "/layers.ien", &why);
     }},
    {"file types",
     [](const QString& dir, int version, QString& why) {
         // The program path carries 200 or 400 filling letters, which makes the registration
         // differ between the versions.
         const QString exe = QStringLiteral("/opt/qor%1/QOR").arg(QString(version * 200, QLatin1Char('x')));
         // The result is a count of written files, not a flag. The saver fails only when the count
         // is zero, so on the full disk not one of the files may be written.
         const int written = RegisterFileTypes(dir + "/data", exe, {"qor", "QOR project", {}},
                                               {"aix", "QOR calibration", {}});
         // The reason is filled in on success too, so checking that it is not empty would prove
         // nothing for this saver.
         why = QStringLiteral("%1 files written").arg(written);
         return written > 0;
     }},
};

} // namespace

TEST(AtomicSaves, AFullDiskKeepsEveryOldFileAndTheSaveSaysSo) {
    for (const Saver& s : kSavers) {
        SCOPED_TRACE(s.Name);
        QTemporaryDir tmp;
        const QString dir = tmp.filePath("disk");
        ASSERT_TRUE(QDir().mkpath(dir));
        // Declared after the temporary folder and therefore destroyed before it, so the disk is
        // released before the folder is removed.
        qortest::TFullDisk disk(dir.toStdString());
        QString why;
        // Version 1 is saved while there is room and becomes the old content that the failed save
        // must leave alone.
        ASSERT_TRUE(s.Save(dir, 1, why)) << why.toStdString();
        const auto before = Snapshot(dir);
        ASSERT_FALSE(before.empty());

        disk.Fill(1024);
        const bool saved = s.Save(dir, 2, why);
        // Room is given back before the checks, whatever the save returned, because the last save
        // of the round needs it.
        disk.Free();
        EXPECT_FALSE(saved) << "a save onto a full disk reported success";
        if (std::string(s.Name) != "file types") {
            EXPECT_FALSE(why.isEmpty()) << "the failure says why";
        }
        const auto after = Snapshot(dir);
        EXPECT_EQ(after.size(), before.size()) << "no temporary file left behind";
        // Together with the equal count this proves that no file was added, lost or altered. The
        // count comes first because at() throws on a missing key.
        for (const auto& [name, bytes] : before)
            EXPECT_TRUE(after.count(name) && after.at(name) == bytes) << name.toStdString() << " was changed";

        ASSERT_TRUE(s.Save(dir, 2, why)) << "with room again the save works: " << why.toStdString();
        // Version 2 must really differ from version 1, otherwise the unchanged content above would
        // prove nothing.
        EXPECT_NE(Snapshot(dir), before);
        if (!disk.RealDisk()) {
            std::printf("(%s: no tmpfs could be mounted; a file-size limit stood in for the full disk)\n",
                        s.Name);
        }
    }
}
