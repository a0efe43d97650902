/*
 * Rastra_x32 - Gerber and Excellon rasteriser (the library behind the Gerber and
 * Excellon conversion).
 *
 * Two plain C functions turn a Gerber RS-274X file (Ucamco Gerber Layer Format, 2017 and later revisions,
 * with the common deprecated codes) or an Excellon NC drill file into a Windows bitmap at a requested
 * resolution, and report where the file's coordinate origin lies in that bitmap. processGerberEx and
 * processExcellonEx do the same and also report warnings about a file that was drawn (see WARNINGS).
 *
 * THE PICTURE
 *   - 8 bits per pixel, 256-entry grey palette, uncompressed (BI_RGB), rows stored bottom-up as the BMP
 *     format's default; the header records the resolution in pixels per metre.
 *   - Artwork is black (0) on white (255); processExcellon can invert this (holes white on black).
 *   - Every pixel is decided by its centre: a pixel is black when its centre lies inside the artwork
 *     (exact geometry, no anti-aliasing). Circles and round line ends are exact; arcs are flattened within
 *     0.05 pixel. A pad or a gap therefore keeps its width to within one pixel. One exception keeps thin
 *     artwork whole and visible: a line or arc (D01 stroke) narrower than one pixel is drawn one pixel
 *     wide, so that it does not break up between pixel centres, and a flash or zero-length stroke of a
 *     standard aperture (C, R, O, P) smaller than one pixel every way inks the one pixel around its point.
 *     Zero-size apertures (%ADD10C,0*%) are no exception to this, although the format gives them no
 *     image: board outlines, mounting-hole circles and dimension lines are commonly drawn with them and
 *     every viewer shows them as hairlines, so they come out as one-pixel lines and dots, and they count
 *     for the picture's extent like any other ink.
 *   - The picture covers exactly the pixels whose centres can fall inside the artwork (plus the border
 *     margin of processExcellon); a file that leaves no ink gives result 5 and no picture.
 *
 * THE OFFSETS (same definition for both functions)
 *   The pixel grid is anchored at the file's coordinate origin (X = 0, Y = 0 of the file): at the requested
 *   resolution, pixel column c covers file X from c/dpi to (c+1)/dpi inches and the rows run downwards
 *   from Y = 0. *offsetX and *offsetY receive the column and the row (counted from the top of the picture,
 *   starting at 0) of the pixel whose TOP-LEFT CORNER is the file origin. So the origin lies at
 *   (offsetX, offsetY) in pixel coordinates of the picture, where (0, 0) is the picture's top-left corner
 *   and (width, height) its bottom-right corner; it may lie outside the picture (negative values, or values
 *   beyond the width or height). Two files with the same origin (a copper layer and its drill file)
 *   rendered at the same resolution share the pixel grid, so placing the pictures with their offsets
 *   made equal (CenterAndAlignLayer) stacks them exactly, without rounding. With a mirrored
 *   layer the origin is at width - offsetX (or height - offsetY), which is what CenterAndAlignLayer uses.
 *
 * OWNERSHIP AND THREADS
 *   Paths are NUL-terminated 8-bit strings (system code page; on POSIX systems the bytes of the file
 *   name). They are read during the call only. The output file is created or overwritten; it belongs to
 *   the caller, who reads and deletes it (a partly written file is removed on failure). The integers
 *   behind the result pointers are written only on success (result 0); they are set to 0 on entry when
 *   the pointers are valid. The functions keep no state between calls and may run in several threads at
 *   once on different output files.
 *
 * RESULT CODES
 *   0 success; 2 the input file cannot be opened or read; 3 Gerber processing error (not a Gerber file,
 *   a syntax error, an undefined aperture or macro, a malformed aperture definition); 4 invalid
 *   parameters; 5 no image to process (the file draws nothing); 6 memory limit (the picture would exceed
 *   RASTRA_MAX_PIXELS pixels or RASTRA_MAX_SIDE pixels in width or height, the origin offset would not fit
 *   32 bits, the input exceeds 1 GiB, or the file asks for more objects than the reader holds: a stray
 *   coordinate never leads to a huge allocation); 7 the output file cannot be created or written;
 *   9 Excellon processing error (not an Excellon file, a malformed coordinate, a hole drawn with a tool
 *   that has no diameter while the uniform diameter is off); 9999 unexpected internal error.
 *   Arguments are checked first (4), then the input is opened (2), read (3, 9, 6), drawn (5, 6) and
 *   written (7).
 *
 * WARNINGS
 *   A warning never changes the result code or the picture: the file was drawn as far as it goes. The
 *   Ex functions report them as bits of *warnings:
 *   RASTRA_WARN_NO_END_CODE  the file ends without its end-of-file code (Gerber M02, or the deprecated
 *                            M00; Excellon M30, or M00). Both formats require the code as the file's
 *                            last command, so its absence suggests a copy cut short (an interrupted
 *                            transfer or save); the picture holds what the file had.
 */
#ifndef RASTRA_RASTRA_H
#define RASTRA_RASTRA_H

#include <stdint.h>

#define RASTRA_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

enum {
    RASTRA_OK = 0,
    RASTRA_CANNOT_OPEN = 2,
    RASTRA_GERBER_ERROR = 3,
    RASTRA_BAD_ARGUMENTS = 4,
    RASTRA_NO_IMAGE = 5,
    RASTRA_MEMORY_LIMIT = 6,
    RASTRA_OUTPUT_ERROR = 7,
    RASTRA_EXCELLON_ERROR = 9,
    RASTRA_UNKNOWN_ERROR = 9999
};

/* Warning bits (see WARNINGS). */
#define RASTRA_WARN_NO_END_CODE 1

/* Largest picture: 2^30 pixels (1 GiB of 8-bit bitmap), and no side longer than 1 000 000 pixels. */
#define RASTRA_MAX_PIXELS 1073741824.0
#define RASTRA_MAX_SIDE 1000000
/* Accepted resolutions, dots per inch. */
#define RASTRA_MIN_DPI 1.0
#define RASTRA_MAX_DPI 100000.0

/*
 * processGerber - rasterise a Gerber RS-274X file.
 *
 *   dpi        resolution in dots per inch, RASTRA_MIN_DPI to RASTRA_MAX_DPI (the program passes
 *              FImageDPI).
 *   reserved1 .. reserved7
 *              seven 32-bit words reserved for options; they must all be 0 (anything else gives 4).
 *   scaleX, scaleY
 *              drawing scale along X and Y, 1.0 = true size (the program passes 1.0 and 1.0); each from
 *              0.001 to 1000. A scale other than 1 stretches the artwork about the file origin before it
 *              is sampled (circles become ellipses when the two differ).
 *   outputPath path of the bitmap to write.
 *   inputPath  path of the Gerber file.
 *   offsetX, offsetY
 *              receive the origin offset defined above; must not be null.
 *
 * Reads: FS (leading or trailing zero omission, absolute or incremental), MO, AD with the standard
 * apertures C, R, O, P (with round or rectangular holes) and aperture macros with every primitive (1, 4,
 * 5, 6, 7, 20, 21 and the legacy 2 and 22; variables and arithmetic), AB block apertures, D01/D02/D03,
 * G01/G02/G03 with G74/G75, regions G36/G37 (each contour is a region; holes by clear polarity or
 * cut-ins), LP, SR, LM/LR/LS, and accepts and ignores X2/X3 attributes (TF, TA, TO, TD) and comments.
 * Deprecated codes: G54 and G55 are ignored prefixes, G70/G71 set inch/mm, G90/G91 absolute/incremental,
 * G10/G11/G12 draw as G01, M00 ends the file like M02, coordinates without an operation code repeat the
 * previous one, IP NEG inverts the image over its extent, MI/OF/SF/AS/IR transform the image (in the order
 * AS, MI, SF, OF, IR), IN, LN, IJ, PF and KO are accepted without effect.
 */
RASTRA_API int32_t processGerber(double dpi, int32_t reserved1, int32_t reserved2, int32_t reserved3,
                                 int32_t reserved4, int32_t reserved5, int32_t reserved6, int32_t reserved7,
                                 double scaleX, double scaleY, const char* outputPath, const char* inputPath,
                                 int32_t* offsetX, int32_t* offsetY);

/*
 * processExcellon - rasterise an Excellon NC drill file into a drill map.
 *
 *   dpi                 resolution in dots per inch, as for processGerber.
 *   metricFormat        units of a file that states none: 0 inch (the program passes 0), nonzero millimetre.
 *                       A METRIC or INCH statement (or M71/M72) in the file always wins.
 *   borderPixels        margin added on every side of the drill map, in pixels, 0 to 100000 (rounded to
 *                       the nearest integer; the offsets include it) - TForm7 "Отступ по контуру pix".
 *   invertPolarity      0: holes black on white; nonzero: holes white on black (TForm7 "Негатив").
 *   diameterAllowanceMm added to every tool diameter in millimetres, -1000 to 1000 (the program passes
 *                       0.0); a diameter that would become negative draws nothing. Not applied to the
 *                       uniform diameter.
 *   scaleX, scaleY      drawing scale as for processGerber (the program passes 1.0 and 1.0).
 *   uniformDrills       nonzero: every hole, slot and routed path is drawn with uniformDiameter instead of
 *                       its tool's diameter (TForm7 "Один диаметр"); tools then need no diameter.
 *   uniformDiameterInMm nonzero: uniformDiameter is in millimetres (the program passes 1); 0: in inches.
 *   uniformDiameter     the uniform diameter, above 0 and at most 1000 mm, when uniformDrills is nonzero
 *                       (ignored otherwise) - TForm7 "Диаметр отверстий mm".
 *   outputPath          path of the bitmap to write.
 *   inputPath           path of the Excellon file.
 *   holeCount           receives the number of holes: drill hits (repeat codes included) plus G85 slots
 *                       plus routed paths (each run of cuts after a plunge); must not be null.
 *   offsetX, offsetY    receive the origin offset defined above; must not be null.
 *
 * Reads: the M48 header (METRIC/INCH with LZ/TZ and digit patterns such as 000.000, FMAT, ICI, tool
 * definitions T<n>C<diameter> with feeds and speeds ignored, ";FILE_FORMAT=i:d" comments), tools defined or
 * selected in the body, hits with modal X/Y, decimal and integer coordinates (default digits 2:4 for inch
 * and 3:3 for millimetre; LZ keeps leading zeros, TZ keeps trailing zeros, none given reads like TZ),
 * G85 slots, routing with G00/G01/G02/G03 (A radius or I/J centre) and M15/M16/M17, G05/G81 drill mode,
 * G90/G91, G93 zero set, M71/M72, repeat codes R<n>X<dx>Y<dy> and the pattern codes M25/M01/M02/M08,
 * M30/M00 end of program.
 */
RASTRA_API int32_t processExcellon(double dpi, int32_t metricFormat, double borderPixels,
                                   int32_t invertPolarity, double diameterAllowanceMm, double scaleX,
                                   double scaleY, int32_t uniformDrills, int32_t uniformDiameterInMm,
                                   double uniformDiameter, const char* outputPath, const char* inputPath,
                                   int32_t* holeCount, int32_t* offsetX, int32_t* offsetY);

/*
 * processGerberEx, processExcellonEx - processGerber and processExcellon with warnings.
 *
 *   Every argument before `warnings`, the result and the picture are exactly those of processGerber and
 *   processExcellon.
 *   warnings   receives the RASTRA_WARN_* bits that apply to the file, 0 when there is nothing to tell;
 *              written only on success (result 0) like the other result pointers, and set to 0 on entry
 *              when not null. May be null (the call is then the same as the plain function).
 */
RASTRA_API int32_t processGerberEx(double dpi, int32_t reserved1, int32_t reserved2, int32_t reserved3,
                                   int32_t reserved4, int32_t reserved5, int32_t reserved6, int32_t reserved7,
                                   double scaleX, double scaleY, const char* outputPath,
                                   const char* inputPath, int32_t* offsetX, int32_t* offsetY,
                                   int32_t* warnings);
RASTRA_API int32_t processExcellonEx(double dpi, int32_t metricFormat, double borderPixels,
                                     int32_t invertPolarity, double diameterAllowanceMm, double scaleX,
                                     double scaleY, int32_t uniformDrills, int32_t uniformDiameterInMm,
                                     double uniformDiameter, const char* outputPath, const char* inputPath,
                                     int32_t* holeCount, int32_t* offsetX, int32_t* offsetY,
                                     int32_t* warnings);

/*
 * processGerberToBuffer, processExcellonToBuffer - the same pictures handed over in the caller's memory
 * instead of a bitmap file, so that nothing is written and read back.
 *
 *   Every argument but the output path, and the result, are those of processGerberEx (without the seven
 *   reserved words, which are 0) and processExcellonEx. The outcome is the same picture, as 8-bit grey
 *   pixels holding only 0 and 255 (ink 0 on 255; holes 255 on 0 with invertPolarity), TOP ROW FIRST.
 *   buffer     called once, on the calling thread, with the picture's width and height when the file
 *              has been read and the size has passed every limit, before the library takes any memory
 *              for the picture itself (a one-bit canvas, width x height / 8 bytes). It returns the first
 *              byte of the top row and sets *rowBytes to the distance from one row to the next (at least
 *              width), or returns NULL to refuse the picture: the call then ends with 6 and nothing
 *              is drawn. The memory is the caller's: it stays valid until the call returns and is
 *              filled only when the result is 0 (on any other result it holds nothing of use). A caller
 *              checks there that it can hold the picture. Must not be NULL (4).
 *   context    passed to buffer unchanged.
 */
typedef unsigned char* (*RastraPictureBuffer)(void* context, int32_t width, int32_t height,
                                              int64_t* rowBytes);

RASTRA_API int32_t processGerberToBuffer(double dpi, double scaleX, double scaleY, const char* inputPath,
                                         RastraPictureBuffer buffer, void* context, int32_t* offsetX,
                                         int32_t* offsetY, int32_t* warnings);
RASTRA_API int32_t processExcellonToBuffer(double dpi, int32_t metricFormat, double borderPixels,
                                           int32_t invertPolarity, double diameterAllowanceMm, double scaleX,
                                           double scaleY, int32_t uniformDrills, int32_t uniformDiameterInMm,
                                           double uniformDiameter, const char* inputPath,
                                           RastraPictureBuffer buffer, void* context, int32_t* holeCount,
                                           int32_t* offsetX, int32_t* offsetY, int32_t* warnings);

#ifdef __cplusplus
}
#endif

#endif /* RASTRA_RASTRA_H */
