#include "project/ProjectArchive.h"

#include "project/BmpStream.h"
#include "project/LayeredImageReasons.h"
#include "project/ParallelDeflate.h"
#include "shell/ImageLimits.h"
#include "ui/LayeredImageFile.h"
#include "ui/PictureBudget.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QTemporaryFile>
#include <algorithm>
#include <atomic>
#include <climits>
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

// libzip's error, coded: the common ones have texts of their own, the rest their libzip code.
TError ZipError(int code) {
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
            return TError(QString::fromLatin1(id));
    return TError(QStringLiteral("Zip_error_d"), {code});
}

TError ZipError(zip_error_t* e) {
    return ZipError(zip_error_code_zip(e));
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
    // What went wrong inside the archive while reading, if anything.
    const std::optional<TError>& Failure() const { return FFailure; }
    // After the reader took the whole member: true when nothing follows and the checksum is right.
    bool CleanEnd() {
        char extra;
        if (FRead != FSize)
            return false;
        const zip_int64_t got = zip_fread(FFile, &extra, 1);
        if (got != 0 && !FFailure)
            FFailure = got < 0 ? ZipError(zip_file_get_error(FFile)) : TError::Plain(QStringLiteral("size"));
        return got == 0;
    }

protected:
    qint64 readData(char* data, qint64 maxSize) override {
        const qint64 n = qMin(maxSize, FSize - FRead);
        if (n <= 0)
            return 0;
        const zip_int64_t got = zip_fread(FFile, data, zip_uint64_t(n));
        if (got < 0) {
            FFailure = ZipError(zip_file_get_error(FFile));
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
    std::optional<TError> FFailure;
};

struct TArchiveCloser {
    void operator()(zip_t* z) const { zip_discard(z); }
};

qint64 Pixels(const QImage& i) {
    return qint64(i.bytesPerLine()) * i.height();
}

qint64 StackPixels(const TLayerStack& stack, int layers) {
    qint64 n = 0;
    for (int i = 0; i < qMin(layers, stack.Count()); ++i)
        n += Pixels(stack.Layer(i).Bitmap);
    return n;
}

TError NotWritten(const char* member, const TErrorArg& why) {
    return TError(QStringLiteral("Project_member_not_written_s_s"), {member, why});
}

TResult<TRawProducer> StackContent(const char* member, const TLayerStack& stack) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QString why;
    if (!TLayeredImageFile::Save(stack, buffer, &why))
        return NotWritten(member, TError::Plain(why));
    buffer.close();
    return BytesProducer(bytes);
}

// How one member is written: the pixel bytes it carries (for the progress; negative when the project
// has nothing for it) and its bytes as they are produced.
struct TMemberWriter {
    const char* Name;
    qint64 (*Weight)(const TProjectData&);
    TResult<TRawProducer> (*Content)(const TProjectData&);
};

// The members in the order they are written.
const TMemberWriter Writers[] = {
    {TProjectStorage::SettingsMember, [](const TProjectData& d) { return d.Settings ? qint64(0) : -1; },
     [](const TProjectData& d) -> TResult<TRawProducer> {
         return BytesProducer(SerializeProjectSettings(*d.Settings));
     }},
    {TProjectStorage::CalibrationMember,
     [](const TProjectData& d) { return d.Calibration ? StackPixels(*d.Calibration, INT_MAX) : -1; },
     [](const TProjectData& d) { return StackContent(TProjectStorage::CalibrationMember, *d.Calibration); }},
    // The print view's base layer only: the layers above it are the markers drawn for the page.
    {TProjectStorage::PrintingMember,
     [](const TProjectData& d) { return d.Printing ? StackPixels(*d.Printing, 1) : -1; },
     [](const TProjectData& d) {
         TLayerStack base = *d.Printing; // the pictures are shared, not copied
         base.RemoveAllButBase();
         return StackContent(TProjectStorage::PrintingMember, base);
     }},
    {TProjectStorage::LayersMember,
     [](const TProjectData& d) { return d.Layers ? StackPixels(*d.Layers, INT_MAX) : -1; },
     [](const TProjectData& d) { return StackContent(TProjectStorage::LayersMember, *d.Layers); }},
    {TProjectStorage::MarkerMember, [](const TProjectData& d) { return d.Markers ? qint64(0) : -1; },
     [](const TProjectData& d) -> TResult<TRawProducer> { return BytesProducer(d.Markers->ToIniData()); }},
    {TProjectStorage::OriginalMember,
     [](const TProjectData& d) {
         return d.PrintOriginal.width() > 0 && d.PrintOriginal.height() > 0 ? Pixels(d.PrintOriginal) : -1;
     },
     [](const TProjectData& d) -> TResult<TRawProducer> {
         auto bmp = std::make_shared<TBmpWriter>(d.PrintOriginal);
         return TRawProducer([bmp](char* b, qint64 n) { return bmp->Read(b, n); });
     }},
};

// Writes the packed members into a new archive at tempPath.
TResult<void> WriteArchive(const QString& path, const QString& tempPath,
                           std::vector<std::unique_ptr<TPackedSource>>& members) {
    const auto cannot = [&](const TErrorArg& why) {
        return TError(QStringLiteral("Project_cannot_write_s_s"), {path, why});
    };
    int zerr = 0;
    zip_t* za = zip_open(QFile::encodeName(tempPath).constData(), ZIP_CREATE | ZIP_TRUNCATE, &zerr);
    if (!za)
        return cannot(ZipError(zerr));
    for (auto& m : members) {
        TPackedSource* raw = m.get();
        zip_error_t e;
        zip_error_init(&e);
        zip_source_t* src = zip_source_function_create(PackedCallback, raw, &e);
        zip_error_fini(&e);
        if (!src) {
            zip_discard(za);
            return cannot(QString());
        }
        m.release(); // the source owns it now
        if (zip_file_add(za, raw->Name.constData(), src, ZIP_FL_ENC_UTF_8) < 0) {
            zip_source_free(src);
            const TError why = ZipError(zip_get_error(za));
            zip_discard(za);
            QFile::remove(tempPath);
            return cannot(why);
        }
    }
    if (zip_close(za) != 0) {
        const TError why = ZipError(zip_get_error(za));
        zip_discard(za);
        QFile::remove(tempPath);
        return cannot(why);
    }
    return {};
}

// Loading throws this inside the reader; Load turns it into its result.
struct ELoad {
    TError Error;
};

[[noreturn]] void Fail(TError error) {
    throw ELoad{std::move(error)};
}

TError Unreadable(const char* member, const std::optional<TError>& why) {
    return TError(QStringLiteral("Project_member_unreadable_s_s"),
                  {member, why ? TErrorArg(*why) : TErrorArg(QString())});
}

// A known member found in the archive.
struct TFound {
    zip_int64_t Index = -1;
    qint64 Size = 0;
};

// Reads one archive into a new project: the directory first, then each member by its reader.
class TArchiveReader {
public:
    TArchiveReader(const QString& path, const TProjectData& base, const TProjectStorage::TProgress& progress)
        : FPath(path), FBase(base), FProgress(progress), FBudget(PictureBudgetBytes()) {}

    TProjectData Read();

private:
    using TRead = void (TArchiveReader::*)(const TFound&);
    struct TMemberReader {
        const char* Name;
        qint64 Cap; // largest uncompressed size accepted
        TRead Read;
    };
    void Scan();
    std::unique_ptr<TMemberDevice> Open(const char* name, const TFound& m);
    void Finished(const char* name, const TFound& m, TMemberDevice& dev);
    QByteArray ReadAll(const char* name, const TFound& m);
    void ReadStack(const char* name, const TFound& m, std::optional<TLayerStack>& into, bool baseOnly,
                   const QImage& likeBase);

    void StartOriginal(const TFound& m);
    void JoinOriginal();
    void ReadSettings(const TFound& m);
    void ReadCalibration(const TFound& m) {
        ReadStack(TProjectStorage::CalibrationMember, m, FNext.Calibration, false, {});
    }
    void ReadPrinting(const TFound& m);
    void ReadLayers(const TFound& m) { ReadStack(TProjectStorage::LayersMember, m, FNext.Layers, false, {}); }
    void ReadMarkers(const TFound& m);

    // The members in the order they are read. The print original, the other large picture, is read
    // first on a thread of its own, beside the rest.
    static constexpr TMemberReader Readers[] = {
        {TProjectStorage::OriginalMember, TProjectStorage::MaxPictureMember, &TArchiveReader::StartOriginal},
        {TProjectStorage::SettingsMember, TProjectStorage::MaxTextMember, &TArchiveReader::ReadSettings},
        {TProjectStorage::CalibrationMember, TProjectStorage::MaxPictureMember,
         &TArchiveReader::ReadCalibration},
        {TProjectStorage::PrintingMember, TProjectStorage::MaxPictureMember, &TArchiveReader::ReadPrinting},
        {TProjectStorage::LayersMember, TProjectStorage::MaxPictureMember, &TArchiveReader::ReadLayers},
        {TProjectStorage::MarkerMember, TProjectStorage::MaxTextMember, &TArchiveReader::ReadMarkers},
    };

    QString FPath;
    const TProjectData& FBase;
    const TProjectStorage::TProgress& FProgress;
    std::unique_ptr<zip_t, TArchiveCloser> FZip;
    QHash<QString, TFound> FFound;
    qint64 FTotal = 1;
    qint64 FDone = 0;
    // Every picture of every member is charged to one budget before memory is taken for it, so the
    // pictures a small archive declares (compressed twice, a layered image inside the ZIP) can never
    // take more than the machine can hold.
    TPictureBudget FBudget;
    TProjectData FNext;
    std::optional<TFound> FPrintingLater;
    QImage FOriginal;
    std::optional<TError> FOriginalError;
    std::optional<TFound> FOriginalFound;
    std::jthread FOriginalReader; // last: joined before anything it uses goes
};

TProjectData TArchiveReader::Read() {
    if (!QFileInfo(FPath).isFile())
        Fail(TError::Join({TError(QStringLiteral("Project_file_not_found")), FPath}));
    int zerr = 0;
    FZip.reset(zip_open(QFile::encodeName(FPath).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &zerr));
    if (!FZip)
        Fail(TError(QStringLiteral("Project_not_an_archive_s_s"), {FPath, ZipError(zerr)}));
    Scan();
    for (const TMemberReader& r : Readers)
        if (const auto m = FFound.constFind(QString::fromLatin1(r.Name)); m != FFound.cend())
            (this->*r.Read)(*m);
    if (FPrintingLater) {
        JoinOriginal();
        ReadStack(TProjectStorage::PrintingMember, *FPrintingLater, FNext.Printing, true, FOriginal);
    }
    JoinOriginal();
    if (FOriginalFound)
        FNext.PrintOriginal = std::move(FOriginal);
    // Nothing but pictures of another program: nothing this program could apply.
    if (!FNext.Skipped.isEmpty() && !FNext.Settings && !FNext.Markers && FNext.PrintOriginal.isNull() &&
        !FNext.Calibration && !FNext.Printing && !FNext.Layers)
        Fail(
            TError(QStringLiteral("Project_nothing_readable_s"), {FNext.Skipped.join(QStringLiteral(", "))}));
    return std::move(FNext);
}

// The directory: every name is checked, the known members are found with their sizes.
void TArchiveReader::Scan() {
    const zip_int64_t count = zip_get_num_entries(FZip.get(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        if (zip_stat_index(FZip.get(), zip_uint64_t(i), 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME))
            Fail(TError(QStringLiteral("Project_damaged_s"), {ZipError(zip_get_error(FZip.get()))}));
        const QString name = QString::fromUtf8(st.name);
        zip_uint8_t os = 0;
        zip_uint32_t attributes = 0;
        zip_file_get_external_attributes(FZip.get(), zip_uint64_t(i), 0, &os, &attributes);
        const bool link = os == ZIP_OPSYS_UNIX && ((attributes >> 16) & S_IFMT) == S_IFLNK;
        if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) ||
            name.contains(QLatin1String("..")) || name.contains(QLatin1Char(':')) || link)
            Fail(TError(QStringLiteral("Project_member_refused_s"), {name}));
        const auto rule = std::find_if(std::begin(Readers), std::end(Readers),
                                       [&](const TMemberReader& r) { return name == QLatin1String(r.Name); });
        if (rule == std::end(Readers))
            continue; // unknown members are left alone
        if (FFound.contains(name))
            Fail(TError(QStringLiteral("Project_member_refused_s"), {name}));
        if (!(st.valid & ZIP_STAT_SIZE) || st.size > zip_uint64_t(rule->Cap))
            Fail(TError(QStringLiteral("Project_member_too_large_s_d"), {name, qlonglong(rule->Cap >> 20)}));
        // Deflate gives at most about 1032 bytes for one: a member claiming more than that of its
        // compressed size is damaged, and is refused before memory is taken for it.
        if ((st.valid & ZIP_STAT_COMP_METHOD) && (st.valid & ZIP_STAT_COMP_SIZE) &&
            st.comp_method == ZIP_CM_DEFLATE && st.size / MaxDeflateRatio > st.comp_size)
            Fail(TError(QStringLiteral("Project_member_overclaimed_s"), {name}));
        FFound.insert(name, TFound{i, qint64(st.size)});
        FTotal += qint64(st.size);
    }
    if (FFound.isEmpty())
        Fail(TError(QStringLiteral("Project_no_members_s"), {FPath}));
}

std::unique_ptr<TMemberDevice> TArchiveReader::Open(const char* name, const TFound& m) {
    zip_file_t* f = zip_fopen_index(FZip.get(), zip_uint64_t(m.Index), 0);
    if (!f)
        Fail(Unreadable(name, ZipError(zip_get_error(FZip.get()))));
    auto dev = std::make_unique<TMemberDevice>(f, m.Size);
    dev->open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    return dev;
}

// The whole member must have been read and its checksum found right.
void TArchiveReader::Finished(const char* name, const TFound& m, TMemberDevice& dev) {
    if (!dev.CleanEnd())
        Fail(Unreadable(name, dev.Failure()));
    FDone += m.Size;
    if (FProgress)
        FProgress(double(FDone) / double(FTotal));
}

QByteArray TArchiveReader::ReadAll(const char* name, const TFound& m) {
    auto dev = Open(name, m);
    const QByteArray bytes = dev->readAll();
    if (bytes.size() != m.Size)
        Fail(Unreadable(name, dev->Failure()));
    Finished(name, m, *dev);
    return bytes;
}

void TArchiveReader::ReadStack(const char* name, const TFound& m, std::optional<TLayerStack>& into,
                               bool baseOnly, const QImage& likeBase) {
    auto dev = Open(name, m);
    TLayerStack stack;
    TLayeredImageReason why;
    if (!TLayeredImageFile::Load(*dev, stack, nullptr, likeBase, &why, &FBudget)) {
        if (why.Code == TLayeredImageReason::lrForeign && !dev->Failure()) {
            FNext.Skipped << QString::fromLatin1(name);
            return;
        }
        Fail(Unreadable(name, dev->Failure() ? dev->Failure() : LayeredImageReasonError(why)));
    }
    if (baseOnly)
        stack.RemoveAllButBase();
    into = std::move(stack);
    Finished(name, m, *dev);
}

void TArchiveReader::StartOriginal(const TFound& m) {
    FOriginalFound = m;
    // Through its own handle of the archive: a libzip archive is not shared between threads.
    FOriginalReader = std::jthread([this, m]() noexcept {
        try {
            int err = 0;
            std::unique_ptr<zip_t, TArchiveCloser> own(
                zip_open(QFile::encodeName(FPath).constData(), ZIP_RDONLY, &err));
            zip_file_t* f = own ? zip_fopen_index(own.get(), zip_uint64_t(m.Index), 0) : nullptr;
            if (!f) {
                FOriginalError = own ? ZipError(zip_get_error(own.get())) : ZipError(err);
                return;
            }
            TMemberDevice dev(f, m.Size);
            dev.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
            QString why;
            FOriginal = ReadBmp(dev, &why, &FBudget);
            if (FOriginal.isNull() || !dev.CleanEnd()) {
                FOriginalError = dev.Failure() ? *dev.Failure() : TError::Plain(why);
                FOriginal = QImage();
            }
        } catch (const std::bad_alloc&) { // nothing may escape the thread
            FOriginal = QImage();
            FOriginalError = TError(QStringLiteral("Project_out_of_memory"));
        } catch (const std::exception& e) {
            FOriginal = QImage();
            FOriginalError = TError::Plain(QString::fromUtf8(e.what()));
        }
    });
}

void TArchiveReader::JoinOriginal() {
    if (!FOriginalFound || !FOriginalReader.joinable())
        return;
    FOriginalReader.join();
    if (FOriginal.isNull())
        Fail(Unreadable(TProjectStorage::OriginalMember, FOriginalError));
    FDone += FOriginalFound->Size;
}

void TArchiveReader::ReadSettings(const TFound& m) {
    FNext.Settings = ParseProjectSettings(ReadAll(TProjectStorage::SettingsMember, m));
}

// Without corrections the print image is most likely the original itself (drawing may still have
// changed it). It is then read last, beside the original, and shares the original's pixels when every
// one is the same instead of holding a second copy. With corrections the two differ, and both are read
// at the same time.
void TArchiveReader::ReadPrinting(const TFound& m) {
    const TImageSettings image = FNext.Settings ? FNext.Settings->Image : TImageSettings{};
    if (image.NoiseReductionKS == 0 && image.DilateKSX == 0 && image.DilateKSY == 0)
        FPrintingLater = m;
    else
        ReadStack(TProjectStorage::PrintingMember, m, FNext.Printing, true, {});
}

void TArchiveReader::ReadMarkers(const TFound& m) {
    const QByteArray bytes = ReadAll(TProjectStorage::MarkerMember, m);
    TMarkerSet markers = FBase.Markers ? *FBase.Markers : TMarkerSet{};
    if (const TResult<void> read = markers.LoadFromIniData(bytes); !read)
        Fail(Unreadable(TProjectStorage::MarkerMember, read.Error()));
    FNext.Markers = markers;
}

} // namespace

void TProjectStorage::SetPictureBudget(qint64 bytes) {
    gPictureBudget = bytes;
}

void TProjectStorage::SetWriteFaultAfter(qint64 bytes) {
    gWriteFaultAfter = bytes;
}

TResult<void> TProjectStorage::Save(const QString& path, const TProjectData& data,
                                    const TProgress& progress) {
    // Work to do, in raw bytes, for the progress: the pictures dominate.
    qint64 total = 1;
    for (const TMemberWriter& w : Writers)
        total += qMax<qint64>(0, w.Weight(data));
    qint64 done = 0;
    std::vector<std::unique_ptr<TPackedSource>> members;
    for (const TMemberWriter& w : Writers) {
        const qint64 weight = w.Weight(data);
        if (weight < 0)
            continue;
        const TResult<TRawProducer> content = w.Content(data);
        if (!content)
            return content.Error();
        auto m = std::make_unique<TPackedSource>();
        m->Name = w.Name;
        zip_error_init(&m->Error);
        if (!DeflateParallel(*content, MemberLevel, m->Packed))
            return NotWritten(w.Name, QString());
        members.push_back(std::move(m));
        done += weight;
        if (progress)
            progress(qMin(1.0, double(done) / double(total)) * 0.95);
    }

    // The new archive is made beside the target and takes its place only when it is complete.
    const QFileInfo target(path);
    QString tempPath;
    {
        QTemporaryFile probe(target.absolutePath() + QStringLiteral("/.") + target.fileName() +
                             QStringLiteral(".XXXXXX"));
        if (!probe.open())
            return TError(QStringLiteral("Project_cannot_write_s_s"),
                          {path, TError::Plain(probe.errorString())});
        tempPath = probe.fileName();
    } // removed again: libzip creates the file itself
    if (TResult<void> written = WriteArchive(path, tempPath, members); !written)
        return written;
    if (std::rename(QFile::encodeName(tempPath).constData(),
                    QFile::encodeName(target.absoluteFilePath()).constData()) != 0) {
        const QString why = QString::fromLocal8Bit(std::strerror(errno));
        QFile::remove(tempPath);
        return TError(QStringLiteral("Project_cannot_write_s_s"), {path, TError::Plain(why)});
    }
    if (progress)
        progress(1.0);
    return {};
}

TResult<void> TProjectStorage::Load(const QString& path, TProjectData& data, const TProgress& progress) {
    try {
        TArchiveReader reader(path, data, progress);
        data = reader.Read();
        return {};
    } catch (const ELoad& e) {
        return e.Error;
    } catch (const std::bad_alloc&) {
        return TError(QStringLiteral("Project_out_of_memory"));
    }
}

} // namespace qor
