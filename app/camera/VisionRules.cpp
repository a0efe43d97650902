/*
 * Turns stored profile text into checked parameters and back, keeps the two radii in order, picks
 * a substitute for a missing model file and converts detection boxes to rows counted from the top.
 * The readers share one pattern: a missing key quietly gives the default, while a bad value gives
 * the default and adds a line to `problems`, which may be null. Nothing is remembered between
 * calls; the caller supplies the ini file and the profile name.
 */
#include "camera/VisionRules.h"

#include "camera/CoordTransform.h"
#include "shell/IniFile.h"
#include "shell/ProfileList.h"

#include <QDir>
#include <QFileInfo>
#include <cmath>

namespace qor {

namespace {
// These are the keys as stored in profiles: after renaming one, existing values would read as
// missing and fall back to defaults.
const QString kBlur = QStringLiteral("Blur");
const QString kThreshold = QStringLiteral("Threshold");
const QString kMinRadius = QStringLiteral("MinRadius");
const QString kMaxRadius = QStringLiteral("MaxRadius");
const QString kNeuralThresh = QStringLiteral("NeuralThresh");
const QString kNeuralPath = QStringLiteral("NeuralPathUI");
const QString kMethod = QStringLiteral("SelectedMethod");
const QString kScaleX = QStringLiteral("ScaleX");
const QString kScaleY = QStringLiteral("ScaleY");
const QString kScaleMirrorH = QStringLiteral("ScaleMirrorH");
const QString kScaleMirrorV = QStringLiteral("ScaleMirrorV");
const QString kScaleRotation = QStringLiteral("ScaleRotation");
constexpr double kMaxScale = 1e6;
const QString kModelFolder = QStringLiteral("ZavAdezuvid\\");

// Both bounds are inclusive: Blur=11 against 0..10 is reported and gives the default. The default
// itself is not checked, which lets ReadTrainProfile pass -1 as a mark for "not read".
int readRanged(const TIniFile& ini, const QString& section, const QString& key, int def, TCVRange r,
               QStringList* problems) {
    if (!ini.ValueExists(section, key))
        return def;
    int v = 0;
    const QString text = ini.ReadString(section, key, QString());
    if (!TIniFile::ParseInteger(text.trimmed(), v) || v < r.Min || v > r.Max) {
        if (problems)
            *problems << QStringLiteral("[%1] %2=%3 ignored").arg(section, key, text);
        return def;
    }
    return v;
}

// Only size and finiteness are limited; zero and negative scales pass.
double readScale(const TIniFile& ini, const QString& section, const QString& key, QStringList* problems) {
    if (!ini.ValueExists(section, key))
        return 1.0;
    double v = 0;
    const QString text = ini.ReadString(section, key, QString());
    if (!TIniFile::ParseFloat(text.trimmed(), v) || !std::isfinite(v) || std::abs(v) > kMaxScale) {
        if (problems)
            *problems << QStringLiteral("[%1] %2=%3 ignored").arg(section, key, text);
        return 1.0;
    }
    return v;
}
} // namespace

// With a maximum of 20, a minimum moved to 20 makes the maximum 21. With a minimum of 20, a
// maximum moved to 15 makes the minimum 14. The floor of 1 needs a maximum of at least 2 to keep
// them apart; the bar starts at 5.
void ApplyRadiusRule(int& minRadius, int& maxRadius, TRadiusMoved moved) {
    if (moved == TRadiusMoved::rmMin) {
        if (minRadius >= maxRadius)
            maxRadius = minRadius + 1;
    } else if (maxRadius <= minRadius) {
        minRadius = std::max(1, maxRadius - 1);
    }
}

TCVLabels CVLabels(const TCVParams& p) {
    // The label shows the kernel, not the bar position: blur 1 reads "3x3 f", as one arg call
    // fills both %1 marks.
    const int k = BlurKernel(p.Blur);
    return {QStringLiteral("%1x%1 f").arg(k), QStringLiteral("%1 th").arg(p.Threshold),
            QStringLiteral("%1 px").arg(p.MinRadius), QStringLiteral("%1 px").arg(p.MaxRadius),
            QStringLiteral("%1 %").arg(p.NeuralThreshold)};
}

bool IsValidCVProfileName(const QString& name) {
    return TProfileList::IsValidName(name);
}

QString ResolveZavAdezuvidPath(const QString& basePath, const QString& programDir) {
    // Either slash is accepted: the backslash form is matched against the folder prefix, the
    // forward form goes to Qt's path functions.
    const QString native = QString(basePath).replace(QLatin1Char('/'), QLatin1Char('\\'));
    const QString slashed = QString(native).replace(QLatin1Char('\\'), QLatin1Char('/'));
    // Absolute paths and paths outside the model folder are returned untouched, even when the file
    // is missing.
    if (QDir::isAbsolutePath(slashed) || !native.startsWith(kModelFolder, Qt::CaseInsensitive))
        return basePath;
    const QString full = QDir(programDir).filePath(slashed);
    if (QFileInfo::exists(full))
        return basePath;
    const QDir folder = QFileInfo(full).dir();
    long long best = -1;
    QString bestName;
    const QStringList files =
        folder.entryList({QStringLiteral("ZavAdezuvid_v*.onnx")}, QDir::Files, QDir::Name | QDir::IgnoreCase);
    for (const QString& f : files) {
        const int v = f.indexOf(QLatin1String("_v"));
        const int dot = f.indexOf(QLatin1Char('.'), v + 2);
        if (v < 0 || dot < 0)
            continue;
        bool ok = false;
        // Versions compare as numbers, so v10 beats v9 although it sorts before it by name. A name
        // such as v2b does not convert and is passed over.
        const long long n = f.mid(v + 2, dot - v - 2).toLongLong(&ok);
        // Strictly greater, so of two names with the same number, such as v02 and v2, the first in
        // name order stays.
        if (ok && n > best) {
            best = n;
            bestName = f;
        }
    }
    return bestName.isEmpty() ? basePath : kModelFolder + bestName;
}

TCVParams ReadCVProfile(const TIniFile& ini, const QString& name, QStringList* problems) {
    TCVParams p;
    p.Blur = readRanged(ini, name, kBlur, 1, kBlurRange, problems);
    p.Threshold = readRanged(ini, name, kThreshold, 15, kThresholdRange, problems);
    p.MinRadius = readRanged(ini, name, kMinRadius, 4, kMinRadiusRange, problems);
    p.MaxRadius = readRanged(ini, name, kMaxRadius, 20, kMaxRadiusRange, problems);
    p.NeuralThreshold = readRanged(ini, name, kNeuralThresh, 50, kNeuralThresholdRange, problems);
    // The path is taken as stored, without a check that the file exists.
    p.NeuralPath = ini.ReadString(name, kNeuralPath, p.NeuralPath);
    p.Method = readRanged(ini, name, kMethod, 1, {0, 1}, problems);
    // The two ranges overlap, so each radius can be valid alone and the pair still wrong: 50 and
    // 30 both pass, then both go back to 4 and 20.
    if (p.MinRadius >= p.MaxRadius) {
        if (problems)
            *problems << QStringLiteral("[%1] MinRadius %2 not below MaxRadius %3 ignored")
                             .arg(name)
                             .arg(p.MinRadius)
                             .arg(p.MaxRadius);
        p.MinRadius = 4;
        p.MaxRadius = 20;
    }
    return p;
}

// Writes the values unchecked; the ranges are applied on reading.
void WriteCVProfile(TIniFile& ini, const QString& name, const TCVParams& p) {
    ini.WriteInteger(name, kBlur, p.Blur);
    ini.WriteInteger(name, kThreshold, p.Threshold);
    ini.WriteInteger(name, kMinRadius, p.MinRadius);
    ini.WriteInteger(name, kMaxRadius, p.MaxRadius);
    ini.WriteInteger(name, kNeuralThresh, p.NeuralThreshold);
    ini.WriteString(name, kNeuralPath, p.NeuralPath);
    ini.WriteInteger(name, kMethod, p.Method);
}

TTrainScales ReadTrainProfile(const TIniFile& ini, const QString& name, QStringList* problems) {
    TTrainScales s;
    s.ScaleX = readScale(ini, name, kScaleX, problems);
    s.ScaleY = readScale(ini, name, kScaleY, problems);
    const QString keys[] = {kScaleMirrorH, kScaleMirrorV, kScaleRotation};
    int present = 0;
    // The three axis keys count only as a set: none at all is a normal profile, some or unreadable
    // ones are a reported problem.
    for (const QString& key : keys)
        present += ini.ValueExists(name, key) ? 1 : 0;
    if (present == 0)
        return s; // the earlier program's profile
    QStringList bad;
    // -1 lies outside both ranges, so a negative result means missing or refused. The refusals
    // gather in `bad` to form a single message, which says "incomplete" when keys were merely
    // absent.
    const int mirrorH = readRanged(ini, name, kScaleMirrorH, -1, {0, 1}, &bad);
    const int mirrorV = readRanged(ini, name, kScaleMirrorV, -1, {0, 1}, &bad);
    const int rotation = readRanged(ini, name, kScaleRotation, -1, {0, 3}, &bad);
    if (mirrorH < 0 || mirrorV < 0 || rotation < 0) {
        if (problems)
            *problems << QStringLiteral("[%1] the axes of the scales cannot be read (%2), taken as those "
                                        "of the view shown")
                             .arg(name, bad.isEmpty() ? QStringLiteral("incomplete")
                                                      : bad.join(QStringLiteral("; ")));
        return s;
    }
    s.Axes = {mirrorH == 1, mirrorV == 1, rotation};
    s.AxesPending = false;
    return s;
}

void WriteTrainProfile(TIniFile& ini, const QString& name, const TTrainScales& s) {
    ini.WriteFloat(name, kScaleX, s.ScaleX);
    ini.WriteFloat(name, kScaleY, s.ScaleY);
    if (s.AxesPending) {
        // Old axis keys have to go, or the next read would take them as known.
        for (const QString& key : {kScaleMirrorH, kScaleMirrorV, kScaleRotation})
            ini.DeleteKey(name, key);
        return;
    }
    ini.WriteInteger(name, kScaleMirrorH, s.Axes.MirrorH ? 1 : 0);
    ini.WriteInteger(name, kScaleMirrorV, s.Axes.MirrorV ? 1 : 0);
    ini.WriteInteger(name, kScaleRotation, s.Axes.Rotation);
}

// For x 100, y 50, w 20, h 10 and hb 480 the edges are left 90, top 480 - 55 = 425, right 110,
// bottom 480 - 45 = 435.
TBoxEdges DetectionBoxEdges(float x, float y, float w, float h, int hb) {
    return {RoundEven(x - w / 2), hb - RoundEven(y + h / 2), RoundEven(x + w / 2), hb - RoundEven(y - h / 2)};
}

} // namespace qor
