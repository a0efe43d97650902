// The pack-and-send run against an upload server started on loopback.
#include "dataset/DatasetUpload.h"
#include "DatasetRig.h"
#include "RawHttpServer.h"
#include "dataset/DatasetNames.h"
#include "shell/LangDictionary.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <gtest/gtest.h>
#include <random>

using namespace qor;

namespace {

// Runs the real pack-and-send code on a temporary folder with a frozen clock, then judges it by
// three traces: the counts in TUploadResult, the files left in the folder, and the log ids in the
// order they came. Most tests go through Run, which works synchronously, so everything is recorded
// once it returns; TearDown then looks up the collected ids in the dictionary. The lists keep
// growing over several runs in one test, so a test that needs the ids of a later run alone clears
// them first. The tests of TDatasetUploadRun bypass Run and pump the event loop themselves until
// the worker is done.
class DatasetUpload : public ::testing::Test {
protected:
    QTemporaryDir Dir;
    QStringList Ids; // dictionary ids of the lines logged, in order
    // Runs parallel to Ids: the same index gives the same logged line. The text holds the raw id
    // between prefix and tail, not its translation, as in "SkippedForeignZipholiday.zip".
    QStringList Lines;
    TUploadCancel Cancel;

    // An empty endpoint means there is no server, so the run packs and sends nothing.
    TUploadResult Run(const QString& endpoint) {
        TUploadConfig c;
        c.Folder = Dir.path();
        c.Nick = QStringLiteral("Vexa");
        c.Endpoint = endpoint;
        c.ManualPage = QStringLiteral("http://example.invalid/manual");
        c.ConnectTimeoutMs = 2000;
        TUploadEvents e;
        e.Line = [this](const TUploadLine& l) {
            Ids << l.Id;
            Lines << l.Prefix + l.Id + l.Tail;
        };
        // The archive and upload names are built from this time, so the tests can spell them out:
        // Vexa_20260506_101112_part1.zip and up_101112_0.tmp.
        e.Now = [] { return QDateTime(QDate(2026, 5, 6), QTime(10, 11, 12)); };
        return PackAndSend(c, e, Cancel);
    }
    // Every line the run logged has its text in both languages.
    void TearDown() override {
        TLangDictionary d;
        ASSERT_TRUE(d.LoadFromFile(QStringLiteral(":/sysdata.bin")));
        // Lines logged without an id carry no dictionary text and are passed over.
        for (const QString& id : Ids)
            if (!id.isEmpty()) {
                EXPECT_TRUE(d.HasText(id, TLangDictionary::LangRussian)) << id.toStdString();
                EXPECT_TRUE(d.HasText(id, TLangDictionary::LangEnglish)) << id.toStdString();
            }
    }
    // Lists plain files only, sorted by name. A folder that a test creates to block an archive
    // name therefore never shows up in the result.
    QStringList Files(const QString& pattern) const {
        return QDir(Dir.path()).entryList({pattern}, QDir::Files, QDir::Name);
    }
};

} // namespace

TEST_F(DatasetUpload, TwoHundredFiftyFramesGoAsThreeArchivesEachDeliveredAndDeleted) {
    // An archive takes at most 100 frames, so 250 frames split into 100, 100 and 50.
    const QStringList frames = dstest::MakeFrames(Dir.path(), 250);
    dstest::TUploadServer server;
    const TUploadResult r = Run(server.Url());
    EXPECT_EQ(r.ArchivesWritten, 3);
    EXPECT_EQ(r.FramesPacked, 250);
    EXPECT_EQ(r.Delivered, 3);
    EXPECT_FALSE(r.Stopped);
    // Nothing at all may remain: frames, labels, archives and temporary files are all gone after
    // full delivery.
    EXPECT_TRUE(Files(QStringLiteral("*")).isEmpty()) << Files(QStringLiteral("*")).join(' ').toStdString();
    EXPECT_EQ(Ids.count(QStringLiteral("Delivered")), 3);
    EXPECT_EQ(Ids.first(), "FramesFound");

    const auto forms = server.FormsSeen();
    // The loop below indexes forms and their parts directly, so a wrong count has to end the test
    // here.
    ASSERT_EQ(forms.size(), 3u);
    const int sizes[] = {100, 100, 50};
    for (int part = 0; part < 3; ++part) {
        const auto& f = forms[size_t(part)];
        ASSERT_EQ(f.size(), 3u);
        EXPECT_EQ(f[0].Name, "file");
        EXPECT_EQ(f[0].ContentType, "application/zip");
        // The upload name counts parts from 0 while the archive name counts from 1: the first form
        // carries up_101112_0.tmp for ..._part1.zip.
        EXPECT_EQ(f[0].FileName, QStringLiteral("up_101112_%1.tmp").arg(part).toStdString());
        EXPECT_EQ(f[1].Name, "user");
        EXPECT_EQ(f[1].Content, "Vexa");
        EXPECT_EQ(f[1].ContentType, "text/plain; charset=UTF-8");
        EXPECT_EQ(f[2].Name, "original_name_base64");
        // The real archive name travels as base64 in its own field, since the file part shows just
        // the temporary name.
        const std::string original =
            QStringLiteral("Vexa_20260506_101112_part%1.zip").arg(part + 1).toStdString();
        EXPECT_EQ(QByteArray::fromBase64(QByteArray::fromStdString(f[2].Content)).toStdString(), original);
        QStringList expected;
        // For the last part, i runs from 200 to 249, which gives 100 names: a .jpg and a .txt for
        // each frame.
        for (int i = part * 100; i < part * 100 + sizes[part]; ++i)
            expected << frames[i] + QStringLiteral(".jpg") << frames[i] + QStringLiteral(".txt");
        // ZipEntries returns its names sorted, so the order of entries inside the archive is not
        // tested.
        expected.sort();
        EXPECT_EQ(dstest::ZipEntries(f[0].Content), expected) << "part " << part + 1;
    }
    EXPECT_EQ(server.UserAgents.front(), "Mozilla/3.0 (compatible; Indy Library)");
}

TEST_F(DatasetUpload, AnAnswerWithoutOkKeepsTheArchiveAndLogsThreeLines) {
    dstest::MakeFrames(Dir.path(), 2);
    dstest::TUploadServer server;
    server.Answer = "ERROR: quota";
    const TUploadResult r = Run(server.Url());
    EXPECT_EQ(r.Rejected, 1);
    EXPECT_EQ(Files(QStringLiteral("*.zip")), QStringList{QStringLiteral("Vexa_20260506_101112_part1.zip")});
    EXPECT_TRUE(Files(QStringLiteral("*.jpg")).isEmpty()) << "frames go once their archive reads back";
    EXPECT_TRUE(Files(QStringLiteral("*.tmp")).isEmpty());
    // The first two ids belong to any send; the refusal itself adds the last three. The indexes 2
    // and 3 used on Lines below follow from this order.
    const QStringList expected = {"FramesFound", "SendingFile", "ServerError", "TryManually",
                                  "FilesInFolder"};
    EXPECT_EQ(Ids, expected);
    EXPECT_TRUE(Lines[2].endsWith(QStringLiteral(": ERROR: quota")));
    EXPECT_TRUE(Lines[3].endsWith(QStringLiteral("http://example.invalid/manual")));

    // The next run sends the archive left over (and packs nothing new).
    server.Answer = "OK: got it";
    Ids.clear();
    // Delivered also counts archives found in the folder at the start, so it is 1 here although no
    // frame was left to pack.
    EXPECT_EQ(Run(server.Url()).Delivered, 1);
    EXPECT_TRUE(Files(QStringLiteral("*")).isEmpty());
}

TEST_F(DatasetUpload, ARefusedConnectionStopsAfterTheCurrentArchive) {
    dstest::MakeFrames(Dir.path(), 150);
    // Starting a server and destroying it at once yields a port that was just free, so the
    // connection is refused quickly instead of running into the time-out.
    int port = 0;
    {
        dstest::TUploadServer gone;
        port = gone.Port;
    }
    const TUploadResult r = Run(QStringLiteral("http://127.0.0.1:%1/uploadds.php").arg(port));
    EXPECT_TRUE(r.Stopped);
    // Packing does not depend on sending: 150 frames still become two archives, and both stay for
    // a later run, though only the first was tried.
    EXPECT_EQ(r.ArchivesWritten, 2);
    EXPECT_EQ(Files(QStringLiteral("*.zip")).size(), 2);
    EXPECT_EQ(Ids.count(QStringLiteral("SendingFile")), 1);
    const QStringList tail = Ids.mid(Ids.size() - 4);
    EXPECT_EQ(tail, (QStringList{"PartError", "BlockedByFirewall", "FilesHere", "SiteURL"}));
    // The index found in Ids picks the matching text in Lines; the tail starts with the number of
    // the part that failed, 1.
    EXPECT_TRUE(Lines[Ids.indexOf(QStringLiteral("PartError"))].startsWith(QStringLiteral("PartError1): ")));
    EXPECT_TRUE(Files(QStringLiteral("*.tmp")).isEmpty());
}

TEST_F(DatasetUpload, AForeignZipIsNeverSentNorDeleted) {
    QFile foreign(Dir.filePath(QStringLiteral("holiday.zip")));
    ASSERT_TRUE(foreign.open(QIODevice::WriteOnly));
    // The name does not follow the pattern of the packed archives, and the content is no valid ZIP
    // either. The file must survive while the run's own archive next to it is sent and deleted.
    foreign.write("PK not ours");
    foreign.close();
    dstest::MakeFrames(Dir.path(), 1);
    dstest::TUploadServer server;
    const TUploadResult r = Run(server.Url());
    EXPECT_EQ(r.Delivered, 1);
    EXPECT_EQ(server.FormsSeen().size(), 1u);
    EXPECT_EQ(Files(QStringLiteral("*.zip")), QStringList{QStringLiteral("holiday.zip")});
    EXPECT_TRUE(Lines.contains(QStringLiteral("SkippedForeignZipholiday.zip")));
}

TEST_F(DatasetUpload, WithoutAServerTheFramesAreOnlyPacked) {
    dstest::MakeFrames(Dir.path(), 3);
    // A null string serves as the empty endpoint.
    const TUploadResult r = Run(QString());
    EXPECT_EQ(r.ArchivesWritten, 1);
    EXPECT_EQ(r.Delivered, 0);
    EXPECT_EQ(Files(QStringLiteral("*.zip")).size(), 1);
    EXPECT_EQ(Ids.last(), "NoUploadServer");
}

TEST_F(DatasetUpload, AnArchiveThatCannotBeWrittenKeepsEveryFrame) {
    const QStringList frames = dstest::MakeFrames(Dir.path(), 3);
    // The archive's temporary name is taken by a folder: the archive cannot be created.
    ASSERT_TRUE(QDir(Dir.path()).mkdir(QStringLiteral("Vexa_20260506_101112_part1.zip.partial")));
    const TUploadResult r = Run(QString());
    EXPECT_EQ(r.ArchivesWritten, 0);
    // Frames and labels may be deleted only once their archive exists, so a failed archive has to
    // leave all six files in place.
    EXPECT_EQ(Files(QStringLiteral("*.jpg")).size(), 3);
    EXPECT_EQ(Files(QStringLiteral("*.txt")).size(), 3);
    EXPECT_TRUE(Ids.contains(QStringLiteral("PackFailed")));
}

TEST_F(DatasetUpload, AnArchiveLeftFromTheSameSecondIsNotOverwritten) {
    dstest::MakeFrames(Dir.path(), 1);
    Run(QString());
    // The first run removed its own frame, so the second needs new ones; the other prefix keeps
    // the two sets apart.
    dstest::MakeFrames(Dir.path(), 1, QStringLiteral("g"));
    Run(QString());
    // The clock gives 10:11:12 both times. With that name taken, the second archive moves on to
    // the stamp 101113 instead of replacing the first.
    EXPECT_EQ(Files(QStringLiteral("*.zip")),
              (QStringList{"Vexa_20260506_101112_part1.zip", "Vexa_20260506_101113_part1.zip"}));
}

TEST_F(DatasetUpload, TheWorkerThreadReportsInOrderAndCancelStopsBeforeTheNextArchive) {
    dstest::MakeFrames(Dir.path(), 250);
    dstest::TUploadServer server;
    server.DelayMs = 400; // the cancel arrives while the second archive is on its way
    TDatasetUploadRun run;
    QStringList ids;
    bool finished = false;
    TUploadResult result;
    QObject::connect(&run, &TDatasetUploadRun::Line, [&](const TUploadLine& l) {
        ids << l.Id;
        // Each delivery calls Cancel again, so repeated calls have to be harmless.
        if (l.Id == QStringLiteral("Delivered"))
            run.Cancel(); // after the first archive
    });
    QObject::connect(&run, &TDatasetUploadRun::Finished, [&](const TUploadResult& r) {
        finished = true;
        result = r;
    });
    TUploadConfig c;
    c.Folder = Dir.path();
    c.Nick = QStringLiteral("Vexa");
    c.Endpoint = server.Url();
    ASSERT_TRUE(run.Start(c));
    EXPECT_TRUE(run.Running());
    // A second start is refused while the first run is still going.
    EXPECT_FALSE(run.Start(c));
    QElapsedTimer clock;
    clock.start();
    // The loop keeps events flowing to this thread while the worker runs; the limit of 60 s turns
    // a hang into a failure.
    while (!finished && clock.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_TRUE(finished);
    EXPECT_FALSE(run.Running());
    EXPECT_EQ(result.ArchivesWritten, 3);
    // The cancel may come while the second archive is already being sent, so both 1 and 2
    // deliveries are valid; 3 would mean it was ignored.
    EXPECT_GE(result.Delivered, 1);
    EXPECT_LT(result.Delivered, 3) << "cancel stops before the last archive";
    // Whatever was not delivered stays: with one delivery two archives remain, with two deliveries
    // one.
    EXPECT_EQ(Files(QStringLiteral("*.zip")).size(), size_t(3 - result.Delivered));
    EXPECT_EQ(ids.last(), "UploadCancelled");
}

TEST(DatasetUploadAnswer, OnlyA2xxAnswerWithOkAtTheStartOfALineCounts) {
    // Both conditions must hold: a 2xx status, and a line that starts with "OK:" in capitals,
    // leading blanks allowed. "stored 1 file\r\nOK: part1" passes through its second line, while
    // "BOOK:" fails because its "OK:" stands inside a word.
    struct Case {
        int Status;
        const char* Body;
        bool Accepted;
    } cases[] = {
        {200, "OK: saved", true},
        {201, "stored 1 file\r\nOK: part1", true},
        {200, "  OK: with blanks before", true},
        {200, "NOT OK: disk full", false},
        {200, "BOOK: chapter 1", false},
        {200, "", false},
        {200, "ok: lower case", false},
        {500, "OK: saved", false},
        {404, "BOOK: x\nOK: not found", false},
        {302, "OK: moved", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UploadAnswerAccepted(c.Status, QString::fromUtf8(c.Body)), c.Accepted)
            << c.Status << " " << c.Body;
}

namespace {

// A frame of random bytes: its archive stays about as large (1.5 MB), as a real batch of 100 frames.
void MakeBigFrame(const QString& folder) {
    // Random bytes hardly compress, so the request stays far larger than the 65 KB after which one
    // case answers. The fixed seed makes the content the same in every run.
    std::string bytes(1500 * 1024, '\0');
    std::mt19937 gen(7);
    for (char& b : bytes)
        b = char(gen());
    // The name sorts before f000, and there is no label file beside it. With the 150 small frames
    // this makes 151, still two archives.
    QFile f(QDir(folder).filePath(QStringLiteral("big.jpg")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes.data(), qint64(bytes.size()));
}

} // namespace

TEST_F(DatasetUpload, AnArchiveTheServerDidNotStoreIsKeptAndTheRunStopsWithTheReason) {
    struct Case {
        const char* Name;
        int Status;
        std::string Body;
        // SIZE_MAX means the whole body, since the handler takes the smaller of this value and the
        // announced length.
        size_t ReadBytes; // of the request body before the answer
    } cases[] = {
        {"500 with OK: in its text", 500, "NOT OK: disk full", SIZE_MAX},
        {"404 with OK: inside a word", 404, "BOOK: no such page", SIZE_MAX},
        {"OK: after 65 KB of the body", 200, "OK: saved", 65 * 1024},
        {"200 without OK:", 200, "NOT OK: disk full", SIZE_MAX},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        QTemporaryDir dir;
        // Each case gets a fresh folder; the previous one moves into the local variable and is
        // deleted at the end of the pass.
        Dir.swap(dir);
        Ids.clear();
        Lines.clear();
        MakeBigFrame(Dir.path());
        dstest::MakeFrames(Dir.path(), 150); // the second archive must not be tried
        qortest::TRawHttpServer server([&c](int fd, const std::string& head, qortest::TRawHttpServer&) {
            qortest::TRawHttpServer::Drain(
                fd, std::min(c.ReadBytes, qortest::TRawHttpServer::ContentLength(head)));
            qortest::TRawHttpServer::Send(fd, qortest::TRawHttpServer::Response(c.Status, c.Body));
        });
        const TUploadResult r = Run(QStringLiteral("http://127.0.0.1:%1/uploadds.php").arg(server.Port));
        EXPECT_EQ(r.ArchivesWritten, 2);
        EXPECT_EQ(r.Delivered, 0);
        EXPECT_TRUE(r.Stopped);
        EXPECT_EQ(Files(QStringLiteral("*.zip")).size(), 2u) << "both archives stay";
        EXPECT_FALSE(Ids.contains(QStringLiteral("Delivered")));
        EXPECT_EQ(Ids.count(QStringLiteral("SendingFile")), 1) << "the run stops at the first refusal";
        // An answer that arrives before the body is fully sent can surface as a refusal or as a
        // broken transfer, so either id is accepted.
        EXPECT_TRUE(Ids.contains(QStringLiteral("ServerError")) || Ids.contains(QStringLiteral("PartError")));
        // One connection in total shows that the archive was not retried and the second one not
        // attempted.
        EXPECT_EQ(server.Connections, 1);
        EXPECT_TRUE(Files(QStringLiteral("*.tmp")).isEmpty());
    }
}

TEST_F(DatasetUpload, PackingGoesOnPastAGroupThatCannotBePacked) {
    dstest::MakeFrames(Dir.path(), 150);
    ASSERT_TRUE(QDir(Dir.path()).mkdir(QStringLiteral("Vexa_20260506_101112_part1.zip.partial")));
    const TUploadResult r = Run(QString());
    EXPECT_EQ(r.ArchivesWritten, 1);
    // The failed group keeps its number: the remaining 50 frames go into part2, and part1 is not
    // reused.
    EXPECT_EQ(Files(QStringLiteral("*.zip")), QStringList{QStringLiteral("Vexa_20260506_101112_part2.zip")});
    EXPECT_EQ(Files(QStringLiteral("*.jpg")).size(), 100) << "the frames of the failed group stay";
    EXPECT_TRUE(Ids.contains(QStringLiteral("PackFailed")));
}

TEST_F(DatasetUpload, CancelAndCloseAbortARequestTheServerNeverAnswers) {
    for (const bool close : {false, true}) {
        SCOPED_TRACE(close ? "closing the window" : "Отмена");
        QTemporaryDir dir;
        Dir.swap(dir);
        dstest::MakeFrames(Dir.path(), 3);
        // Set on the server's thread and polled on the test's thread, hence atomic.
        std::atomic<bool> bodyRead{false};
        qortest::TRawHttpServer server([&](int fd, const std::string& head, qortest::TRawHttpServer& s) {
            qortest::TRawHttpServer::Drain(fd, qortest::TRawHttpServer::ContentLength(head));
            bodyRead = true;
            s.Hold(fd); // accepts, reads, never answers
        });
        // Held by pointer so that the closing case can destroy the run in the middle of its
        // request.
        auto run = std::make_unique<TDatasetUploadRun>();
        bool finished = false;
        TUploadResult result;
        QObject::connect(run.get(), &TDatasetUploadRun::Finished, [&](const TUploadResult& r) {
            finished = true;
            result = r;
        });
        TUploadConfig c;
        c.Folder = Dir.path();
        c.Nick = QStringLiteral("Vexa");
        c.Endpoint = QStringLiteral("http://127.0.0.1:%1/uploadds.php").arg(server.Port);
        ASSERT_TRUE(run->Start(c)); // the read time-out stays at its 60 s
        QElapsedTimer clock;
        clock.start();
        while (!bodyRead && clock.elapsed() < 20000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        ASSERT_TRUE(bodyRead);
        QThread::msleep(200); // the client now waits for the answer
        // Restarted so that the 5 s limit below measures the abort alone, without packing and
        // sending.
        clock.restart();
        if (close) {
            run.reset(); // the window's close: cancel and wait for the worker
        } else {
            // Cancel returns without waiting, so this branch pumps events until Finished arrives.
            // The closing branch needs no such loop, because the destructor itself waits.
            run->Cancel();
            while (!finished && clock.elapsed() < 20000)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            EXPECT_TRUE(finished);
            EXPECT_TRUE(result.Stopped);
            EXPECT_EQ(result.Delivered, 0);
        }
        // 5 s lies far below the read time-out of 60 s, so a run that merely waited for it would
        // fail here.
        EXPECT_LT(clock.elapsed(), 5000) << "the request in flight is aborted, not waited for";
        EXPECT_EQ(Files(QStringLiteral("*.zip")).size(), 1u) << "the archive stays";
        EXPECT_TRUE(Files(QStringLiteral("*.tmp")).isEmpty());
    }
}
