/*
 * Ocelle_x32: neural detector of drilled holes in camera frames.
 *
 * Plain C interface; nothing is kept between calls. The library as delivered is a stub: it loads no
 * model, reports a fixed message and never finds a hole. A working detector keeps this interface,
 * the coordinate convention and the record layout below.
 *
 * Frames: Pixels points to the first byte of a 24-bit image, three bytes per pixel in blue, green,
 * red order, stored bottom row first. Stride is the distance in bytes from one stored row to the next
 * (positive; at least 3 * Width). Width and Height are in pixels. Coordinates count X from the left
 * and Y from the first stored row, that is from the bottom of the picture (a top-down caller converts
 * with Height - Y). The library only reads the frame and never keeps the pointer.
 *
 * Threads: a caller may search from any thread but never runs two searches at the same time.
 */
#ifndef OCELLE_H
#define OCELLE_H

#include <stdbool.h>
#include <stdint.h>

#define OCELLE_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

/* One detection: box centre X, Y (X from the left, Y from the bottom), box size W, H in pixels and
 * confidence Conf in 0..1. Five 32-bit floats, 20 bytes, no padding. */
typedef struct THoleDetection {
    float X;
    float Y;
    float W;
    float H;
    float Conf;
} THoleDetection;

/* Most records a caller asks for in one DeepSearchAll call. */
#define OCELLE_MAX_DETECTIONS 64

/* Status results. */
#define OCELLE_OK 0

/*
 * Loads the detection model.
 *   ModelPath   zero-terminated path of the model file in the system's 8-bit encoding; may be null.
 *               The stub does not read it.
 *   Message     caller's buffer for a zero-terminated status text for the user; may be null.
 *   MessageSize size of Message in bytes, terminator included. When Message is not null and
 *               MessageSize > 0 the text is written, cut to MessageSize - 1 bytes and terminated;
 *               otherwise nothing is written.
 * Returns OCELLE_OK. The stub writes "STUB: Logic disabled. Pure DLL mode." and loads nothing.
 */
OCELLE_API int32_t InitDeepEngine(const char* ModelPath, char* Message, int32_t MessageSize);

/*
 * Finds the single best hole with a confidence of at least Threshold (0.01 .. 1.00).
 *   Pixels, Width, Height, Stride  the frame (see above); only read.
 *   X, Y, Conf                     caller's variables for the hole's centre and confidence.
 * Returns true when a hole was found and X, Y, Conf were written; false otherwise, and then nothing
 * is written. Null or inconsistent arguments give false. The stub always returns false.
 */
OCELLE_API bool DeepSearchHole(const void* Pixels, int32_t Width, int32_t Height, int32_t Stride,
                               double Threshold, double* X, double* Y, double* Conf);

/*
 * Finds every hole with a confidence of at least Threshold.
 *   Pixels, Width, Height, Stride  the frame (see above); only read.
 *   MaxCount                       room in Detections, in records.
 *   Detections                     caller's array of MaxCount records; records 0 .. *Count - 1 are
 *                                  written, the rest are left alone.
 *   Count                          receives the number of records written, never more than
 *                                  MaxCount (0 when MaxCount <= 0 or Detections is null); may be
 *                                  null, then nothing is written at all.
 * Returns OCELLE_OK. The stub sets *Count to 0 and writes no record.
 */
OCELLE_API int32_t DeepSearchAll(const void* Pixels, int32_t Width, int32_t Height, int32_t Stride,
                                 double Threshold, int32_t MaxCount, THoleDetection* Detections,
                                 int32_t* Count);

#ifdef __cplusplus
}
#endif

#endif /* OCELLE_H */
