/*
 * Holds the marker set's arithmetic and its file formats. Camera, laser and picture positions are
 * converted through Results and ScaleImage, and most of these conversions answer 0 until
 * IsTransformed is set. The full format stores markers, results and state, as a file or as bytes
 * in memory, while the AIX format stores only the markers and is read more strictly. Readers throw
 * EMarkerFileError deep inside and turn it into a returned error at the outer function. They fill
 * temporary objects first, so a refused file leaves the set as it was.
 */
#include "calibration/MarkerTypes.h"

#include "shell/IniFile.h"
#include "shell/LangDictionary.h"

#include <QDateTime>
#include <QFile>
#include <QLocale>
#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace qor {

namespace {

// Why a marker file is refused; thrown only inside the readers of this file, which return it.
struct EMarkerFileError {
    TError Error;
};
// Written to each file. On loading it only serves as the default of a value that is then
// discarded, so the version read does not steer the load.
constexpr int kFileVersion = 10;

// The order matters: the index m selects the name here and the entry in the marker arrays, so both
// must list LB, RB, LT.
const char* const kMarkerNames[3] = {"LB", "RB", "LT"};

// Marker 0 with ".Bit" gives "LB.Bit"; an empty suffix gives "LB", the section that holds Enabled.
QString sect(int marker, const char* suffix) {
    return QString::fromLatin1(kMarkerNames[marker]) + QString::fromLatin1(suffix);
}

void writeMetadata(TIniFile& ini) {
    ini.WriteInteger(QStringLiteral("Metadata"), QStringLiteral("FileVersion"), kFileVersion);
    // The clock is read once, so date and time cannot fall on different sides of midnight.
    const QDateTime now = QDateTime::currentDateTime();
    const QString date = now.toString(QStringLiteral("yyyy-MM-dd"));
    // The time is left out at exactly midnight, as the date-time text of the platform does.
    const QString stamp =
        now.time() == QTime(0, 0) ? date : date + QLatin1Char(' ') + now.toString(QStringLiteral("HH:mm:ss"));
    ini.WriteString(QStringLiteral("Metadata"), QStringLiteral("SaveDate"), stamp);
}

// Fifteen values, five per marker, written the same way for the full and the AIX format. Unbound
// markers are written too, with their Enabled flag.
void writeMarkers(TIniFile& ini, const TExtendedPoint* const markers[3]) {
    for (int m = 0; m < 3; ++m) {
        ini.WriteInteger(sect(m, ".Bit"), QStringLiteral("X"), markers[m]->Bit.X);
        ini.WriteInteger(sect(m, ".Bit"), QStringLiteral("Y"), markers[m]->Bit.Y);
        ini.WriteInteger(sect(m, ".Cam"), QStringLiteral("X"), markers[m]->Cam.X);
        ini.WriteInteger(sect(m, ".Cam"), QStringLiteral("Y"), markers[m]->Cam.Y);
        ini.WriteBool(sect(m, ""), QStringLiteral("Enabled"), markers[m]->Enabled);
    }
}

// The lenient reader of the full format: a missing value becomes 0 and a missing flag leaves the
// marker unbound. AIX files go through readAixInteger instead.
void readMarkers(const TIniFile& ini, TExtendedPoint* const markers[3]) {
    for (int m = 0; m < 3; ++m) {
        markers[m]->Bit.X = ini.ReadInteger(sect(m, ".Bit"), QStringLiteral("X"), 0);
        markers[m]->Bit.Y = ini.ReadInteger(sect(m, ".Bit"), QStringLiteral("Y"), 0);
        markers[m]->Cam.X = ini.ReadInteger(sect(m, ".Cam"), QStringLiteral("X"), 0);
        markers[m]->Cam.Y = ini.ReadInteger(sect(m, ".Cam"), QStringLiteral("Y"), 0);
        markers[m]->Enabled = ini.ReadBool(sect(m, ""), QStringLiteral("Enabled"), false);
    }
}

// A "Results" value: "." as separator whatever the locale; not a number raises a conversion error.
double readResult(const TIniFile& ini, const char* key, const char* def) {
    // The default is passed as text, so a missing key takes the same path through the parser as a
    // stored value.
    const QString text = ini.ReadString(QStringLiteral("Results"), QLatin1String(key), QLatin1String(def));
    QLocale c = QLocale::c();
    c.setNumberOptions(QLocale::RejectGroupSeparator); // "1,5" is not a number here, not 15
    bool ok = false;
    const double v = c.toDouble(text.trimmed(), &ok);
    if (!ok)
        throw EMarkerFileError{
            TError::Plain(QStringLiteral("'%1' is not a valid floating point value").arg(text))};
    return v;
}

// A double as a float; magnitudes beyond the float range become infinities instead of undefined casts.
float toFloat(double v) {
    // For example 1e39 exceeds the float maximum of about 3.4e38 and becomes infinity. NaN and
    // infinities skip this branch, as casting them is well defined.
    if (std::isfinite(v) && std::fabs(v) > double(std::numeric_limits<float>::max()))
        return v > 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
    return static_cast<float>(v);
}

// A missing or unreadable file.
std::optional<TError> loadExisting(TIniFile& ini, const QString& fileName, const QString& missingFormat) {
    if (!QFile::exists(fileName))
        return TError::Plain(missingFormat.arg(fileName));
    // Replaces the caller's object with one tied to this file name before loading. An empty return
    // value means success.
    ini = TIniFile(fileName);
    if (!ini.Load())
        return TError::Plain(fileName + QStringLiteral(": ") + ini.ErrorString());
    return std::nullopt;
}

TResult<void> saveIni(TIniFile& ini) {
    if (ini.UpdateFile())
        return {};
    return TError::Plain(ini.ErrorString());
}

// One marker value of an AIX file; a missing or unreadable one names what is wrong.
int readAixInteger(const TIniFile& ini, const QString& section, const char* key) {
    // Names the place in the error text, such as "[LB.Bit] X".
    const QString where = QStringLiteral("[%1] %2").arg(section, QLatin1String(key));
    if (!ini.ValueExists(section, QLatin1String(key)))
        throw EMarkerFileError{TError::Join({TError(QStringLiteral("AIX_file_damaged")),
                                             QStringLiteral(": ") + where + QLatin1Char(' '),
                                             TError(QStringLiteral("AIX_value_missing"))})};
    // Read as text, not with ReadInteger, so that a malformed number is reported instead of being
    // replaced by a default.
    const QString text = ini.ReadString(section, QLatin1String(key), QString());
    int v = 0;
    if (!TIniFile::ParseInteger(text, v))
        throw EMarkerFileError{TError::Join(
            {TError(QStringLiteral("AIX_file_damaged")),
             QStringLiteral(": ") + where + QStringLiteral(" = \"") + text.left(40) + QStringLiteral("\" "),
             TError(QStringLiteral("AIX_value_not_a_number"))})};
    return v;
}

double triangleArea(const TPositionMarker& lb, const TPositionMarker& rb, const TPositionMarker& lt) {
    // Integer coordinates: the cross product in 64 bits is exact.
    const int64_t cross =
        (int64_t(lt.Y) - lb.Y) * (int64_t(rb.X) - lb.X) - (int64_t(lt.X) - lb.X) * (int64_t(rb.Y) - lb.Y);
    // For lb (0, 0), rb (10, 0) and lt (0, 5) the cross product is 5 * 10 - 0 = 50 and the area
    // 25. The absolute value makes the orientation irrelevant.
    return std::fabs(double(cross)) / 2.0;
}
} // namespace

// Shared by all position conversions: 2.5 gives 2, 3.5 gives 4, NaN gives 0, and values out of
// range stop at the nearest limit.
int32_t RoundToInt32(double v) {
    if (std::isnan(v))
        return 0;
    const double r = std::nearbyint(v); // default rounding mode: nearest, ties to even
    // The limits are tested before the cast, because casting a double outside the int32 range is
    // undefined.
    if (r >= double(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    if (r <= double(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(r);
}

void TMarkerSet::Reset() {
    LB.Reset();
    RB.Reset();
    LT.Reset();
    Current.Reset();
    // Zeroes the results; the three scales are then set to 1 so that they stay neutral as factors
    // and divisors. LaserOffset is not touched here, so it survives a reset.
    Results = TTransformationResult{};
    Results.scaleX = 1.0;
    Results.scaleY = 1.0;
    Results.scaleYtoXRatio = 1.0;
    CursorsEnabled = false;
    CursorCurrentEnabled = false;
    IsTransformed = false;
    ScaleImage = 1.0;
}

void TMarkerSet::Initialize() {
    Reset();
    Reset();
}

bool TMarkerSet::ArePointsCollinear() const {
    // With integer coordinates the smallest non-zero area is 0.5, so the limit of 0.01 catches
    // exactly the degenerate triangles, coinciding points included. Both the picture and the
    // camera triangle must pass, as either one alone could be flat.
    return triangleArea(LB.Bit, RB.Bit, LT.Bit) < 0.01 || triangleArea(LB.Cam, RB.Cam, LT.Cam) < 0.01;
}

bool TMarkerSet::IsValidForTransform() const {
    return LB.Enabled && RB.Enabled && LT.Enabled && !ArePointsCollinear();
}

int32_t TMarkerSet::GetCameraX(int32_t Position) const {
    if (!IsTransformed)
        return 0;
    // Picture to camera: scale first, then shift. With ScaleImage 2 and shiftX 50, position 1000
    // gives 500 - 50 = 450. The 0 returned without a transform looks the same as a real position
    // 0, so callers must check IsTransformed themselves.
    return RoundToInt32(Position / ScaleImage - Results.shiftX);
}

int32_t TMarkerSet::GetCameraY(int32_t Position) const {
    if (!IsTransformed)
        return 0;
    // The shift is taken off before the ratio is applied: position 1000 with ScaleImage 2, shiftY
    // 100 and ratio 1.5 gives (500 - 100) * 1.5 = 600. Swapping the two steps would scale the
    // shift as well and break the match with GetBitmapY.
    return RoundToInt32((Position / ScaleImage - Results.shiftY) * Results.scaleYtoXRatio);
}

int32_t TMarkerSet::GetLazerX(int32_t Position) const {
    if (!IsTransformed)
        return 0;
    // Starts from the camera position, which is already rounded, and rounds again after the
    // offset: camera 450 with offset 12 gives 438.
    return RoundToInt32(double(GetCameraX(Position)) - LaserOffset.X);
}

int32_t TMarkerSet::GetLazerY(int32_t Position) const {
    if (!IsTransformed)
        return 0;
    return RoundToInt32(double(GetCameraY(Position)) - LaserOffset.Y);
}

int32_t TMarkerSet::GetBitmapX(int32_t CameraPos) const {
    if (!IsTransformed)
        return 0;
    // Inverse of GetCameraX: (450 + 50) * 2 = 1000. Because GetCameraX rounds, a round trip may
    // miss by some pixels when ScaleImage is above 1.
    return RoundToInt32((CameraPos + double(Results.shiftX)) * ScaleImage);
}

int32_t TMarkerSet::GetBitmapY(int32_t CameraPos) const {
    // The ratio is a divisor here, unlike in GetCameraY, hence the extra test for zero.
    if (!IsTransformed || Results.scaleYtoXRatio == 0)
        return 0;
    // Undoes GetCameraY in reverse order: 600 / 1.5 = 400, plus 100 is 500, times 2 is 1000.
    return RoundToInt32((CameraPos / Results.scaleYtoXRatio + Results.shiftY) * ScaleImage);
}

int32_t TMarkerSet::GetImageWidth(int32_t ImageWidth) const {
    // Written as a negated comparison so that NaN is refused along with zero and negative scales.
    // IsTransformed is not needed: after a reset the scale is 1 and the width comes back
    // unchanged.
    if (!(ScaleImage > 0))
        return 0;
    // A picture 3000 pixels wide at scale 2 gives 1500.
    return RoundToInt32(ImageWidth / ScaleImage);
}

bool TMarkerSet::MarkerToAix(TAix& aix) const {
    // Group A takes the picture points and group B the camera points. Enabled is neither checked
    // nor passed on, so a caller must make sure that the markers are bound.
    aix.A.LB = {LB.Bit.X, LB.Bit.Y};
    aix.A.RB = {RB.Bit.X, RB.Bit.Y};
    aix.A.LT = {LT.Bit.X, LT.Bit.Y};
    aix.B.LB = {LB.Cam.X, LB.Cam.Y};
    aix.B.RB = {RB.Cam.X, RB.Cam.Y};
    aix.B.LT = {LT.Cam.X, LT.Cam.Y};
    return true;
}

QString TMarkerSet::FormatResult(double v) {
    // General format, 15 significant digits, "." always; trailing zeros and point dropped.
    return QString::number(v, 'g', 15);
}

QString TMarkerSet::GetTransformReport() const {
    if (!IsTransformed)
        return QString::fromUtf8("Трансформация не применена.");
    // The report is for reading, so it uses the default locale's decimal sign with fixed decimals,
    // while the files go through FormatResult and its ".". Group separators are dropped: 12345.6
    // stays in one piece.
    QLocale loc;
    loc.setNumberOptions(QLocale::OmitGroupSeparator);
    auto num = [&](double v, int decimals) { return loc.toString(v, 'f', decimals); };
    auto line = [](const QString& label, const QString& value) {
        return label + QStringLiteral(": ") + value + QStringLiteral("\r\n");
    };
    QString r;
    r += LangText(QStringLiteral("SCALING_PARAMETERS")) + QStringLiteral("\r\n");
    r += line(LangText(QStringLiteral("X_scale")), num(Results.scaleX, 7));
    r += line(LangText(QStringLiteral("Y_scale")), num(Results.scaleY, 7));
    r += line(LangText(QStringLiteral("Y_X_ratio")), num(Results.scaleYtoXRatio, 7));
    r += LangText(QStringLiteral("OFFSET_PARAMETERS")) + QStringLiteral("\r\n");
    const QString pixels = LangText(QStringLiteral("pixels"));
    r += line(LangText(QStringLiteral("X_offset")), num(Results.shiftX, 1) + pixels);
    r += line(LangText(QStringLiteral("Y_offset")), num(Results.shiftY, 1) + pixels);
    r += LangText(QStringLiteral("ROTATION_PARAMETERS")) + QStringLiteral("\r\n");
    r += line(LangText(QStringLiteral("Rotation_angle")), num(Results.angleRotation, 2) + QChar(0x00B0));
    // Built by hand because line() would add a line break, and the report ends without one.
    r += LangText(QStringLiteral("Horizontal_tilt_angle")) + QStringLiteral(": ") + num(Results.horAngle, 2) +
         QChar(0x00B0);
    return r;
}

// Fills a new INI with the full marker file.
void TMarkerSet::writeFull(TIniFile& ini) const {
    writeMetadata(ini);
    const TExtendedPoint* const markers[3] = {&LB, &RB, &LT};
    writeMarkers(ini, markers);
    const QString res = QStringLiteral("Results");
    // The key names here must match those in readFull, which falls back to a default for a key it
    // does not find. The text form is what readResult parses in any locale.
    ini.WriteString(res, QStringLiteral("scaleX"), FormatResult(Results.scaleX));
    ini.WriteString(res, QStringLiteral("scaleY"), FormatResult(Results.scaleY));
    ini.WriteString(res, QStringLiteral("shiftX"), FormatResult(Results.shiftX));
    ini.WriteString(res, QStringLiteral("shiftY"), FormatResult(Results.shiftY));
    ini.WriteString(res, QStringLiteral("scaleYtoXRatio"), FormatResult(Results.scaleYtoXRatio));
    ini.WriteString(res, QStringLiteral("angleRotation"), FormatResult(Results.angleRotation));
    ini.WriteString(res, QStringLiteral("horAngle"), FormatResult(Results.horAngle));
    ini.WriteBool(QStringLiteral("State"), QStringLiteral("IsTransformed"), IsTransformed);
    ini.WriteBool(QStringLiteral("State"), QStringLiteral("CursorsEnabled"), CursorsEnabled);
    ini.WriteBool(QStringLiteral("State"), QStringLiteral("CursorCurrentEnabled"), CursorCurrentEnabled);
    ini.WriteFloat(QStringLiteral("ScaleImage"), QStringLiteral("ScaleImage"), ScaleImage);
}

TResult<void> TMarkerSet::SaveToIniFile(const QString& FileName) const {
    TIniFile ini(FileName); // written from scratch
    // File and in-memory data share writeFull, so both hold the same sections and keys and
    // readFull can load either.
    writeFull(ini);
    return saveIni(ini);
}

QByteArray TMarkerSet::ToIniData() const {
    TIniFile ini;
    writeFull(ini);
    return ini.Serialize();
}

TResult<void> TMarkerSet::LoadFromIniFile(const QString& FileName) {
    TIniFile ini;
    if (const std::optional<TError> missing =
            loadExisting(ini, FileName, QString::fromUtf8("Файл \"%1\" не существует")))
        return *missing;
    return readFull(ini);
}

TResult<void> TMarkerSet::LoadFromIniData(const QByteArray& data) {
    TIniFile ini;
    // Parsing gives no verdict here; data without a known section is refused by readFull.
    ini.Parse(data);
    return readFull(ini);
}

// The try covers the whole body, so a number refused anywhere below ends in the handler with this
// set unchanged.
TResult<void> TMarkerSet::readFull(const TIniFile& ini) try {
    // A file with none of the marker file's sections is not a marker file: reading it would reset
    // every marker to 0, unbound.
    static const char* const sections[] = {"LB",     "RB",     "LT",     "LB.Bit",  "RB.Bit", "LT.Bit",
                                           "LB.Cam", "RB.Cam", "LT.Cam", "Results", "State",  "ScaleImage"};
    // One known section is enough. "Metadata" is not in the list, so a file with nothing but
    // metadata is refused.
    if (std::none_of(std::begin(sections), std::end(sections),
                     [&](const char* n) { return ini.SectionExists(QString::fromLatin1(n)); }))
        return TError(QStringLiteral("Marker_file_holds_no_markers"));
    // Every value is read before anything changes, so a damaged number leaves the set untouched.
    TMarkerSet next = *this;
    // Clears the copy, so no marker, result or flag of the old set remains. LaserOffset, which is
    // not read from the file, is carried over by the copy above.
    next.Initialize();
    (void)ini.ReadInteger(QStringLiteral("Metadata"), QStringLiteral("FileVersion"), kFileVersion);
    TExtendedPoint* const markers[3] = {&next.LB, &next.RB, &next.LT};
    readMarkers(ini, markers);
    // A missing scale or ratio defaults to 1 and a missing shift or angle to 0, which stands for
    // no change; a value that is present but malformed throws instead.
    next.Results.scaleX = readResult(ini, "scaleX", "1.0");
    next.Results.scaleY = readResult(ini, "scaleY", "1.0");
    next.Results.shiftX = toFloat(readResult(ini, "shiftX", "0"));
    next.Results.shiftY = toFloat(readResult(ini, "shiftY", "0"));
    next.Results.scaleYtoXRatio = readResult(ini, "scaleYtoXRatio", "1.0");
    next.Results.angleRotation = readResult(ini, "angleRotation", "0");
    next.Results.horAngle = readResult(ini, "horAngle", "0");
    next.IsTransformed = ini.ReadBool(QStringLiteral("State"), QStringLiteral("IsTransformed"), false);
    next.CursorsEnabled = ini.ReadBool(QStringLiteral("State"), QStringLiteral("CursorsEnabled"), false);
    next.CursorCurrentEnabled =
        ini.ReadBool(QStringLiteral("State"), QStringLiteral("CursorCurrentEnabled"), false);
    next.ScaleImage = ini.ReadFloat(QStringLiteral("ScaleImage"), QStringLiteral("ScaleImage"), 1.0);
    *this = next;
    return {};
} catch (const EMarkerFileError& e) {
    return e.Error;
}

TResult<void> TMarkerSet::SaveToIniFileAIX(const QString& FileName) const {
    // Nothing is loaded first, and only metadata and markers are added. Results, State and
    // ScaleImage are left out, which is what separates this format from the full one.
    TIniFile ini(FileName);
    writeMetadata(ini);
    const TExtendedPoint* const markers[3] = {&LB, &RB, &LT};
    writeMarkers(ini, markers);
    return saveIni(ini);
}

// Replaces the three markers only. Results, IsTransformed, ScaleImage and the cursor flags keep
// the values they had before the load.
TResult<void> TMarkerSet::LoadFromIniFileAIX(const QString& FileName) try {
    TIniFile ini;
    if (const std::optional<TError> missing =
            loadExisting(ini, FileName, QString::fromUtf8("Файл AIX \"%1\" не существует")))
        return *missing;
    (void)ini.ReadInteger(QStringLiteral("Metadata"), QStringLiteral("FileVersion"), kFileVersion);
    // An AIX file holds nothing but the fifteen marker values, so every one must be there and be a whole
    // number: a damaged or cut file would otherwise bind markers at 0/0. All are read before any changes.
    TExtendedPoint next[3];
    for (int m = 0; m < 3; ++m) {
        next[m].Bit.X = readAixInteger(ini, sect(m, ".Bit"), "X");
        next[m].Bit.Y = readAixInteger(ini, sect(m, ".Bit"), "Y");
        next[m].Cam.X = readAixInteger(ini, sect(m, ".Cam"), "X");
        next[m].Cam.Y = readAixInteger(ini, sect(m, ".Cam"), "Y");
        // Read as an integer like the coordinates, so a missing flag is an error here and not an
        // unbound marker; each non-zero number counts as bound.
        next[m].Enabled = readAixInteger(ini, sect(m, ""), "Enabled") != 0;
    }
    // Reached only after all fifteen values were read, so the markers change together or not at
    // all.
    LB = next[0];
    RB = next[1];
    LT = next[2];
    return {};
} catch (const EMarkerFileError& e) {
    return e.Error;
}

} // namespace qor
