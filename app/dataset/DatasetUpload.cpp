/*
 * Turns the frames of a folder into ZIP archives and posts these one by one over HTTP, reporting
 * through optional callbacks. Packing comes first and sending then lists the folder afresh, so
 * archives kept by an earlier run go out together with the new ones. Both steps add to one result
 * and poll one cancel object, which can also break off a blocked request. The QObject at the end
 * runs all this on a thread of its own and hands the result back through the event loop, where the
 * running flag is cleared.
 */
#include "dataset/DatasetUpload.h"

#include "dataset/DatasetNames.h"
#include "dataset/ImageDataSetManager.h"
#include "shell/ErrorText.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QUrl>
#include <algorithm>
#include <httplib.h>
#include <poll.h>
#include <random>
#include <sys/socket.h>

namespace qor {

// The flag is set before the lock is taken. A cancel that comes before SetAbort finds no function
// to call, but the sender tests the flag after registering and so still sees it. The function runs
// under the lock, so it must not call Cancel or SetAbort itself.
void TUploadCancel::Cancel() {
    FFlag = true;
    std::lock_guard<std::mutex> lock(FMutex);
    if (FAbort)
        FAbort();
}

// Waits for an abort that is just running. Once SetAbort({}) has returned, the old function is no
// longer in use and what it refers to may be destroyed.
void TUploadCancel::SetAbort(std::function<void()> abort) {
    std::lock_guard<std::mutex> lock(FMutex);
    FAbort = std::move(abort);
}

bool UploadAnswerAccepted(int status, const QString& body) {
    if (status < 200 || status > 299)
        return false;
    // Trimming also removes the CR of CR LF endings. "Done\r\n OK: 5" is accepted through its
    // second line, "NOT OK: 5" is not, and the match is case-sensitive.
    for (const QString& line : body.split(QLatin1Char('\n')))
        if (line.trimmed().startsWith(QStringLiteral("OK:")))
            return true;
    return false;
}

bool WaitFileReady(const QString& path, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        QFile f(path);
        if (f.open(QIODevice::ReadOnly))
            return true;
        // A missing file fails at once instead of using up the time. The test follows the attempt
        // to open, so even a timeout of 0 tries once, and the last pause can overrun the limit by
        // about 100 ms.
        if (!f.exists() || clock.elapsed() >= timeoutMs)
            return false;
        QThread::msleep(100);
    }
}

namespace {

const char* kUserAgent = "Mozilla/3.0 (compatible; Indy Library)";
const char* kAccept = "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8";

QDateTime now(const TUploadEvents& e) {
    return e.Now ? e.Now() : QDateTime::currentDateTime();
}

void line(const TUploadEvents& e, const QString& id, const QString& tail = {}, const QString& prefix = {},
          int number = -1) {
    // Calling an empty std::function throws, hence the test here and in the two helpers around it.
    if (e.Line)
        e.Line(TUploadLine{prefix, id, number, tail});
}

void progress(const TUploadEvents& e, qint64 pos, qint64 max) {
    if (e.Progress)
        e.Progress(pos, max);
}

// Deletes a file that is done with; a file that stays is logged with the reason.
bool removeOrSay(const TUploadEvents& e, const QString& path) {
    QFile f(path);
    // A file that is already gone counts as removed.
    if (!f.exists() || f.remove())
        return true;
    line(e, QStringLiteral("DeleteFailed"),
         QDir::toNativeSeparators(path) + QStringLiteral(": ") + f.errorString());
    return false;
}

// Packs the frames in groups of 100; a group's frames are deleted once its archive reads back.
void packFrames(const TUploadConfig& c, const TUploadEvents& e, const TUploadCancel& cancel,
                TUploadResult& r) {
    const QDir dir(c.Folder);
    const QFileInfoList frames = dir.entryInfoList({QStringLiteral("*.jpg")}, QDir::Files, QDir::Name);
    if (frames.isEmpty())
        return;
    line(e, QStringLiteral("FramesFound"), {},
         QStringLiteral("[%1] ").arg(now(e).time().toString(QStringLiteral("HH:mm:ss"))), int(frames.size()));
    // With 250 frames, `first` takes the values 0, 100 and 200, giving parts 1 to 3 with 100, 100
    // and 50 frames. A cancel is noticed only between groups, so a group once begun is finished.
    for (qsizetype first = 0; first < frames.size() && !cancel; first += kFramesPerArchive) {
        QStringList files;
        for (qsizetype i = first; i < qMin(first + kFramesPerArchive, frames.size()); ++i) {
            files << frames[i].filePath();
            // The label file is optional: a frame without one is packed alone.
            const QString txt = dir.filePath(frames[i].completeBaseName() + QStringLiteral(".txt"));
            if (QFileInfo::exists(txt))
                files << txt;
        }
        // An archive left from a run of the same second keeps its name: the time moves on instead.
        const int part = int(first / kFramesPerArchive) + 1;
        QDateTime when = now(e);
        while (QFileInfo::exists(dir.filePath(ArchiveName(c.Nick, when, part))))
            when = when.addSecs(1);
        const QString zip = dir.filePath(ArchiveName(c.Nick, when, part));
        const TResult<void> packed = TImageDataSetManager::PackCustomList(files, zip);
        if (!packed || !WaitFileReady(zip, 3000)) {
            line(e, QStringLiteral("PackFailed"),
                 QFileInfo(zip).fileName() + QStringLiteral(": ") +
                     (packed ? QString() : ErrorText(packed.Error())));
            // Marks the run as incomplete only; PackAndSend still goes on to send the archives
            // that exist.
            r.Stopped = true;
            continue; // this group's frames stay; the next groups are still packed
        }
        ++r.ArchivesWritten;
        // Counts frames, not files: label files are left out, and the last of 250 frames' groups
        // adds 250 - 200 = 50.
        r.FramesPacked += int(qMin<qsizetype>(kFramesPerArchive, frames.size() - first));
        for (const QString& f : files)
            removeOrSay(e, f);
    }
}

// When Error is not empty, the other two fields are unset.
struct TEndpoint {
    std::string HostPort; // "scheme://host:port"
    std::string Path;
    QString Error;
};

TEndpoint parseEndpoint(const QString& text) {
    TEndpoint ep;
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QStringLiteral("http") && scheme != QStringLiteral("https")) ||
        url.host().isEmpty()) {
        ep.Error = QStringLiteral("not an http:// or https:// address: ") + text.trimmed();
        return ep;
    }
    QString host = url.host(QUrl::FullyEncoded);
    // QUrl returns an IPv6 host without its brackets; they are needed again here so that its
    // colons are not taken for the port separator.
    if (host.contains(QLatin1Char(':')))
        host = QLatin1Char('[') + host + QLatin1Char(']');
    ep.HostPort = QStringLiteral("%1://%2:%3")
                      .arg(scheme, host)
                      .arg(url.port(scheme == QStringLiteral("https") ? 443 : 80))
                      .toStdString();
    QString path = url.path(QUrl::FullyEncoded);
    if (path.isEmpty())
        path = QStringLiteral("/");
    if (url.hasQuery())
        path += QLatin1Char('?') + url.query(QUrl::FullyEncoded);
    ep.Path = path.toStdString();
    return ep;
}

// The random number makes it unlikely that the archive's own bytes contain the delimiter, which
// would end the file part too soon.
std::string boundary() {
    std::random_device rd;
    std::mt19937_64 gen(rd());
    return "----QORDatasetBoundary" + std::to_string(gen());
}

// What became of one request.
struct TPostOutcome {
    bool Answered = false;  // a whole answer arrived
    bool SentWhole = false; // every byte of the request was written before the answer began
    int Status = 0;
    std::string Body;
    std::string Error; // when not answered, or not sent whole
};

// Sends one archive's copy. The socket's send buffer is kept small and, before each piece, the socket
// is checked for an answer: a server that answers while the request is still being written has not
// stored the archive, whatever it says.
TPostOutcome postArchive(httplib::Client& client, const TEndpoint& ep, const QString& tempPath,
                         const QString& nick, const QString& originalName, const TUploadEvents& e,
                         const TUploadCancel& cancel) {
    TPostOutcome out;
    QFile file(tempPath);
    if (!file.open(QIODevice::ReadOnly)) {
        out.Error = file.errorString().toStdString();
        return out;
    }
    // Everything around the file is built beforehand because the request announces its total
    // length. The form's file name is that of the temporary copy; the archive's real name travels
    // in its own field, as Base64 of its UTF-8 bytes.
    const std::string b = boundary();
    const std::string head =
        "--" + b + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" +
        QFileInfo(tempPath).fileName().toStdString() +
        "\"\r\nContent-Type: application/zip\r\nContent-Transfer-Encoding: binary\r\n\r\n";
    const std::string tail = "\r\n--" + b +
                             "\r\nContent-Disposition: form-data; name=\"user\"\r\nContent-Type: text/plain; "
                             "charset=UTF-8\r\n\r\n" +
                             nick.toStdString() + "\r\n--" + b +
                             "\r\nContent-Disposition: form-data; name=\"original_name_base64\"\r\n\r\n" +
                             originalName.toUtf8().toBase64().toStdString() + "\r\n--" + b + "--\r\n";
    const size_t fileSize = size_t(file.size());
    const size_t total = head.size() + fileSize + tail.size();
    progress(e, 0, qint64(total));
    std::vector<char> chunk(64 * 1024);
    std::atomic<int> connection{-1};
    // The callback is the way to get at the socket descriptor, which the check for an early answer
    // needs. A large send buffer would take in much of the archive at once and make that check,
    // and the progress shown, run ahead of the network.
    client.set_socket_options([&connection](int fd) {
        const int sendBuffer = 64 * 1024;
        setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
        connection = fd;
    });
    // Polls with a timeout of 0, so it never blocks. Data to read, a closed connection and a
    // socket error all count; before there is a socket the descriptor is -1 and the answer is no.
    const auto answeredEarly = [&connection] {
        pollfd p{connection.load(), POLLIN, 0};
        return p.fd >= 0 && poll(&p, 1, 0) > 0;
    };
    size_t written = 0;
    bool early = false;
    httplib::Headers headers = {{"User-Agent", kUserAgent}, {"Accept", kAccept}};
    const httplib::Result res = client.Post(
        ep.Path.c_str(), headers, total,
        [&](size_t offset, size_t length, httplib::DataSink& sink) {
            // Returning false makes the client give up the request, so Post comes back without a
            // response.
            if (cancel)
                return false;
            if (answeredEarly()) {
                early = true;
                return false;
            }
            size_t n = 0;
            const char* from = nullptr;
            // Each call writes one piece from one of three ranges. With a head of 200 bytes, a
            // file of 150000 and a tail of 300, the offsets run 0, 200, 65736, 131272, 150200 and
            // end at the total of 150500.
            if (offset < head.size()) {
                n = qMin(length, head.size() - offset);
                from = head.data() + offset;
            } else if (offset < head.size() + fileSize) {
                const size_t at = offset - head.size();
                n = std::min({length, fileSize - at, chunk.size()});
                // The position is set from the offset on each call, so the bytes sent do not
                // depend on where the last read ended. A short read ends the request, as the
                // announced length could no longer be met.
                if (!file.seek(qint64(at)) || file.read(chunk.data(), qint64(n)) != qint64(n))
                    return false;
                from = chunk.data();
            } else {
                const size_t at = offset - head.size() - fileSize;
                n = qMin(length, tail.size() - at);
                from = tail.data() + at;
            }
            if (!sink.write(from, n))
                return false;
            written = offset + n;
            progress(e, qint64(written), qint64(total));
            return true;
        },
        ("multipart/form-data; boundary=" + b).c_str());
    // The callback refers to the local `connection`, while the client lives on for the next
    // archive, so it has to be removed before returning.
    client.set_socket_options(nullptr);
    out.SentWhole = written == total && !early;
    // Tested first, because an early answer also makes Post fail and its general error text would
    // hide the real reason.
    if (early) {
        out.Error = "the server answered or closed the connection before it had the whole archive (" +
                    std::to_string(written) + " of " + std::to_string(total) + " bytes sent)";
    } else if (!res) {
        out.Error = cancel ? std::string("cancelled") : httplib::to_string(res.error());
    } else {
        out.Answered = true;
        out.Status = res->status;
        out.Body = res->body;
        if (!out.SentWhole)
            out.Error = "the request was not sent whole";
    }
    return out;
}

// Sends the archives in name order and stops at the first transfer error or refusal. An archive is
// deleted only after an accepted answer, so whatever remains is picked up by the next run's
// listing.
void sendArchives(const TUploadConfig& c, const TUploadEvents& e, TUploadCancel& cancel, TUploadResult& r) {
    const QDir dir(c.Folder);
    QStringList archives;
    for (const QFileInfo& f : dir.entryInfoList({QStringLiteral("*.zip")}, QDir::Files))
        archives << f.filePath();
    if (archives.isEmpty())
        return;
    archives.sort();
    const QString folder = QDir::toNativeSeparators(c.Folder);
    // Without an address the run is pack-only: it is logged but not marked as stopped, unlike an
    // address that cannot be parsed.
    if (c.Endpoint.trimmed().isEmpty()) {
        line(e, QStringLiteral("NoUploadServer"), QStringLiteral(" ") + folder);
        return;
    }
    const TEndpoint ep = parseEndpoint(c.Endpoint);
    if (!ep.Error.isEmpty()) {
        line(e, QStringLiteral("NoUploadServer"), QStringLiteral(" ") + folder);
        line(e, {}, ep.Error);
        r.Stopped = true;
        return;
    }
    httplib::Client client(ep.HostPort);
    client.set_connection_timeout(std::chrono::milliseconds(c.ConnectTimeoutMs));
    client.set_read_timeout(std::chrono::milliseconds(c.ReadTimeoutMs));
    client.set_write_timeout(std::chrono::milliseconds(c.ReadTimeoutMs));
    const int count = int(archives.size());
    for (int i = 0; i < count; ++i) {
        if (cancel) {
            r.Stopped = true;
            line(e, QStringLiteral("UploadCancelled"));
            return;
        }
        const QString path = archives[i];
        const QString name = QFileInfo(path).fileName();
        if (!IsDatasetArchiveName(name)) {
            line(e, QStringLiteral("SkippedForeignZip"), name);
            continue;
        }
        if (!WaitFileReady(path, 5000))
            continue;
        const QString temp = dir.filePath(UploadTempName(now(e), i));
        // QFile::copy does not overwrite, so a leftover copy of the same name would make it fail.
        QFile::remove(temp);
        if (!QFile::copy(path, temp)) {
            line(e, QStringLiteral("PartError"), QStringLiteral("%1): cannot copy %2").arg(i + 1).arg(name));
            r.Stopped = true;
            return;
        }
        line(e, QStringLiteral("SendingFile"), QStringLiteral(": ") + name + QStringLiteral("..."));
        // Register first, then test the flag: a cancel before this line is caught by the test, a
        // later one calls stop() on the client.
        cancel.SetAbort([&client] { client.stop(); });
        const TPostOutcome sent =
            cancel ? TPostOutcome{} : postArchive(client, ep, temp, c.Nick, name, e, cancel);
        // Has to come before any return, since the registered function refers to the local client.
        cancel.SetAbort({});
        QFile::remove(temp);
        // A cancel outranks an answer that arrived in the meantime: the archive stays and is sent
        // again by a later run.
        if (cancel) {
            r.Stopped = true;
            line(e, QStringLiteral("UploadCancelled"), QStringLiteral(": ") + name);
            return;
        }
        if (!sent.Answered || !sent.SentWhole) {
            line(e, QStringLiteral("PartError"),
                 QStringLiteral("%1): %2").arg(i + 1).arg(QString::fromStdString(sent.Error)));
            line(e, QStringLiteral("BlockedByFirewall"));
            line(e, QStringLiteral("FilesHere"), QStringLiteral(" ") + folder);
            line(e, QStringLiteral("SiteURL"), QStringLiteral(" ") + c.ManualPage);
            r.Stopped = true;
            return;
        }
        const QString text = QString::fromUtf8(sent.Body.data(), qsizetype(sent.Body.size()));
        if (!UploadAnswerAccepted(sent.Status, text)) {
            ++r.Rejected;
            // The status is shown only when it is itself the reason, as in "HTTP 403, "; for a 2xx
            // refusal the body alone explains it.
            const QString status = sent.Status >= 200 && sent.Status <= 299
                                       ? QString()
                                       : QStringLiteral("HTTP %1, ").arg(sent.Status);
            line(e, QStringLiteral("ServerError"), QStringLiteral(": ") + status + text);
            line(e, QStringLiteral("TryManually"), QStringLiteral(": ") + c.ManualPage);
            line(e, QStringLiteral("FilesInFolder"), QStringLiteral(" ") + folder);
            r.Stopped = true;
            return;
        }
        ++r.Delivered;
        line(e, QStringLiteral("Delivered"), QStringLiteral(": ") + name);
        removeOrSay(e, path);
        // Switches the scale from bytes to percent: after the second of three archives, 200 / 3
        // rounds to 67.
        progress(e, qRound((i + 1) * 100.0 / count), 100);
    }
}

} // namespace

TUploadResult PackAndSend(const TUploadConfig& config, const TUploadEvents& events, TUploadCancel& cancel) {
    TUploadResult r;
    packFrames(config, events, cancel, r); // a failed group keeps its frames; earlier archives still go
    sendArchives(config, events, cancel, r);
    return r;
}

// Both types travel through signals from the worker to another thread, and queued delivery needs
// them registered.
TDatasetUploadRun::TDatasetUploadRun(QObject* parent) : QObject(parent) {
    qRegisterMetaType<TUploadLine>();
    qRegisterMetaType<TUploadResult>();
}

// The worker uses this object, so it must have ended before the members go; destroying a joinable
// std::thread would also terminate the program.
TDatasetUploadRun::~TDatasetUploadRun() {
    FCancel.Cancel();
    Wait();
}

// FRunning is a plain bool, cleared by a call queued to the owner's thread, so Start belongs on
// that thread too.
bool TDatasetUploadRun::Start(const TUploadConfig& config) {
    if (FRunning)
        return false;
    // A finished worker stays joinable until it is joined, and assigning to a joinable std::thread
    // terminates the program.
    Wait();
    // A cancel left from the previous run would otherwise stop the new one at once.
    FCancel.Reset();
    FRunning = true;
    FWorker = std::thread([this, config] {
        TUploadEvents events;
        events.Line = [this](const TUploadLine& l) { emit Line(l); };
        events.Progress = [this](qint64 pos, qint64 max) { emit Progress(pos, max); };
        const TUploadResult r = PackAndSend(config, events, FCancel);
        // Runs in the owner's event loop. Until that loop gets to it, Running() stays true even
        // after Wait() has returned.
        QMetaObject::invokeMethod(
            this,
            [this, r] {
                FRunning = false;
                emit Finished(r);
            },
            Qt::QueuedConnection);
    });
    return true;
}

// Must not be called from the worker itself, which would then be joining its own thread.
void TDatasetUploadRun::Wait() {
    if (FWorker.joinable())
        FWorker.join();
}

} // namespace qor
