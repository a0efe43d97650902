// The project archive: what goes in comes out, member by member, and a damaged or hostile archive
// is refused with one message while the caller's data stays as it was.
#include "project/ProjectArchive.h"
#include "SameStack.h"
#include "project/BmpStream.h"
#include "shell/ErrorText.h"
#include "shell/LangDictionary.h"
#include "shell/ProgramDir.h"
#include "ui/LayeredImageFile.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <vector>
#include <zip.h>
#include <zlib.h>

using namespace qor;
using qortest::ExpectSameStack;

namespace {

// Whether the operation succeeded; error gets the operator's text of a failure.
bool Said(const TResult<void>& result, QString& error) {
    error = result ? QString() : ErrorText(result.Error());
    return result.Ok();
}

QImage Pattern(int w, int h, QImage::Format format, int seed) {
    QImage image(w, h, format);
    for (int y = 0; y < h; ++y) {
        uchar* line = image.scanLine(y);
        for (int x = 0; x < image.bytesPerLine(); ++x)
            line[x] = uchar((x * 7 + y * 13 + seed) % 251);
    }
    return image;
}

TLayerStack Stack(int layers, int seed) {
    TLayerStack s;
    s.Background = QColor(10, 20, 30);
    s.Layer(0).SetBitmap(Pattern(61, 47, QImage::Format_Grayscale8, seed));
    s.Layer(0).Name = QStringLiteral("canvas");
    for (int i = 1; i < layers; ++i) {
        TImageLayer l(
            Pattern(23 + i, 17, i % 2 ? QImage::Format_RGB888 : QImage::Format_Grayscale8, seed + i), 5 * i,
            -3 * i);
        l.Name = QStringLiteral("layer %1 [V1 T1 X5 Y7 M0 /a/b.gbr]").arg(i);
        l.Visible = i % 2 == 0;
        if (i == 2)
            l.FillAlpha(128);
        s.Add(l);
    }
    s.SetCurrent(0);
    return s;
}

TMarkerSet Markers() {
    TMarkerSet m;
    m.Reset();
    m.LB.Bit = {100, 200};
    m.LB.Cam = {-5000, 7000};
    m.LB.Enabled = true;
    m.RB.Bit = {900, 210};
    m.RB.Cam = {45000, 7100};
    m.RB.Enabled = true;
    m.ScaleImage = 2.5;
    m.Results.angleRotation = 0.125;
    return m;
}

TProjectData FullJob() {
    TProjectData d;
    TProjectSettings s;
    s.Image = {3, 2, 5, 1, QStringLiteral("board.aix *"), QStringLiteral("/home/op/board.aix"), true};
    s.ActiveView = 2;
    d.Settings = s;
    d.Calibration = Stack(1, 1);
    d.Printing = Stack(3, 2); // the upper layers are not part of the project
    d.Layers = Stack(4, 3);
    d.Markers = Markers();
    d.PrintOriginal = Pattern(67, 31, QImage::Format_Grayscale8, 4);
    return d;
}

QStringList MemberNames(const QString& path, QList<int>* methods = nullptr) {
    int err = 0;
    zip_t* za = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &err);
    if (!za)
        return {};
    QStringList names;
    for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i) {
        zip_stat_t st;
        zip_stat_index(za, zip_uint64_t(i), 0, &st);
        names << QString::fromUtf8(st.name);
        if (methods)
            *methods << st.comp_method;
    }
    zip_discard(za);
    return names;
}

// An archive of the given members made with libzip, with optional Unix file modes.
void MakeZip(const QString& path, const QList<std::tuple<QByteArray, QByteArray, quint32>>& members) {
    int err = 0;
    zip_t* za = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    ASSERT_NE(za, nullptr);
    for (const auto& [name, content, mode] : members) {
        zip_source_t* src = zip_source_buffer(za, content.constData(), zip_uint64_t(content.size()), 0);
        const zip_int64_t i = zip_file_add(za, name.constData(), src, ZIP_FL_ENC_UTF_8);
        ASSERT_GE(i, 0) << name.constData();
        if (mode)
            zip_file_set_external_attributes(za, zip_uint64_t(i), 0, ZIP_OPSYS_UNIX, mode << 16);
    }
    ASSERT_EQ(zip_close(za), 0);
}

// A ZIP64 archive by hand: one Deflate member of six bytes whose directory claims `claimed` bytes.
QByteArray ClaimedHugeZip(const QByteArray& name, quint64 claimed = quint64(10) << 30) {
    QByteArray out;
    auto u16 = [&](quint16 v) {
        char b[2];
        qToLittleEndian(v, b);
        out.append(b, 2);
    };
    auto u32 = [&](quint32 v) {
        char b[4];
        qToLittleEndian(v, b);
        out.append(b, 4);
    };
    auto u64 = [&](quint64 v) {
        char b[8];
        qToLittleEndian(v, b);
        out.append(b, 8);
    };
    const QByteArray data = "QORIEN";
    u32(0x04034b50);
    u16(45);
    u16(0);
    u16(8);
    u16(0);
    u16(0);
    u32(0);
    u32(0xFFFFFFFF);
    u32(0xFFFFFFFF);
    u16(quint16(name.size()));
    u16(20);
    out.append(name);
    u16(1);
    u16(16);
    u64(claimed);
    u64(quint64(data.size()));
    out.append(data);
    const quint32 cd = quint32(out.size());
    u32(0x02014b50);
    u16(45);
    u16(45);
    u16(0);
    u16(8);
    u16(0);
    u16(0);
    u32(0);
    u32(0xFFFFFFFF);
    u32(0xFFFFFFFF);
    u16(quint16(name.size()));
    u16(20);
    u16(0);
    u16(0);
    u16(0);
    u32(0);
    u32(0);
    out.append(name);
    u16(1);
    u16(16);
    u64(claimed);
    u64(quint64(data.size()));
    const quint32 cdSize = quint32(out.size()) - cd;
    u32(0x06054b50);
    u16(0);
    u16(0);
    u16(1);
    u16(1);
    u32(cdSize);
    u32(cd);
    u16(0);
    return out;
}

class ProjectArchive : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Dir.isValid());
        TLangDictionary::Instance().LoadFromFile(QStringLiteral(":/sysdata.bin"));
    }
    void TearDown() override { TProjectStorage::SetWriteFaultAfter(-1); }
    QString Path(const QString& name) const { return Dir.filePath(name); }
    QTemporaryDir Dir;
};

TEST_F(ProjectArchive, FullJobComesBackMemberByMember) {
    const TProjectData job = FullJob();
    QString error;
    ASSERT_TRUE(Said(TProjectStorage::Save(Path("job.qor"), job), error)) << error.toStdString();
    QList<int> methods;
    EXPECT_EQ(MemberNames(Path("job.qor"), &methods),
              QStringList({"settings.ini", "project2.ien", "project3.ien", "project4.ien", "marker.ini",
                           "original_image.bmp"}));
    for (int m : methods)
        EXPECT_EQ(m, ZIP_CM_DEFLATE);

    TProjectData back;
    ASSERT_TRUE(Said(TProjectStorage::Load(Path("job.qor"), back), error)) << error.toStdString();
    ASSERT_TRUE(back.Settings && back.Calibration && back.Printing && back.Layers && back.Markers);
    EXPECT_EQ(*back.Settings, *job.Settings);
    ExpectSameStack(*back.Calibration, *job.Calibration);
    TLayerStack base = *job.Printing;
    base.RemoveAllButBase();
    ExpectSameStack(*back.Printing, base);
    EXPECT_EQ(job.Printing->Count(), 3); // the caller's print view keeps its layers
    ExpectSameStack(*back.Layers, *job.Layers);
    EXPECT_EQ(back.Markers->LB.Bit.X, 100);
    EXPECT_EQ(back.Markers->RB.Cam.X, 45000);
    EXPECT_TRUE(back.Markers->RB.Enabled);
    EXPECT_FALSE(back.Markers->LT.Enabled);
    EXPECT_DOUBLE_EQ(back.Markers->ScaleImage, 2.5);
    EXPECT_DOUBLE_EQ(back.Markers->Results.angleRotation, 0.125);
    EXPECT_EQ(back.PrintOriginal, job.PrintOriginal);
}

// Right after generating, the print image is its original: loaded, the two share one picture. Drawn
// on or corrected, they come back as two pictures, each exact.
TEST_F(ProjectArchive, ThePrintImageSharesItsOriginalOnlyWhenTheyAreTheSame) {
    struct Case {
        const char* name;
        int noise;
        bool drawnOn;
        bool shared;
    } const cases[] = {{"as generated", 0, false, true},
                       {"drawn on", 0, true, false},
                       {"corrected", 2, true, false},
                       {"corrected to no change", 2, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TProjectData job;
        TProjectSettings settings;
        settings.Image.NoiseReductionKS = c.noise;
        job.Settings = settings;
        const QImage original = Pattern(2003, 1500, QImage::Format_Grayscale8, 7);
        QImage print = original.copy();
        if (c.drawnOn)
            print.scanLine(1499)[2002] ^= 0x80;
        TLayerStack printing;
        printing.Layer(0).SetBitmap(print);
        job.Printing = printing;
        job.PrintOriginal = original;
        QString error;
        ASSERT_TRUE(Said(TProjectStorage::Save(Path("job.qor"), job), error)) << error.toStdString();
        TProjectData back;
        ASSERT_TRUE(Said(TProjectStorage::Load(Path("job.qor"), back), error)) << error.toStdString();
        ASSERT_TRUE(back.Printing);
        EXPECT_EQ(back.PrintOriginal, original);
        EXPECT_EQ(back.Printing->Layer(0).Bitmap, print);
        EXPECT_EQ(back.Printing->Layer(0).Bitmap.constBits() == back.PrintOriginal.constBits(), c.shared);
    }
}

TEST_F(ProjectArchive, SettingsKeysInTheirOrderWithDefaultsForMissingOnes) {
    TProjectSettings s;
    s.Image = {1, 2, 3, 0, QStringLiteral("p"), QStringLiteral("/x.aix"), true};
    s.ActiveView = 4;
    const QString text = QString::fromUtf8(SerializeProjectSettings(s));
    QStringList keys;
    for (const QString& line : text.split(QLatin1Char('\n')))
        if (line.contains(QLatin1Char('=')))
            keys << line.section(QLatin1Char('='), 0, 0).trimmed();
    EXPECT_EQ(keys, QStringList({"NoiseReductionKS", "DilateKSX", "DilateKSY", "Interpol",
                                 "StatusPanelAIXPath", "AIXFullPath", "AIXFileModified", "ActiveView"}));
    EXPECT_TRUE(text.contains(QStringLiteral("AIXFileModified=1")));
    EXPECT_EQ(ParseProjectSettings(SerializeProjectSettings(s)), s);
    const TProjectSettings defaults = ParseProjectSettings("[Settings]\nDilateKSX=7\n");
    EXPECT_EQ(defaults.Image.DilateKSX, 7);
    EXPECT_EQ(defaults.Image.Interpol, 3);
    EXPECT_EQ(defaults.ActiveView, 0);
    EXPECT_FALSE(defaults.Image.AIXFileModified);
}

TEST_F(ProjectArchive, OnlyWhatWasGivenIsWrittenAndRead) {
    TProjectData only;
    only.Markers = Markers(); // an empty print original and no views
    ASSERT_TRUE(TProjectStorage::Save(Path("m.qor"), only));
    EXPECT_EQ(MemberNames(Path("m.qor")), QStringList({"marker.ini"}));
    TProjectData back;
    ASSERT_TRUE(TProjectStorage::Load(Path("m.qor"), back));
    EXPECT_TRUE(back.Markers.has_value());
    EXPECT_FALSE(back.Settings || back.Calibration || back.Printing || back.Layers);
    EXPECT_TRUE(back.PrintOriginal.isNull());
}

TEST_F(ProjectArchive, SavingOverAProjectReplacesItWhole) {
    ASSERT_TRUE(TProjectStorage::Save(Path("p.qor"), FullJob()));
    TProjectData small;
    small.Markers = Markers();
    ASSERT_TRUE(TProjectStorage::Save(Path("p.qor"), small));
    EXPECT_EQ(MemberNames(Path("p.qor")), QStringList({"marker.ini"}));
    EXPECT_EQ(QDir(Dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"p.qor"}));
}

// A full disk part-way through the new archive: the old project survives, no stray file remains.
TEST_F(ProjectArchive, AFailedSaveLeavesTheOldFileIntact) {
    ASSERT_TRUE(TProjectStorage::Save(Path("p.qor"), FullJob()));
    QFile f(Path("p.qor"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray before = f.readAll();
    f.close();
    TProjectStorage::SetWriteFaultAfter(100);
    QString error;
    EXPECT_FALSE(Said(TProjectStorage::Save(Path("p.qor"), FullJob()), error));
    EXPECT_FALSE(error.isEmpty());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before);
    EXPECT_EQ(QDir(Dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"p.qor"}));
}

TEST_F(ProjectArchive, AFolderThatCannotBeWrittenIsReported) {
    QString error;
    EXPECT_FALSE(Said(TProjectStorage::Save(Path("no/such/folder/p.qor"), FullJob()), error));
    EXPECT_TRUE(error.contains(QStringLiteral("p.qor"))) << error.toStdString();
}

// Every hostile or damaged archive: one error, and the data handed in is untouched.
TEST_F(ProjectArchive, DamagedOrHostileArchivesChangeNothing) {
    ASSERT_TRUE(TProjectStorage::Save(Path("good.qor"), FullJob()));
    QFile good(Path("good.qor"));
    ASSERT_TRUE(good.open(QIODevice::ReadOnly));
    const QByteArray bytes = good.readAll();
    auto write = [&](const QString& name, const QByteArray& content) {
        QFile f(Path(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    };
    write("truncated.qor", bytes.left(bytes.size() * 2 / 3));
    write("notzip.qor", "this is not a zip archive, only some text\n");
    write("huge.qor", ClaimedHugeZip("project4.ien"));
    // Under the size cap, but far more than six compressed bytes can give.
    write("overclaimed.qor", ClaimedHugeZip("original_image.bmp", quint64(1) << 30));
    QByteArray flipped = bytes;
    flipped[bytes.size() / 2] = char(flipped[bytes.size() / 2] ^ 0x5A); // inside a picture member
    write("flipped.qor", flipped);
    MakeZip(Path("slip.qor"), {{"marker.ini", "[Metadata]\n", 0}, {"../evil.ini", "x", 0}});
    MakeZip(Path("abs.qor"), {{"/etc/evil", "x", 0}});
    MakeZip(Path("folder.qor"), {{"sub/marker.ini", "x", 0}});
    MakeZip(Path("link.qor"), {{"marker.ini", "/etc/passwd", S_IFLNK | 0777}});
    MakeZip(Path("badbmp.qor"), {{"original_image.bmp", "BM not really", 0}});
    MakeZip(Path("badien.qor"), {{"project4.ien", QByteArray(300, 'Q'), 0}});
    // Another program's archive: none of the members; a marker file that holds no marker set.
    MakeZip(Path("foreign.qor"), {{"readme.txt", "hello", 0}});
    MakeZip(Path("garbage.qor"), {{"marker.ini", "some words\nkey=value\n[Other]\nA=1\n", 0},
                                  {"settings.ini", "[Settings]\nInterpol=2\n", 0}});
    // Our own layered file cut short is damaged, not foreign: refused whole even beside good members.
    MakeZip(Path("cutien.qor"), {{"settings.ini", "[Settings]\nInterpol=2\n", 0},
                                 {"project4.ien", QByteArray("QORIEN\x1A\x0A\x01\x00", 10), 0}});

    const struct {
        const char* File;
        const char* Says;
    } cases[] = {
        {"truncated.qor", "truncated"},
        {"notzip.qor", "notzip"},
        {"huge.qor", "project4.ien"},
        {"overclaimed.qor", "original_image.bmp заявляет"},
        {"flipped.qor", ""},
        {"slip.qor", "../evil"},
        {"abs.qor", "/etc/evil"},
        {"folder.qor", "sub/"},
        {"link.qor", "marker.ini"},
        {"badbmp.qor", "original_image.bmp"},
        {"badien.qor", "project4.ien"},
        {"foreign.qor", "нет ни одного элемента проекта"},
        {"garbage.qor", "marker.ini"},
        {"cutien.qor", "project4.ien"},
        {"missing.qor", "missing.qor"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.File);
        TProjectData data = FullJob();
        data.Printing->RemoveAllButBase();
        const TProjectData before = data;
        QString error;
        EXPECT_FALSE(Said(TProjectStorage::Load(Path(c.File), data), error));
        EXPECT_FALSE(error.isEmpty());
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.Says))) << error.toStdString();
        EXPECT_EQ(*data.Settings, *before.Settings);
        ExpectSameStack(*data.Layers, *before.Layers);
        ExpectSameStack(*data.Printing, *before.Printing);
        EXPECT_EQ(data.Markers->LB.Bit.X, before.Markers->LB.Bit.X);
        EXPECT_EQ(data.PrintOriginal, before.PrintOriginal);
    }
    // libzip's reason in the operator's language, not libzip's English.
    {
        TProjectData d;
        QString error;
        EXPECT_FALSE(Said(TProjectStorage::Load(Path("notzip.qor"), d), error));
        EXPECT_TRUE(error.contains(QStringLiteral("не ZIP-архив"))) << error.toStdString();
        EXPECT_FALSE(error.contains(QStringLiteral("Not a zip archive"), Qt::CaseInsensitive));
    }
    // The caller puts "Ошибка: " in front; the text itself does not, or it would show twice.
    const QString lf = QStringLiteral("файл проекта не найден: ");
    TProjectData d;
    QString error;
    EXPECT_FALSE(Said(TProjectStorage::Load(Path("missing.qor"), d), error));
    EXPECT_EQ(error, lf + Path("missing.qor"));
}

// The archive words nothing itself: each refusal is the dictionary code of its message with the
// values it takes, a nested reason in its place. No dictionary is loaded here.
TEST(ProjectArchiveCodes, RefusalsCarryTheirCodeAndValues) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const auto path = [&](const char* name) { return dir.filePath(QString::fromLatin1(name)); };
    const auto write = [&](const char* name, const QByteArray& content) {
        QFile f(path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    };
    write("notzip.qor", "plain text, no archive\n");
    write("huge.qor", ClaimedHugeZip("project4.ien"));
    write("overclaimed.qor", ClaimedHugeZip("original_image.bmp", quint64(1) << 30));
    MakeZip(path("slip.qor"), {{"marker.ini", "[LB]\n", 0}, {"../evil.ini", "x", 0}});
    MakeZip(path("link.qor"), {{"marker.ini", "/etc/passwd", S_IFLNK | 0777}});
    MakeZip(path("foreign.qor"), {{"readme.txt", "hello", 0}});
    MakeZip(path("garbage.qor"), {{"marker.ini", "some words\n[Other]\nA=1\n", 0}});
    MakeZip(path("pictures.qor"), {{"project3.ien", QByteArray("IMAGEEN\x05", 8) + QByteArray(400, 'x'), 0}});
    const QByteArray cut("QORIEN\x1A\x0A\x01\x00", 10);
    MakeZip(path("cutien.qor"), {{"project4.ien", cut, 0}});

    const TError missing =
        TError::Join({TError(QStringLiteral("Project_file_not_found")), path("missing.qor")});
    const struct {
        const char* File;
        TError Expected;
    } cases[] = {
        {"missing.qor", missing},
        {"notzip.qor", TError(QStringLiteral("Project_not_an_archive_s_s"),
                              {path("notzip.qor"), TError(QStringLiteral("Zip_not_an_archive"))})},
        {"huge.qor", TError(QStringLiteral("Project_member_too_large_s_d"), {"project4.ien", 3072})},
        {"overclaimed.qor", TError(QStringLiteral("Project_member_overclaimed_s"), {"original_image.bmp"})},
        {"slip.qor", TError(QStringLiteral("Project_member_refused_s"), {"../evil.ini"})},
        {"link.qor", TError(QStringLiteral("Project_member_refused_s"), {"marker.ini"})},
        {"foreign.qor", TError(QStringLiteral("Project_no_members_s"), {path("foreign.qor")})},
        {"pictures.qor", TError(QStringLiteral("Project_nothing_readable_s"), {"project3.ien"})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.File);
        TProjectData data;
        const TResult<void> r = TProjectStorage::Load(path(c.File), data);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.Error(), c.Expected) << r.Error().Describe().toStdString();
    }
    // A member that is there but cannot be read: the member's name, then the reader's own reason.
    for (const char* file : {"garbage.qor", "cutien.qor"}) {
        SCOPED_TRACE(file);
        TProjectData data;
        const TResult<void> r = TProjectStorage::Load(path(file), data);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.Error().Code, QStringLiteral("Project_member_unreadable_s_s"));
        ASSERT_EQ(r.Error().Args.size(), 2);
        EXPECT_EQ(r.Error().Args[0].Text(),
                  QString::fromLatin1(file) == "garbage.qor" ? "marker.ini" : "project4.ien");
        EXPECT_EQ(r.Error().Args[1].Kind(), TErrorArg::akError);
    }
    // The folder to write in is missing: the target is named, the reason is the system's.
    const TResult<void> saved = TProjectStorage::Save(path("no/such/folder/p.qor"), FullJob());
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.Error().Code, QStringLiteral("Project_cannot_write_s_s"));
    ASSERT_EQ(saved.Error().Args.size(), 2);
    EXPECT_EQ(saved.Error().Args[0].Text(), path("no/such/folder/p.qor"));
}

// The marker member is the full marker file, byte for byte, and is read from its bytes.
TEST(ProjectArchiveCodes, TheMarkerMemberIsTheMarkerFile) {
    QTemporaryDir dir;
    TProjectData only;
    only.Markers = Markers();
    ASSERT_TRUE(TProjectStorage::Save(dir.filePath("m.qor"), only));
    int err = 0;
    zip_t* za = zip_open(QFile::encodeName(dir.filePath("m.qor")).constData(), ZIP_RDONLY, &err);
    ASSERT_NE(za, nullptr);
    zip_stat_t st;
    ASSERT_EQ(zip_stat(za, "marker.ini", 0, &st), 0);
    QByteArray member(qsizetype(st.size), '\0');
    zip_file_t* f = zip_fopen(za, "marker.ini", 0);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(zip_fread(f, member.data(), st.size), zip_int64_t(st.size));
    zip_fclose(f);
    zip_discard(za);
    ASSERT_TRUE(Markers().SaveToIniFile(dir.filePath("m.ini")));
    QFile file(dir.filePath("m.ini"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray written = file.readAll();
    // The save time differs by the seconds between the two saves, nothing else.
    const auto withoutDate = [](const QByteArray& b) {
        QList<QByteArray> lines = b.split('\n');
        lines.removeIf([](const QByteArray& l) { return l.startsWith("SaveDate="); });
        return lines;
    };
    EXPECT_EQ(withoutDate(member), withoutDate(written));
    EXPECT_TRUE(member.contains("SaveDate="));
}

// Saving and loading a project needs no scratch folder: the markers go into the archive and come out
// of it as bytes. Here no scratch folder can be made at all (a file stands where it would go).
TEST_F(ProjectArchive, NoScratchFolderIsNeededForTheMarkers) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QFile blocker(home.filePath(QStringLiteral("cache")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QByteArray oldHome = qgetenv("QOR_HOME"), oldCache = qgetenv("XDG_CACHE_HOME");
    qputenv("QOR_HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(blocker.fileName()));
    ResetProgramDir();
    SetDirWritableProbe([](const QString&) { return false; });
    ASSERT_FALSE(QDir().mkpath(ScratchDir()));

    TProjectData only;
    only.Markers = Markers();
    QString error;
    EXPECT_TRUE(Said(TProjectStorage::Save(Path("m.qor"), only), error)) << error.toStdString();
    TProjectData back;
    EXPECT_TRUE(Said(TProjectStorage::Load(Path("m.qor"), back), error)) << error.toStdString();
    EXPECT_TRUE(back.Markers && back.Markers->RB == Markers().RB);

    SetDirWritableProbe(nullptr);
    qputenv("QOR_HOME", oldHome);
    qputenv("XDG_CACHE_HOME", oldCache);
    if (oldHome.isEmpty())
        qunsetenv("QOR_HOME");
    if (oldCache.isEmpty())
        qunsetenv("XDG_CACHE_HOME");
    ResetProgramDir();
}

// A project of another program whose pictures are in a layered format this program does not read:
// the members it reads come back, the pictures are named as skipped; nothing else is given.
TEST_F(ProjectArchive, PicturesOfAnotherFormatAreSkippedTheRestIsRead) {
    QTemporaryDir work;
    const QString markerFile = work.filePath(QStringLiteral("m.ini"));
    ASSERT_TRUE(Markers().SaveToIniFile(markerFile));
    QFile mf(markerFile);
    ASSERT_TRUE(mf.open(QIODevice::ReadOnly));
    const QByteArray foreignPicture = QByteArray("IMAGEEN\x05", 8) + QByteArray(400, '\x11');
    MakeZip(Path("other.qor"), {{"settings.ini", "[Settings]\nInterpol=2\n", 0},
                                {"project2.ien", foreignPicture, 0},
                                {"project4.ien", foreignPicture, 0},
                                {"marker.ini", mf.readAll(), 0}});
    TProjectData back;
    QString error;
    ASSERT_TRUE(Said(TProjectStorage::Load(Path("other.qor"), back), error)) << error.toStdString();
    EXPECT_EQ(back.Skipped, (QStringList{"project2.ien", "project4.ien"}));
    EXPECT_FALSE(back.Calibration || back.Layers || back.Printing);
    ASSERT_TRUE(back.Settings && back.Markers);
    EXPECT_EQ(back.Settings->Image.Interpol, 2);
    EXPECT_EQ(back.Markers->RB, Markers().RB);
    // Only foreign pictures and nothing else: nothing to apply, refused.
    MakeZip(Path("pictures.qor"), {{"project3.ien", foreignPicture, 0}});
    TProjectData none = FullJob();
    EXPECT_FALSE(Said(TProjectStorage::Load(Path("pictures.qor"), none), error));
    EXPECT_TRUE(error.contains("project3.ien")) << error.toStdString();
}

// A layered picture of this program cut inside its last layer: the reason names the layer, in the
// operator's language, in both languages.
TEST_F(ProjectArchive, AReasonInsideAPictureIsWordedInTheChosenLanguage) {
    QBuffer picture;
    ASSERT_TRUE(picture.open(QIODevice::WriteOnly));
    ASSERT_TRUE(TLayeredImageFile::Save(Stack(2, 5), picture));
    QByteArray cut = picture.data();
    cut.chop(10); // inside the compressed pixels of layer 1
    MakeZip(Path("cutlayer.qor"),
            {{"settings.ini", "[Settings]\nInterpol=2\n", 0}, {"project2.ien", cut, 0}});
    TLangDictionary& dict = TLangDictionary::Instance();
    const struct {
        int Language;
        const char* Says;
    } cases[] = {{TLangDictionary::LangRussian, "project2.ien не прочитан: слой 1: файл обрезан"},
                 {TLangDictionary::LangEnglish,
                  "member project2.ien could not be read: layer 1: the file is truncated"}};
    for (const auto& c : cases) {
        dict.SetActiveLanguage(c.Language);
        TProjectData data;
        QString error;
        EXPECT_FALSE(Said(TProjectStorage::Load(Path("cutlayer.qor"), data), error));
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.Says))) << error.toStdString();
        if (c.Language == TLangDictionary::LangRussian) {
            EXPECT_FALSE(error.contains(QStringLiteral("layer"))) << error.toStdString();
        }
    }
    dict.SetActiveLanguage(TLangDictionary::LangRussian);
}

TEST_F(ProjectArchive, UnknownMembersAreIgnored) {
    MakeZip(Path("extra.qor"),
            {{"readme.txt", "hello", 0}, {"settings.ini", "[ProjectParams]\nActiveView=3\n", 0}});
    TProjectData back;
    ASSERT_TRUE(TProjectStorage::Load(Path("extra.qor"), back));
    ASSERT_TRUE(back.Settings.has_value());
    EXPECT_EQ(back.Settings->ActiveView, 3);
}

// A layered image of one grey layer of zeros, W x H, in zlib chunks of 1024 rows: a few kilobytes
// inside a ZIP declare hundreds of megabytes of picture (compressed twice, as an archive bomb is).
QByteArray ZeroLayerIen(quint32 w, quint32 h) {
    QByteArray out;
    const auto u8 = [&](quint8 v) { out.append(char(v)); };
    const auto u16 = [&](quint16 v) {
        char b[2];
        qToLittleEndian(v, b);
        out.append(b, 2);
    };
    const auto u32 = [&](quint32 v) {
        char b[4];
        qToLittleEndian(v, b);
        out.append(b, 4);
    };
    const auto crcFrom = [&](qsizetype start) {
        u32(quint32(
            crc32(0, reinterpret_cast<const Bytef*>(out.constData() + start), uInt(out.size() - start))));
    };
    out.append("QORIEN\x1A\n", 8);
    u16(1);
    u16(32);
    u32(0);
    u32(0xFFFFFFFF);
    u32(1);
    u32(0);
    crcFrom(0);
    const qsizetype layer = out.size();
    out.append("LAYR", 4);
    u32(44);
    u32(0);
    u32(0);
    u32(w);
    u32(h);
    u32(w);
    u32(h);
    u8(1); // 8-bit grey
    u8(1); // visible
    u16(0);
    u32(0); // no name
    crcFrom(layer);
    const qsizetype plane = out.size();
    const quint32 rows = 1024, chunks = h / rows;
    u8(1);
    u8(0);
    u16(0);
    const quint64 raw = quint64(w) * h;
    out.append(reinterpret_cast<const char*>(&raw), 8); // little-endian host
    u32(chunks);
    crcFrom(plane);
    const std::vector<Bytef> zeros(size_t(w) * rows, 0);
    uLongf packedSize = compressBound(uLong(zeros.size()));
    std::vector<Bytef> packed(packedSize);
    compress2(packed.data(), &packedSize, zeros.data(), uLong(zeros.size()), 9);
    const quint32 zeroCrc = quint32(crc32(0, zeros.data(), uInt(zeros.size())));
    for (quint32 c = 0; c < chunks; ++c) {
        u32(quint32(zeros.size()));
        u32(quint32(packedSize));
        u32(zeroCrc);
        out.append(reinterpret_cast<const char*>(packed.data()), qsizetype(packedSize));
    }
    out.append("QEND", 4);
    return out;
}

// Every picture of every member counts against one budget of the machine's memory, charged before
// memory is taken: members that each fit may still be refused together, and nothing changes.
TEST_F(ProjectArchive, ThePicturesOfAllMembersTogetherMustFitTheMachine) {
    const QByteArray member = ZeroLayerIen(65536, 4096); // 256 MB declared
    MakeZip(Path("one.qor"), {{"project4.ien", member, 0}});
    MakeZip(Path("three.qor"),
            {{"project2.ien", member, 0}, {"project3.ien", member, 0}, {"project4.ien", member, 0}});
    EXPECT_LT(QFileInfo(Path("three.qor")).size(), 3 * 1024 * 1024);
    TProjectStorage::SetPictureBudget(qint64(600) << 20);
    TProjectData data;
    QString error;
    EXPECT_FALSE(Said(TProjectStorage::Load(Path("three.qor"), data), error)) << "768 MB of pictures";
    // Worded in the operator's language, the layer named.
    EXPECT_TRUE(error.contains(QStringLiteral("слой 0: рисункам файла нужно больше памяти")))
        << error.toStdString();
    EXPECT_FALSE(data.Layers.has_value());
    EXPECT_TRUE(Said(TProjectStorage::Load(Path("one.qor"), data), error)) << error.toStdString();
    ASSERT_TRUE(data.Layers.has_value());
    EXPECT_EQ(data.Layers->Layer(0).Bitmap.size(), QSize(65536, 4096));
    TProjectStorage::SetPictureBudget(-1);
}

// A buffer that remembers the largest read asked of it: QIODevice::read(n) allocates n bytes first.
class TWatchedBuffer : public QBuffer {
public:
    using QBuffer::QBuffer;
    qint64 Largest = 0;

protected:
    qint64 readData(char* data, qint64 size) override {
        Largest = std::max(Largest, size);
        return QBuffer::readData(data, size);
    }
};

// A header whose sizes the file cannot hold (the information header, the gap before the rows) is
// refused before anything is allocated for them.
TEST(BmpStream, HeaderSizesBeyondTheFileAreRefusedBeforeMemoryIsTaken) {
    const auto header = [](quint32 offBits, quint32 infoSize, quint32 colours) {
        QByteArray b(54 + 4 * int(colours), '\0');
        b[0] = 'B';
        b[1] = 'M';
        qToLittleEndian<quint32>(offBits, b.data() + 10);
        qToLittleEndian<quint32>(infoSize, b.data() + 14);
        qToLittleEndian<quint32>(8, b.data() + 18);
        qToLittleEndian<quint32>(2, b.data() + 22);
        qToLittleEndian<quint16>(1, b.data() + 26);
        qToLittleEndian<quint16>(8, b.data() + 28);
        qToLittleEndian<quint32>(colours, b.data() + 46);
        return b;
    };
    const struct {
        const char* Name;
        QByteArray File;
    } cases[] = {
        {"an information header of 2 GB", header(0xFFFFFFFFu, 0x80000000u, 1)},
        {"a gap of 4 GB before the rows", header(0xFFFFFFF0u, 40, 1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        QByteArray file = c.File;
        TWatchedBuffer b(&file);
        b.open(QIODevice::ReadOnly);
        QString error;
        EXPECT_TRUE(ReadBmp(b, &error).isNull());
        EXPECT_FALSE(error.isEmpty());
        EXPECT_LE(b.Largest, 64 * 1024)
            << "a read of " << b.Largest << " bytes was asked for (and allocated)";
    }
}

// BMP rows are padded to four bytes and stored bottom up; other palettes come back as grey.
TEST(BmpStream, PaddedRowsAndForeignPalettes) {
    for (int width : {1, 3, 4, 5, 257}) {
        SCOPED_TRACE(width);
        const QImage image = Pattern(width, 9, QImage::Format_Grayscale8, width);
        TBmpWriter w(image);
        QByteArray file(int(w.Size()), '\0');
        qint64 at = 0;
        for (qint64 n; (n = w.Read(file.data() + at, 7)) > 0;)
            at += n;
        ASSERT_EQ(at, w.Size());
        QBuffer b(&file);
        b.open(QIODevice::ReadOnly);
        QString error;
        EXPECT_EQ(ReadBmp(b, &error), image) << error.toStdString();
        QImage viaQt;
        ASSERT_TRUE(viaQt.loadFromData(file, "BMP"));
        EXPECT_EQ(viaQt.convertToFormat(QImage::Format_Grayscale8), image);
    }
    // A header claiming 40000 x 40000 pixels with no rows behind it: refused before the picture is
    // allocated.
    {
        const QImage small = Pattern(8, 2, QImage::Format_Grayscale8, 1);
        TBmpWriter w(small);
        QByteArray head(int(w.Size()), '\0');
        w.Read(head.data(), w.Size());
        head.truncate(14 + 40 + 1024);
        qToLittleEndian<quint32>(40000, head.data() + 18);
        qToLittleEndian<quint32>(40000, head.data() + 22);
        QBuffer b(&head);
        b.open(QIODevice::ReadOnly);
        QString error;
        EXPECT_TRUE(ReadBmp(b, &error).isNull());
        EXPECT_EQ(error, QStringLiteral("truncated BMP file"));
    }
    QImage colour(5, 4, QImage::Format_RGB888);
    colour.fill(QColor(255, 255, 255));
    colour.setPixel(1, 1, qRgb(0, 0, 0));
    QByteArray file;
    QBuffer out(&file);
    out.open(QIODevice::WriteOnly);
    ASSERT_TRUE(colour.save(&out, "BMP"));
    QBuffer in(&file);
    in.open(QIODevice::ReadOnly);
    const QImage grey = ReadBmp(in, nullptr);
    ASSERT_FALSE(grey.isNull());
    EXPECT_EQ(grey.pixelColor(1, 1).value(), 0);
    EXPECT_EQ(grey.pixelColor(2, 1).value(), 255);
}

} // namespace
