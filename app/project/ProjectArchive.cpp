#include "project/ProjectArchive.h"

#include "project/BmpStream.h"
#include "project/LayeredImageReasons.h"
#include "project/ParallelDeflate.h"
#include "shell/ImageLimits.h"
#include "shell/LangDictionary.h"
#include "shell/LangFormat.h"
#include "shell/ProgramDir.h"
#include "ui/LayeredImageFile.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sys/stat.h>
#include <thread>
#include <vector>
#include <zip.h>

namespace qor {

namespace {

std::atomic<qint64> gWriteFaultAfter{-1};
std::atomic<qint64> gPictureBudget{-1};

// What the pictures of one project may take in all: the machine's picture allocation limit (half its
// memory), unless a test set another.
qint64 PictureBudgetBytes() {
    const qint64 set = gPictureBudget.load();
    return set >= 0 ? set : qint64(ImageAllocationLimitMb(PhysicalMemoryBytes())) << 20;
}

constexpr int MemberLevel = 1; // Deflate level of every member: the pictures are large, time counts
constexpr zip_uint64_t MaxDeflateRatio = 1040;

// libzip's error in the active language: the common ones have texts of their own, the rest their
// libzip code.
QString ZipErrorText(int code) {
    static const std::pair<int, const char*> texts[] = {
        {ZIP_ER_NOZIP, "Zip_not_an_archive"},
        {ZIP_ER_INCONS, "Zip_inconsistent"},
        {ZIP_ER_CRC, "Zip_crc"},
        {ZIP_ER_READ, "Zip_read"},
        {ZIP_ER_WRITE, "Zip_write"},
        {ZIP_ER_OPEN, "Zip_open"},
        {ZIP_ER_MEMORY, "Zip_memory"},
        {ZIP_ER_COMPRESSED_DATA, "Zip_compressed_data"},
        {ZIP_ER_EOF, "Zip_eof"},
    };
    for (const auto& [c, id] : texts)
        if (c == code)
            return LangText(QString::fromLatin1(id));
    return LangFormat(QStringLiteral("Zip_error_d"), {code});
}

QString ZipErrorText(zip_error_t* e) {
    return ZipErrorText(zip_error_code_zip(e));
}

// A member already compressed by DeflateParallel, handed to libzip so that it is written as it is.
struct TPackedSource {
    QByteArray Name;
    TDeflated Packed;
    qint64 Offset = 0;
    zip_error_t Error;
};

zip_int64_t PackedCallback(void* state, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
    auto* s = static_cast<TPackedSource*>(state);
    switch (cmd) {
    case ZIP_SOURCE_OPEN:
        s->Offset = 0;
        return 0;
    case ZIP_SOURCE_READ: {
        const qint64 n = qMin<qint64>(qint64(len), s->Packed.Data.size() - s->Offset);
        const qint64 fault = gWriteFaultAfter.load();
        if (fault >= 0 && s->Offset + n > fault) {
            zip_error_set(&s->Error, ZIP_ER_WRITE, ENOSPC);
            return -1;
        }
        std::memcpy(data, s->Packed.Data.constData() + s->Offset, size_t(n));
        s->Offset += n;
        return n;
    }
    case ZIP_SOURCE_CLOSE:
        return 0;
    case ZIP_SOURCE_STAT: {
        auto* st = static_cast<zip_stat_t*>(data);
        zip_stat_init(st);
        st->size = zip_uint64_t(s->Packed.RawSize);
        st->comp_size = zip_uint64_t(s->Packed.Data.size());
        st->crc = s->Packed.Crc;
        st->comp_method = ZIP_CM_DEFLATE;
        st->valid = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_CRC | ZIP_STAT_COMP_METHOD;
        return sizeof(*st);
    }
    case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&s->Error, data, len);
    case ZIP_SOURCE_FREE:
        zip_error_fini(&s->Error);
        delete s;
        return 0;
    case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                              ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    default:
        zip_error_set(&s->Error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
}

TRawProducer BytesProducer(const QByteArray& bytes) {
    auto offset = std::make_shared<qint64>(0);
    return [bytes, offset](char* buffer, qint64 size) {
        const qint64 n = qMin<qint64>(size, bytes.size() - *offset);
        std::memcpy(buffer, bytes.constData() + *offset, size_t(n));
        *offset += n;
        return n;
    };
}

// Reads one member of an open archive as a device, so the layered-image reader takes the pixels
// straight from the archive. size() is the member's size; nothing beyond it is delivered.
class TMemberDevice : public QIODevice {
public:
    TMemberDevice(zip_file_t* file, qint64 size) : FFile(file), FSize(size) {}
    ~TMemberDevice() override { zip_fclose(FFile); }
    bool isSequential() const override { return false; }
    qint64 size() const override { return FSize; }
    bool seek(qint64 pos) override { return pos == FRead && QIODevice::seek(pos); }
    QString Failure() const { return FFailure; }
    // After the reader took the whole member: true when nothing follows and the checksum is right.
    bool CleanEnd() {
        char extra;
        if (FRead != FSize)
            return false;
        const zip_int64_t got = zip_fread(FFile, &extra, 1);
        if (got != 0 && FFailure.isEmpty())
            FFailure = got < 0 ? ZipErrorText(zip_file_get_error(FFile)) : QStringLiteral("size");
        return got == 0;
    }

protected:
    qint64 readData(char* data, qint64 maxSize) override {
        const qint64 n = qMin(maxSize, FSize - FRead);
        if (n <= 0)
            return 0;
        const zip_int64_t got = zip_fread(FFile, data, zip_uint64_t(n));
        if (got < 0) {
            FFailure = ZipErrorText(zip_file_get_error(FFile));
            return -1;
        }
        FRead += got;
        return got;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    zip_file_t* FFile;
    qint64 FSize;
    qint64 FRead = 0;
    QString FFailure;
};

struct TArchiveCloser {
    void operator()(zip_t* z) const { zip_discard(z); }
};

class ELoad {
public:
    QString Text;
};

[[noreturn]] void Fail(const QString& text) {
    throw ELoad{text};
}

} // namespace

void TProjectStorage::SetPictureBudget(qint64 bytes) {
    gPictureBudget = bytes;
}

void TProjectStorage::SetWriteFaultAfter(qint64 bytes) {
    gWriteFaultAfter = bytes;
}

bool TProjectStorage::Save(const QString& path, const TProjectData& data, QString* error,
                           const TProgress& progress) {
    auto failed = [&](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    // Work to do, in raw bytes, for the progress: the pictures dominate.
    qint64 total = 1;
    auto pixels = [](const QImage& i) { return qint64(i.bytesPerLine()) * i.height(); };
    for (const auto* s : {&data.Calibration, &data.Printing, &data.Layers})
        if (*s)
            for (int i = 0; i < (*s)->Count() && (s != &data.Printing || i == 0); ++i)
                total += pixels((*s)->Layer(i).Bitmap);
    total += pixels(data.PrintOriginal);
    qint64 done = 0;
    auto report = [&](qint64 more) {
        done += more;
        if (progress)
            progress(qMin(1.0, double(done) / double(total)) * 0.95);
    };

    std::vector<std::unique_ptr<TPackedSource>> members;
    auto pack = [&](const char* name, const TRawProducer& producer, qint64 weight) {
        auto m = std::make_unique<TPackedSource>();
        m->Name = name;
        zip_error_init(&m->Error);
        if (!DeflateParallel(producer, MemberLevel, m->Packed))
            return false;
        members.push_back(std::move(m));
        report(weight);
        return true;
    };
    auto packStack = [&](const char* name, const TLayerStack& stack) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QString why;
        if (!TLayeredImageFile::Save(stack, buffer, &why))
            return failed(LangFormat(QStringLiteral("Project_member_not_written_s_s"), {name, why}));
        buffer.close();
        qint64 weight = 0;
        for (int i = 0; i < stack.Count(); ++i)
            weight += pixels(stack.Layer(i).Bitmap);
        return pack(name, BytesProducer(bytes), weight) ||
               failed(LangFormat(QStringLiteral("Project_member_not_written_s_s"), {name, QString()}));
    };

    if (data.Settings && !pack(SettingsMember, BytesProducer(SerializeProjectSettings(*data.Settings)), 0))
        return failed(
            LangFormat(QStringLiteral("Project_member_not_written_s_s"), {SettingsMember, QString()}));
    if (data.Calibration && !packStack(CalibrationMember, *data.Calibration))
        return false;
    if (data.Printing) {
        TLayerStack base = *data.Printing; // the pictures are shared, not copied
        base.RemoveAllButBase();
        if (!packStack(PrintingMember, base))
            return false;
    }
    if (data.Layers && !packStack(LayersMember, *data.Layers))
        return false;
    if (data.Markers) {
        QTemporaryDir work(ScratchDir() + QStringLiteral("project-XXXXXX"));
        const QString file = work.filePath(QString::fromLatin1(MarkerMember));
        QString why;
        QFile in(file);
        if (!work.isValid() || !data.Markers->SaveToIniFile(file, &why) || !in.open(QIODevice::ReadOnly))
            return failed(LangFormat(QStringLiteral("Project_member_not_written_s_s"),
                                     {MarkerMember, why.isEmpty() ? work.errorString() : why}));
        if (!pack(MarkerMember, BytesProducer(in.readAll()), 0))
            return failed(
                LangFormat(QStringLiteral("Project_member_not_written_s_s"), {MarkerMember, QString()}));
    }
    if (data.PrintOriginal.width() > 0 && data.PrintOriginal.height() > 0) {
        TBmpWriter bmp(data.PrintOriginal);
        if (!pack(
                OriginalMember, [&](char* b, qint64 n) { return bmp.Read(b, n); },
                pixels(data.PrintOriginal)))
            return failed(
                LangFormat(QStringLiteral("Project_member_not_written_s_s"), {OriginalMember, QString()}));
    }

    // The new archive is made beside the target and takes its place only when it is complete.
    const QFileInfo target(path);
    QString tempPath;
    {
        QTemporaryFile probe(target.absolutePath() + QStringLiteral("/.") + target.fileName() +
                             QStringLiteral(".XXXXXX"));
        if (!probe.open())
            return failed(
                LangFormat(QStringLiteral("Project_cannot_write_s_s"), {path, probe.errorString()}));
        tempPath = probe.fileName();
    } // removed again: libzip creates the file itself
    int zerr = 0;
    zip_t* za = zip_open(QFile::encodeName(tempPath).constData(), ZIP_CREATE | ZIP_TRUNCATE, &zerr);
    if (!za)
        return failed(LangFormat(QStringLiteral("Project_cannot_write_s_s"), {path, ZipErrorText(zerr)}));
    for (auto& m : members) {
        TPackedSource* raw = m.get();
        zip_error_t e;
        zip_error_init(&e);
        zip_source_t* src = zip_source_function_create(PackedCallback, raw, &e);
        zip_error_fini(&e);
        if (!src) {
            zip_discard(za);
            return failed(LangFormat(QStringLiteral("Project_cannot_write_s_s"), {path, QString()}));
        }
        m.release(); // the source owns it now
        if (zip_file_add(za, raw->Name.constData(), src, ZIP_FL_ENC_UTF_8) < 0) {
            zip_source_free(src);
            const QString why = ZipErrorText(zip_get_error(za));
            zip_discard(za);
            QFile::remove(tempPath);
            return failed(LangFormat(QStringLiteral("Project_cannot_write_s_s"), {path, why}));
        }
    }
    if (zip_close(za) != 0) {
        const QString why = ZipErrorText(zip_get_error(za));
        zip_discard(za);
        QFile::remove(tempPath);
        return failed(LangFormat(QStringLiteral("Project_cannot_write_s_s"), {path, why}));
    }
    if (std::rename(QFile::encodeName(tempPath).constData(),
                    QFile::encodeName(target.absoluteFilePath()).constData()) != 0) {
        const QString why = QString::fromLocal8Bit(std::strerror(errno));
        QFile::remove(tempPath);
        return failed(LangFormat(QStringLiteral("Project_cannot_write_s_s"), {path, why}));
    }
    if (progress)
        progress(1.0);
    return true;
}

bool TProjectStorage::Load(const QString& path, TProjectData& data, QString* error,
                           const TProgress& progress) {
    try {
        if (!QFileInfo(path).isFile())
            Fail(LangText(QStringLiteral("Project_file_not_found")) + path);
        int zerr = 0;
        std::unique_ptr<zip_t, TArchiveCloser> za(
            zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &zerr));
        if (!za)
            Fail(LangFormat(QStringLiteral("Project_not_an_archive_s_s"), {path, ZipErrorText(zerr)}));
        const char* const known[] = {SettingsMember, CalibrationMember, PrintingMember,
                                     LayersMember,   MarkerMember,      OriginalMember};
        zip_int64_t index[6] = {-1, -1, -1, -1, -1, -1};
        qint64 sizes[6] = {};
        qint64 total = 1;
        const zip_int64_t count = zip_get_num_entries(za.get(), 0);
        for (zip_int64_t i = 0; i < count; ++i) {
            zip_stat_t st;
            if (zip_stat_index(za.get(), zip_uint64_t(i), 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME))
                Fail(
                    LangFormat(QStringLiteral("Project_damaged_s"), {ZipErrorText(zip_get_error(za.get()))}));
            const QString name = QString::fromUtf8(st.name);
            zip_uint8_t os = 0;
            zip_uint32_t attributes = 0;
            zip_file_get_external_attributes(za.get(), zip_uint64_t(i), 0, &os, &attributes);
            const bool link = os == ZIP_OPSYS_UNIX && ((attributes >> 16) & S_IFMT) == S_IFLNK;
            if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) ||
                name.contains(QLatin1String("..")) || name.contains(QLatin1Char(':')) || link)
                Fail(LangFormat(QStringLiteral("Project_member_refused_s"), {name}));
            for (int k = 0; k < 6; ++k) {
                if (name != QLatin1String(known[k]))
                    continue; // unknown members are left alone
                if (index[k] >= 0)
                    Fail(LangFormat(QStringLiteral("Project_member_refused_s"), {name}));
                const qint64 cap = k == 0 || k == 4 ? MaxTextMember : MaxPictureMember;
                if (!(st.valid & ZIP_STAT_SIZE) || st.size > zip_uint64_t(cap))
                    Fail(LangFormat(QStringLiteral("Project_member_too_large_s_d"),
                                    {name, qlonglong(cap >> 20)}));
                // Deflate gives at most about 1032 bytes for one: a member claiming more than that of
                // its compressed size is damaged, and is refused before memory is taken for it.
                if ((st.valid & ZIP_STAT_COMP_METHOD) && (st.valid & ZIP_STAT_COMP_SIZE) &&
                    st.comp_method == ZIP_CM_DEFLATE && st.size / MaxDeflateRatio > st.comp_size)
                    Fail(LangFormat(QStringLiteral("Project_member_overclaimed_s"), {name}));
                index[k] = i;
                sizes[k] = qint64(st.size);
                total += sizes[k];
            }
        }
        if (std::all_of(std::begin(index), std::end(index), [](zip_int64_t i) { return i < 0; }))
            Fail(LangFormat(QStringLiteral("Project_no_members_s"), {path}));
        qint64 done = 0;
        auto open = [&](int k) {
            zip_file_t* f = zip_fopen_index(za.get(), zip_uint64_t(index[k]), 0);
            if (!f)
                Fail(LangFormat(QStringLiteral("Project_member_unreadable_s_s"),
                                {known[k], ZipErrorText(zip_get_error(za.get()))}));
            auto dev = std::make_unique<TMemberDevice>(f, sizes[k]);
            dev->open(QIODevice::ReadOnly | QIODevice::Unbuffered);
            return dev;
        };
        auto finished = [&](int k, TMemberDevice& dev) {
            // The whole member must have been read and its checksum found right.
            if (!dev.CleanEnd())
                Fail(LangFormat(QStringLiteral("Project_member_unreadable_s_s"), {known[k], dev.Failure()}));
            done += sizes[k];
            if (progress)
                progress(double(done) / double(total));
        };
        auto readAll = [&](int k) {
            auto dev = open(k);
            const QByteArray bytes = dev->readAll();
            if (bytes.size() != sizes[k])
                Fail(LangFormat(QStringLiteral("Project_member_unreadable_s_s"), {known[k], dev->Failure()}));
            finished(k, *dev);
            return bytes;
        };

        // Every picture of every member is charged to one budget before memory is taken for it, so the
        // pictures a small archive declares (compressed twice, a layered image inside the ZIP) can
        // never take more than the machine can hold.
        TPictureBudget budget(PictureBudgetBytes());
        TProjectData next;
        // The print original, the other large picture, is read at the same time on a thread of its
        // own, through its own handle of the archive (a libzip archive is not shared between threads).
        QImage original;
        QString originalError;
        std::jthread originalReader;
        if (index[5] >= 0)
            originalReader = std::jthread([&, at = index[5], expected = sizes[5]]() noexcept {
                try {
                    int err = 0;
                    std::unique_ptr<zip_t, TArchiveCloser> own(
                        zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &err));
                    zip_file_t* f = own ? zip_fopen_index(own.get(), zip_uint64_t(at), 0) : nullptr;
                    if (!f) {
                        originalError = own ? ZipErrorText(zip_get_error(own.get())) : ZipErrorText(err);
                        return;
                    }
                    TMemberDevice dev(f, expected);
                    dev.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
                    QString why;
                    original = ReadBmp(dev, &why, &budget);
                    if (original.isNull() || !dev.CleanEnd()) {
                        originalError = dev.Failure().isEmpty() ? why : dev.Failure();
                        original = QImage();
                    }
                } catch (const std::bad_alloc&) { // nothing may escape the thread
                    original = QImage();
                    originalError = LangText(QStringLiteral("Project_out_of_memory"));
                } catch (const std::exception& e) {
                    original = QImage();
                    originalError = QString::fromUtf8(e.what());
                }
            });
        if (index[0] >= 0)
            next.Settings = ParseProjectSettings(readAll(0));
        auto joinOriginal = [&] {
            if (index[5] < 0 || !originalReader.joinable())
                return;
            originalReader.join();
            if (original.isNull())
                Fail(LangFormat(QStringLiteral("Project_member_unreadable_s_s"),
                                {OriginalMember, originalError}));
            done += sizes[5];
        };
        std::optional<TLayerStack>* stacks[3] = {&next.Calibration, &next.Printing, &next.Layers};
        // Without corrections the print image is most likely the original itself (drawing may still
        // have changed it). It is then read last, beside the original, and shares the original's
        // pixels when every one is the same instead of holding a second copy. With corrections the two
        // differ, and both are read at the same time.
        const TImageSettings image = next.Settings ? next.Settings->Image : TImageSettings{};
        const bool likelySame = image.NoiseReductionKS == 0 && image.DilateKSX == 0 && image.DilateKSY == 0;
        const std::array<int, 3> order =
            likelySame ? std::array<int, 3>{1, 3, 2} : std::array<int, 3>{1, 2, 3};
        for (const int k : order) {
            if (index[k] < 0)
                continue;
            if (k == 2 && likelySame)
                joinOriginal();
            auto dev = open(k);
            TLayerStack stack;
            TLayeredImageReason why;
            if (!TLayeredImageFile::Load(*dev, stack, nullptr, k == 2 && likelySame ? original : QImage(),
                                         &why, &budget)) {
                if (why.Code == TLayeredImageReason::lrForeign && dev->Failure().isEmpty()) {
                    next.Skipped << QString::fromLatin1(known[k]);
                    continue;
                }
                Fail(LangFormat(
                    QStringLiteral("Project_member_unreadable_s_s"),
                    {known[k], dev->Failure().isEmpty() ? LayeredImageReasonText(why) : dev->Failure()}));
            }
            if (k == 2)
                stack.RemoveAllButBase();
            *stacks[k - 1] = std::move(stack);
            finished(k, *dev);
        }
        if (index[4] >= 0) {
            const QByteArray bytes = readAll(4);
            QTemporaryDir work(ScratchDir() + QStringLiteral("project-XXXXXX"));
            const QString file = work.filePath(QString::fromLatin1(MarkerMember));
            QFile out(file);
            if (!work.isValid() || !out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size())
                Fail(LangFormat(QStringLiteral("Project_member_unreadable_s_s"),
                                {MarkerMember, out.errorString()}));
            out.close();
            TMarkerSet markers = data.Markers ? *data.Markers : TMarkerSet{};
            try {
                markers.LoadFromIniFile(file);
            } catch (const EMarkerFileError& e) {
                Fail(
                    LangFormat(QStringLiteral("Project_member_unreadable_s_s"), {MarkerMember, e.Message()}));
            }
            next.Markers = markers;
        }
        joinOriginal();
        if (index[5] >= 0)
            next.PrintOriginal = std::move(original);
        // Nothing but pictures of another program: nothing this program could apply.
        if (!next.Skipped.isEmpty() && !next.Settings && !next.Markers && next.PrintOriginal.isNull() &&
            !next.Calibration && !next.Printing && !next.Layers)
            Fail(LangFormat(QStringLiteral("Project_nothing_readable_s"),
                            {next.Skipped.join(QStringLiteral(", "))}));
        data = std::move(next);
        return true;
    } catch (const ELoad& e) {
        if (error)
            *error = e.Text;
    } catch (const std::bad_alloc&) {
        if (error)
            *error = LangText(QStringLiteral("Project_out_of_memory"));
    }
    return false;
}

} // namespace qor
