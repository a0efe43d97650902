#pragma once
// The project archive (".qor"): one ZIP file holding the whole job of one board.
//
// Members, each Deflate-compressed under its bare name, in this order; each is written only when
// there is something to write, and each is optional when reading:
//   settings.ini        image settings and the page the project was saved on (ProjectSettings.h)
//   project2.ien        the calibration view, layered-image format (ui/LayeredImageFile.h)
//   project3.ien        the print view's base layer (the print image) with the view's background
//   project4.ien        the layer-stack view with all its layers
//   marker.ini          the marker set in its full INI form
//   original_image.bmp  the print original, 8-bit grey Windows BMP; only when it is not empty
//
// Saving writes a new archive next to the target and renames it over the target only once the
// archive is complete, so a failed save leaves the old file as it was. Loading refuses member names
// with folders, "..", absolute paths or links, reads only the six known members, caps the size of
// each, charges every picture of every member to one budget of the machine's memory before memory is
// taken for it, and checks every member fully before anything is handed back: the caller applies a
// loaded project as a whole or not at all. An archive holding none of the members, or a member that is
// there but cannot be read, is refused whole. Only a layered-image member of another program's format
// is skipped (named in Skipped), so that the members this program reads can still be applied.
//
// Pictures are streamed between the views' memory and the archive: no work folder, and at most the
// compressed form of one layered-image member besides the pictures themselves.
#include "calibration/MarkerTypes.h"
#include "project/ProjectSettings.h"
#include "shell/Result.h"
#include "ui/LayerStack.h"

#include <QImage>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace qor {

struct TProjectData {
    std::optional<TProjectSettings> Settings;
    std::optional<TLayerStack> Calibration; // project2.ien
    std::optional<TLayerStack> Printing;    // project3.ien: layer 0 only is written
    std::optional<TLayerStack> Layers;      // project4.ien
    std::optional<TMarkerSet> Markers;      // marker.ini
    QImage PrintOriginal;                   // original_image.bmp; null when absent
    // Layered-image members in another program's format: left out, the rest was read. The caller asks
    // the operator before it applies such a project.
    QStringList Skipped;
};

class TProjectStorage {
public:
    static constexpr const char* Extension = ".qor";
    static constexpr const char* SettingsMember = "settings.ini";
    static constexpr const char* CalibrationMember = "project2.ien";
    static constexpr const char* PrintingMember = "project3.ien";
    static constexpr const char* LayersMember = "project4.ien";
    static constexpr const char* MarkerMember = "marker.ini";
    static constexpr const char* OriginalMember = "original_image.bmp";

    // Largest uncompressed size accepted for an INI member and for a picture member.
    static constexpr qint64 MaxTextMember = qint64(1) << 20;
    static constexpr qint64 MaxPictureMember = qint64(3) << 30;

    // Fraction done, 0..1; called on the thread that runs the operation.
    using TProgress = std::function<void(double)>;

    // Writes the archive. The old file at path survives a failure.
    static TResult<void> Save(const QString& path, const TProjectData& data, const TProgress& progress = {});
    // Reads and checks every member; on failure data is left as it was.
    static TResult<void> Load(const QString& path, TProjectData& data, const TProgress& progress = {});

    // For tests: what the pictures of one loaded project may take in all (negative: half the
    // machine's memory, the default).
    static void SetPictureBudget(qint64 bytes);
    // For tests: a failure that the archive writer meets after this many bytes of a picture member
    // (negative: none), as a full disk would give it.
    static void SetWriteFaultAfter(qint64 bytes);
};

} // namespace qor
