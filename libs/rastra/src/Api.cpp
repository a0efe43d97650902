/*
 * Carries a drill or Gerber job from file or text to a raster, then to a bitmap file or the
 * caller's memory. Both formats are read into an Artwork and meet in renderRead, which sizes and
 * draws it. For a picture in memory, BufferAdmit is called during the render to obtain the buffer,
 * and its fill() converts the raster afterwards. Each step runs only if the one before returned
 * kOk, and offsets and hole counts reach the caller only on success.
 */
#include "Api.h"
#include "Bmp.h"

#include <cstdint>
#include <cstdio>
#include <new>

namespace rastra {

namespace {

// Resolution goes from dots per inch to pixels per millimetre: 1000 dpi gives about 39.37.
ReadOptions readOptions(double dpi, double sx, double sy, const Limits& limits) {
    ReadOptions o;
    o.pixelsPerMm = dpi / 25.4;
    o.scaleX = sx;
    o.scaleY = sy;
    o.limits = limits;
    return o;
}

// The common end of both renders: hand the reader's outcome to the caller, then size the picture
// around the ink (plus a border) and draw it.
int renderRead(const ReadResult& rr, const Artwork& art, int borderPixels, const Limits& limits, Raster& out,
               Diagnostics* diag, const Admit& admit) {
    // Filled in before the code is checked, so that a failed read still reports its line and
    // message.
    if (diag) {
        diag->line = rr.line;
        diag->message = rr.message;
        diag->warnings = 0;
    }
    if (rr.code != kOk)
        return rr.code;
    Extent ext;
    // The size is settled against the limits before render() is asked to draw.
    const int e = extentOf(art.inkBox(), borderPixels, limits, ext);
    if (e != kOk)
        return e;
    const int code = render(art, ext, limits, out, admit);
    if (diag && code == kOk && !rr.endCode)
        diag->warnings = kWarnNoEndCode; // warnings only beside a picture
    return code;
}

} // namespace

int readFileText(const std::string& path, const Limits& limits, std::string& out) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return kCannotOpen;
    out.clear();
    char buf[1 << 16];
    int code = kOk;
    for (;;) {
        const std::size_t n = std::fread(buf, 1, sizeof buf, f);
        // A zero count means either the end of the file or a read error; only ferror tells them
        // apart.
        if (n == 0) {
            if (std::ferror(f))
                code = kCannotOpen;
            break;
        }
        // Checked before appending, so `out` never exceeds the limit. A file of exactly
        // maxInputBytes passes and one byte more is refused. After a failure `out` keeps the part
        // already read.
        if (out.size() + n > limits.maxInputBytes) {
            code = kMemoryLimit;
            break;
        }
        out.append(buf, n);
    }
    std::fclose(f);
    return code;
}

int renderGerber(std::string_view text, const GerberJob& job, Raster& out, Diagnostics* diag,
                 const Admit& admit) {
    Artwork art;
    const ReadResult rr = readGerber(text, readOptions(job.dpi, job.scaleX, job.scaleY, job.limits), art);
    return renderRead(rr, art, 0, job.limits, out, diag, admit);
}

int renderExcellon(std::string_view text, const ExcellonJob& job, Raster& out, ExcellonCounts& counts,
                   Diagnostics* diag, const Admit& admit) {
    Artwork art;
    const ReadResult rr = readExcellon(text, readOptions(job.dpi, job.scaleX, job.scaleY, job.limits),
                                       job.options, art, counts);
    return renderRead(rr, art, job.borderPixels, job.limits, out, diag, admit);
}

namespace {

// A file read and drawn; the input is released before the caller writes the picture out.
int gerberFile(const std::string& input, const GerberJob& job, Raster& r, Diagnostics* diag,
               const Admit& admit = {}) {
    std::string text;
    const int code = readFileText(input, job.limits, text);
    // When the file cannot be read, diag is left untouched.
    return code != kOk ? code : renderGerber(text, job, r, diag, admit);
}

int excellonFile(const std::string& input, const ExcellonJob& job, Raster& r, ExcellonCounts& counts,
                 Diagnostics* diag, const Admit& admit = {}) {
    std::string text;
    const int code = readFileText(input, job.limits, text);
    return code != kOk ? code : renderExcellon(text, job, r, counts, diag, admit);
}

// The caller's picture, asked for through `admit` so that it is refused before the raster is taken.
// A one-bit picture whose rows are the raster's own (whole 64-bit words, aligned for them) is drawn in
// directly: the render then takes no memory for the picture beyond the caller's.
struct BufferAdmit {
    // Only a reference: the caller's function must outlive this object.
    const PictureBuffer& buffer;
    Depth depth;
    unsigned char* dest = nullptr;
    std::ptrdiff_t stride = 0;
    bool direct = false;
    int operator()(int width, int height, std::uint64_t*& canvas) {
        dest = buffer(width, height, stride);
        // Smallest usable row in bytes. At width 100 a one-bit row needs 13 and a grey one 100; a
        // shorter or negative stride is refused.
        const std::ptrdiff_t row = depth == Depth::kMono ? (std::ptrdiff_t{width} + 7) / 8 : width;
        if (!dest || stride < row)
            return kMemoryLimit;
        // At width 100 the raster's own row is two words, so only a stride of 16 allows direct
        // drawing; 13 would be valid but takes the packing path in fill().
        direct = depth == Depth::kMono && stride == (std::ptrdiff_t{width} + 63) / 64 * 8 &&
                 reinterpret_cast<std::uintptr_t>(dest) % alignof(std::uint64_t) == 0;
        // Otherwise `canvas` stays as it came and the raster is converted later.
        if (direct)
            canvas = reinterpret_cast<std::uint64_t*>(dest);
        return kOk;
    }
    // The raster into the caller's picture, ink as `ink` (0 or 255).
    void fill(Raster& r, unsigned char ink) const {
        // Uses what operator() stored, so it may run only after a successful render. In the direct
        // case the picture already lies in the caller's memory and is converted where it is.
        if (direct)
            packToMonoInPlace(r, ink != 0);
        else if (depth == Depth::kMono)
            packToMono(r, dest, stride, ink != 0);
        else
            expandToGrey(r, dest, stride, ink);
    }
};

} // namespace

int gerberToBmp(const std::string& input, const std::string& output, const GerberJob& job, int& offsetX,
                int& offsetY, Diagnostics* diag) {
    Raster r;
    int code = gerberFile(input, job, r, diag);
    if (code == kOk)
        code = writeBmp(r, output, job.dpi, false);
    if (code != kOk)
        return code;
    offsetX = r.offsetX;
    offsetY = r.offsetY;
    return kOk;
}

int excellonToBmp(const std::string& input, const std::string& output, const ExcellonJob& job, int& holes,
                  int& offsetX, int& offsetY, Diagnostics* diag) {
    Raster r;
    ExcellonCounts counts;
    int code = excellonFile(input, job, r, counts, diag);
    if (code == kOk)
        code = writeBmp(r, output, job.dpi, job.invert);
    if (code != kOk)
        return code;
    holes = counts.holes();
    offsetX = r.offsetX;
    offsetY = r.offsetY;
    return kOk;
}

int gerberToBuffer(const std::string& input, const GerberJob& job, const PictureBuffer& buffer, int& offsetX,
                   int& offsetY, Diagnostics* diag, Depth depth) {
    Raster r;
    BufferAdmit admit{buffer, depth};
    // std::ref makes the render call this very object. With a copy, dest, stride and direct would
    // be set in the copy and fill() below would find a null dest.
    const int code = gerberFile(input, job, r, diag, std::ref(admit));
    if (code != kOk)
        return code;
    admit.fill(r, 0);
    offsetX = r.offsetX;
    offsetY = r.offsetY;
    return kOk;
}

int excellonToBuffer(const std::string& input, const ExcellonJob& job, const PictureBuffer& buffer,
                     int& holes, int& offsetX, int& offsetY, Diagnostics* diag, Depth depth) {
    Raster r;
    ExcellonCounts counts;
    BufferAdmit admit{buffer, depth};
    const int code = excellonFile(input, job, r, counts, diag, std::ref(admit));
    if (code != kOk)
        return code;
    // Ink is 0 on 255 by default; `invert` swaps them, so holes become 255.
    admit.fill(r, job.invert ? 255 : 0);
    holes = counts.holes();
    offsetX = r.offsetX;
    offsetY = r.offsetY;
    return kOk;
}

} // namespace rastra
