/*
 * Warpkit_x32 - image-processing library of the photoplotter control program.
 *
 * Pictures cross this interface as opaque matrix handles owned by the library. Every export is a plain C
 * function; no C++ type and no exception ever crosses the boundary.
 *
 * Pixel layout behind a handle: 8 bits per channel (for the types listed below), row r starts at
 * GetMatData() + r * step, pixels of a row are contiguous with their channels interleaved. Three-channel
 * pictures hold blue, green, red; four-channel ones blue, green, red, alpha. Row 0 is whatever the caller
 * copied first; the caller decides the vertical orientation.
 *
 * Matrix type codes (OpenCV 8-bit codes): 0 = 1 channel, 16 = 3 channels, 24 = 4 channels.
 *
 * Messages: every error the library reports goes to a notice handler (WarpkitSetNoticeHandler) as one
 * UTF-8 text, in Russian, on the calling thread. The call that fails does not return before the handler
 * returns, so a handler that shows a modal box blocks the caller until the box is closed. Without a
 * registered handler each notice is written as one line to standard error.
 *
 * Threads: the library keeps no state between calls except the notice handler registration. Calls on
 * different handles may run on different threads at the same time; one handle must not be used by two
 * threads at once.
 *
 * Boolean results are 1 for true and 0 for false.
 */
#ifndef WARPKIT_WARPKIT_H
#define WARPKIT_WARPKIT_H

#include <stdint.h>

#define WARPKIT_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

/* Opaque matrix handle. Obtained from CreateMat, ProcessTransformWithMat or ImageOptimizationWithMat and
 * given back exactly once to ReleaseMat. Never used after ReleaseMat. */
typedef struct WarpkitMat WarpkitMat;

/* Matrix information record filled by GetMatInfo. */
typedef struct WarpkitMatInfo {
    int32_t width;    /* number of columns */
    int32_t height;   /* number of rows */
    int32_t step;     /* bytes from the start of one row to the start of the next */
    int32_t channels; /* 1 to 512 */
    int32_t type;     /* matrix type code (low 12 bits of the OpenCV flags) */
} WarpkitMatInfo;

/* Results of the marker transform; byte layout shared with the marker set's TTransformationResult
 * (48 bytes, little-endian, no padding). */
typedef struct WarpkitTransformResult {
    double scaleX;         /* offset 0: length of the mapped unit X vector */
    double scaleY;         /* offset 8: length of the mapped unit Y vector */
    float shiftX;          /* offset 16: output X = machine X + shiftX (at interpolation 1) */
    float shiftY;          /* offset 20: output Y = corrected machine Y + shiftY (at interpolation 1) */
    double scaleYtoXRatio; /* offset 24: machine Y step / X step ratio (camera Y = corrected Y * ratio) */
    double angleRotation;  /* offset 32: degrees, minus the angle of the mapped X axis */
    double horAngle;       /* offset 40: degrees, deviation of the mapped axes from perpendicular */
} WarpkitTransformResult;

/* Notice handler: receives one UTF-8 message text (never null) and the user pointer given at
 * registration. Runs on the thread of the failing call; the call waits until it returns. */
typedef void (*WarpkitNoticeHandler)(const char* utf8Text, void* user);

/* Registers the notice handler. A null handler restores the default (one line on standard error).
 * Registration is thread-safe; a notice already being delivered still goes to the previous handler. */
WARPKIT_API void WarpkitSetNoticeHandler(WarpkitNoticeHandler handler, void* user);

/* Allocates a rows x cols matrix of the given type (masked to its low 12 bits). Contents are not
 * initialised. rows or cols 0 give an empty matrix whose GetMatData may be null.
 * Ownership: the caller owns the handle and releases it with ReleaseMat.
 * Errors: negative sizes, an invalid type or a size larger than the machine's memory show
 * "ИСКЛЮЧЕНИЕ: Ошибка в CreateMat" and return null. */
WARPKIT_API WarpkitMat* CreateMat(int32_t rows, int32_t cols, int32_t type);

/* Releases the matrix and its pixel data. Null is ignored. */
WARPKIT_API void ReleaseMat(WarpkitMat* mat);

/* Pointer to the pixel data (row 0), valid until ReleaseMat; null for a null handle or an empty matrix. */
WARPKIT_API uint8_t* GetMatData(WarpkitMat* mat);

/* Fills *info. Returns 0 and leaves *info untouched when mat or info is null, else 1. */
WARPKIT_API int32_t GetMatInfo(WarpkitMat* mat, WarpkitMatInfo* info);

/* Marker transform: resamples the input onto the machine grid.
 *
 * The three marker pairs map image points (Bit: column, row of the input) to camera positions (Cam).
 * The affine map from Bit to Cam is taken exactly; machine Y is divided by the Y/X step ratio
 * (m11 / m00 of that map) so that one output unit is the same length in X and Y; the output covers the
 * whole transformed input, shifted to non-negative coordinates, at interpolationX pixels per unit
 * (positive: that factor; negative: 1 / -interpolationX; 0: 1). Output pixel (x, y): machine X =
 * x / s - shiftX, machine Y = (y / s - shiftY) * scaleYtoXRatio. Outside the input it is white (255 in
 * every channel). Sampling is nearest-neighbour; the output has the input's type.
 *
 * input: any non-empty matrix; not changed.
 * output: receives a new handle on success (the caller releases it); untouched on failure.
 * results: filled on success; untouched on failure.
 *
 * Errors (return 0, each message shown through the notice handler, in this order):
 *   null input, output or results: "ОШИБКА: Неверные входные параметры";
 *   empty input, or marker points that define no affine map (collinear image points, zero X or Y scale):
 *     "функция вызвана с неверными параметрами", then "ОШИБКА: Не удалось преобразовать изображение";
 *   output narrower or lower than one pixel:
 *     "Ошибка масштабирования: слишком малый масштаб.", then "ОШИБКА: Не удалось преобразовать изображение";
 *   output larger than the machine's memory:
 *     "Ошибка масштабирования: слишком большой масштаб.", then "ОШИБКА: Не удалось преобразовать
 * изображение"; anything else: "ИСКЛЮЧЕНИЕ: Неизвестная ошибка в ProcessTransformWithMat". */
WARPKIT_API int32_t ProcessTransformWithMat(WarpkitMat* input, WarpkitMat** output, int32_t lbBitX,
                                            int32_t lbBitY, int32_t rbBitX, int32_t rbBitY, int32_t ltBitX,
                                            int32_t ltBitY, int32_t lbCamX, int32_t lbCamY, int32_t rbCamX,
                                            int32_t rbCamY, int32_t ltCamX, int32_t ltCamY,
                                            WarpkitTransformResult* results, int32_t interpolationX);

/* Image optimisation, always in this order: noise removal, X line adjustment, Y line adjustment,
 * shrinking, binarisation. The result is one 8-bit channel of 0 and 255 (grey > 128 becomes 255).
 *
 * input: 8-bit picture with 1, 3 (BGR) or 4 (BGRA) channels; not changed.
 * output: receives a new 8-bit one-channel handle on success; untouched on failure.
 * kx: 0 none; > 0 dilates (white grows) with a kx x 1 rectangle; < 0 erodes (black grows) with |kx| x 1.
 * ky: the same vertically with a 1 x |ky| rectangle.
 * noise: 0 none; > 0 closing then opening with a noise x noise square (removes dark, then light specks
 *   smaller than the square).
 * scale: 1 none; > 1 shrinks both sides to truncate(side / scale) by area averaging.
 * Kernels larger than the picture act as kernels spanning the whole picture.
 *
 * Errors (return 0 with the message):
 *   null input or output, an empty input, another depth or channel count, or a negative noise:
 *     "ОШИБКА: Неверные входные параметры";
 *   scale <= 0: "Ошибка масштабирования: масштаб должен быть положительным числом.";
 *   a shrunk side below 1 pixel: "Ошибка масштабирования: слишком малый масштаб.";
 *   anything else: "ИСКЛЮЧЕНИЕ: Неизвестная ошибка в ImageOptimizationWithMat". */
WARPKIT_API int32_t ImageOptimizationWithMat(WarpkitMat* input, WarpkitMat** output, int32_t kx, int32_t ky,
                                             int32_t noise, int32_t scale);

/* Centre of the pad nearest to the centre (cols / 2, rows / 2) of a calibration crop, in crop pixels
 * (x to the right, y downwards). Finds rings (the hole centre of a copper annulus of enclosing radius
 * 15..200 px) and solid lands (distance-transform maxima of at least 15 px, at least 10 px inside the crop;
 * only in crops larger than 20 x 20), in both polarities; near duplicates are merged, rings winning.
 *
 * crop: 8-bit picture with 1, 3 (BGR) or 4 (BGRA) channels; not changed.
 * x, y: written only when a pad is found.
 * Result: 1 when a pad was found, else 0. A uniform crop has no pad.
 * Errors: a null handle or pointer, an empty crop or another pixel type return 0. Internal errors are
 * caught and return 0 without a message (callers expect only found / not found). */
WARPKIT_API int32_t SnapToGerberPad(WarpkitMat* crop, int32_t* x, int32_t* y);

/* Centre of the circle nearest to the centre of a camera frame (Hough gradient method).
 *
 * frame: 8-bit, 1 channel (grey) or 3 channels (BGR). A three-channel frame is left unchanged; a
 *   one-channel frame is filtered in place when blur > 1.
 * x, y: written (rounded half to even) only when a circle is found.
 * blur: median filter aperture (even values are made odd by adding 1); 0 or 1 = no filtering.
 * threshold: accumulator threshold (> 0).
 * minRadius, maxRadius: radius range in pixels; the minimum distance between centres is
 *   max(2 * minRadius, 10). maxRadius is limited to the frame's larger side.
 * Result: 1 when a circle was found, else 0.
 * Errors: a null handle or pointer, another pixel type, an aperture beyond twice the frame's larger side
 * or any internal error return 0 without a message. */
WARPKIT_API int32_t SnapToCameraHole(WarpkitMat* frame, int32_t* x, int32_t* y, int32_t blur,
                                     int32_t threshold, int32_t minRadius, int32_t maxRadius);

#ifdef __cplusplus
}
#endif

#endif /* WARPKIT_WARPKIT_H */
