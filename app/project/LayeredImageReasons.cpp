/*
 * Turns the reason a layered image was refused into an error made of a text id and its numbers.
 * The code picks the text, from a table when it carries no numbers and from its own switch case
 * when it does; the layer index then decides whether a layer prefix is joined in front.
 */
#include "project/LayeredImageReasons.h"

#include <utility>

namespace qor {

TError LayeredImageReasonError(const TLayeredImageReason& reason) {
    using R = TLayeredImageReason;
    static const std::pair<R::TCode, const char*> plain[] = {
        {R::lrForeign, "Ien_not_layered"},
        {R::lrNotLayered, "Ien_not_layered"},
        {R::lrTruncated, "Ien_truncated"},
        {R::lrFileHeader, "Ien_file_header"},
        {R::lrRecordMissing, "Ien_record_missing"},
        {R::lrLayerHeader, "Ien_layer_header"},
        {R::lrFormat, "Ien_format"},
        {R::lrSize, "Ien_size"},
        {R::lrPosition, "Ien_position"},
        {R::lrPlaneHeader, "Ien_plane_header"},
        {R::lrPlaneMismatch, "Ien_plane_mismatch"},
        {R::lrChunk, "Ien_chunk"},
        {R::lrPixelsDamaged, "Ien_pixels_damaged"},
        {R::lrPixelsIncomplete, "Ien_pixels_incomplete"},
    };
    // Stays an empty text for a code that neither the switch nor the table knows.
    TError error = TError::Plain(QString());
    switch (reason.Code) {
    case R::lrNone:
        return error;
    case R::lrVersion:
        error = TError(QStringLiteral("Ien_version_d"), {reason.Value});
        break;
    case R::lrCompression:
        error = TError(QStringLiteral("Ien_compression_d"), {reason.Value});
        break;
    case R::lrBudget:
        error = TError(QStringLiteral("Ien_budget_d_d"), {reason.Width, reason.Height});
        break;
    case R::lrMemory:
        error = reason.Width > 0 ? TError(QStringLiteral("Ien_memory_d_d"), {reason.Width, reason.Height})
                                 : TError(QStringLiteral("Ien_memory"));
        break;
    default:
        for (const auto& [code, id] : plain)
            if (code == reason.Code)
                error = TError(QString::fromLatin1(id));
        break;
    }
    // A negative layer leaves the error without a prefix. Layer 1 with lrTruncated and Alpha unset
    // gives Ien_layer_d with 1, then ": ", then Ien_truncated.
    if (reason.Layer < 0)
        return error;
    return TError::Join(
        {TError(QString::fromLatin1(reason.Alpha ? "Ien_layer_alpha_d" : "Ien_layer_d"), {reason.Layer}),
         QStringLiteral(": "), error});
}

} // namespace qor
