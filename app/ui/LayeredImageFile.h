#pragma once
// The layered-image file (".ien"): a whole layer stack with its background, lossless.
//
// All integers are little-endian; CRC-32 is the zlib/PNG checksum.
//
// File header (32 bytes):
//   0   8  magic 'Q' 'O' 'R' 'I' 'E' 'N' 0x1A 0x0A
//   8   2  format version (1)
//   10  2  header size in bytes, CRC included (32)
//   12  4  flags (0)
//   16  4  background colour 0xAARRGGBB
//   20  4  layer count (1 .. 65535)
//   24  4  current layer index
//   28  4  CRC-32 of the header bytes before it
// Then one record per layer, layer 0 first:
//   0   4  tag "LAYR"
//   4   4  record header size H in bytes, CRC included (44 + name bytes)
//   8   4  PosX (signed)            12  4  PosY (signed), both within +-2^30
//   16  4  displayed width          20  4  displayed height
//   24  4  bitmap width             28  4  bitmap height (both 0 for a layer without bitmap)
//   32  1  pixel format: 0 none, 1 8-bit grey, 3 24-bit R,G,B, 4 32-bit B,G,R,unused, 5 32-bit B,G,R,A
//   33  1  flags: bit 0 visible, bit 1 selected, bit 2 has an alpha channel
//   34  2  reserved (0)
//   36  4  name length N in bytes     40  N  name, UTF-8
//   H-4 4  CRC-32 of the record header bytes before it
//   then the bitmap plane (unless the format is 0), then the alpha plane (8-bit, bitmap size) if flagged.
// Plane: the rows top first, packed without padding, cut into chunks of whole rows:
//   0   1  codec (1: each chunk a zlib stream)
//   1   3  reserved (0)
//   4   8  raw size in bytes (row bytes x height)
//   12  4  chunk count
//   16  4  CRC-32 of the plane header bytes before it
//   per chunk: raw size (4), compressed size (4), CRC-32 of the raw bytes (4), compressed bytes.
// End of file: tag "QEND".
//
// A file that is damaged, truncated, of an unknown version or beyond the limits is refused with a
// message, and the stack given to Load is left as it was.
#include "ui/LayerStack.h"
#include "ui/PictureBudget.h"

#include <QIODevice>
#include <QString>

// Why a file was refused, for a text in the operator's language: what failed and where.
struct TLayeredImageReason {
    enum TCode {
        lrNone,
        lrForeign,    // a whole header of other bytes: another program's file
        lrNotLayered, // too short to be a layered-image file
        lrVersion,    // Value: the version found
        lrTruncated,
        lrFileHeader,    // the file header is damaged
        lrRecordMissing, // no layer record where one should start
        lrLayerHeader,   // a layer header is damaged
        lrFormat,        // unknown pixel format or flags
        lrSize,          // the layer size is out of range
        lrPosition,      // the layer position is out of range
        lrPlaneHeader,   // a plane header is damaged
        lrCompression,   // Value: the unknown codec
        lrPlaneMismatch, // the plane header does not match the layer
        lrChunk,         // a chunk does not fit the picture
        lrPixelsDamaged, // a chunk does not inflate or fails its checksum
        lrPixelsIncomplete,
        lrMemory, // Width x Height pixels (0 x 0: the file as a whole)
        lrBudget, // Width x Height pixels more than the pictures may take together
    };
    TCode Code = lrNone;
    int Layer = -1;     // the layer it concerns; -1: the file as a whole
    bool Alpha = false; // the layer's alpha plane
    int Value = 0;
    int Width = 0, Height = 0;
};

class TLayeredImageFile {
public:
    static constexpr const char* Extension = ".ien";
    static constexpr quint16 Version = 1;
    static constexpr int MaxLayers = 65535;
    static constexpr int MaxSide = 1 << 20;
    // Positions are kept within +-2^30 so that a layer's far edge never overflows.
    static constexpr int MaxPosition = 1 << 30;

    // zlib level 1 (fastest) .. 9 (smallest).
    static constexpr int DefaultLevel = 1;

    static bool Save(const TLayerStack& stack, QIODevice& device, QString* error = nullptr,
                     int level = DefaultLevel);
    // Writes a temporary file and renames it, so a failed save leaves an existing file intact.
    static bool Save(const TLayerStack& stack, const QString& path, QString* error = nullptr,
                     int level = DefaultLevel);
    // likeBase: a picture that the base layer's bitmap probably equals (a print image and its
    // original). When every pixel is the same, the base layer shares likeBase's pixels instead of
    // holding a second copy; otherwise the result is as without it.
    // *reason (when given) says why a file was refused, in a form the caller words for the operator
    // (lrForeign tells a file of another format from a damaged one); *error is its English text.
    // budget (optional): every plane is charged to it before memory is taken for it; a plane that
    // does not fit refuses the file.
    static bool Load(QIODevice& device, TLayerStack& stack, QString* error = nullptr,
                     const QImage& likeBase = QImage(), TLayeredImageReason* reason = nullptr,
                     TPictureBudget* budget = nullptr);
    // The English text of a reason (logs, the command-line tools).
    static QString ReasonText(const TLayeredImageReason& reason);
    static bool Load(const QString& path, TLayerStack& stack, QString* error = nullptr);
};
