/*
 * Ocelle_x32: neural detector of drilled holes in camera frames.
 *
 * Plain C interface. InitDeepEngine loads an ONNX model (tools/detector/ makes them; the program
 * ships ZavAdezuvid/ZavAdezuvid_v1.onnx), run by OpenCV's DNN module; each hole's centre is then
 * refined on its edge. Without a model, or after a load that failed, the library behaves as a stub:
 * searches find nothing. The loaded model is the only state kept between calls.
 *
 * Frames: Pixels points to the first byte of a 24-bit image, three bytes per pixel in blue, green,
 * red order, stored bottom row first. Stride is the distance in bytes from one stored row to the next
 * (positive; at least 3 * Width). Width and Height are in pixels. Coordinates count X from the left
 * and Y from the first stored row, that is from the bottom of the picture (a top-down caller converts
 * with Height - Y). The library only reads the frame and never keeps the pointer.
 *
 * Threads: a caller may search from any thread. A load replaces the model whole: a search that runs
 * meanwhile finishes with the model it started with. Searches on one model run one at a time.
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
 * Loads the detection model, replacing the one loaded before (also when this load fails).
 *   ModelPath   zero-terminated path of the model file in the system's 8-bit encoding; may be null.
 *   Message     caller's buffer for a zero-terminated status text for the user; may be null.
 *   MessageSize size of Message in bytes, terminator included. When Message is not null and
 *               MessageSize > 0 the text is written, cut to MessageSize - 1 bytes and terminated;
 *               otherwise nothing is written.
 * Returns OCELLE_OK. Texts:
 *   "Model <file name>: input 320 x 192, ready."   the model is loaded and searches use it;
 *   "STUB: Logic disabled. Pure DLL mode."          ModelPath is null, empty or not a file: no model;
 *   "Cannot load model <file name>: not a readable ONNX model. STUB: ..." (or "Cannot use model" with
 *   the output shape it has, "Cannot run model")  the file is damaged or not a hole detector: no
 *   model.
 */
OCELLE_API int32_t InitDeepEngine(const char* ModelPath, char* Message, int32_t MessageSize);

/*
 * Finds the single best hole with a confidence of at least Threshold (0.01 .. 1.00).
 *   Pixels, Width, Height, Stride  the frame (see above); only read.
 *   X, Y, Conf                     caller's variables for the hole's centre and confidence.
 * Returns true when a hole was found and X, Y, Conf were written; false otherwise, and then nothing
 * is written. Null or inconsistent arguments, and no model, give false.
 */
OCELLE_API bool DeepSearchHole(const void* Pixels, int32_t Width, int32_t Height, int32_t Stride,
                               double Threshold, double* X, double* Y, double* Conf);

/*
 * Finds every hole with a confidence of at least Threshold, best first. W and H are the hole's
 * diameter enlarged by 15 % (the box of the training dataset's labels).
 *   Pixels, Width, Height, Stride  the frame (see above); only read.
 *   MaxCount                       room in Detections, in records.
 *   Detections                     caller's array of MaxCount records; records 0 .. *Count - 1 are
 *                                  written, the rest are left alone.
 *   Count                          receives the number of records written, never more than
 *                                  MaxCount (0 when MaxCount <= 0 or Detections is null); may be
 *                                  null, then nothing is written at all.
 * Returns OCELLE_OK. Without a model *Count is 0 and no record is written.
 */
OCELLE_API int32_t DeepSearchAll(const void* Pixels, int32_t Width, int32_t Height, int32_t Stride,
                                 double Threshold, int32_t MaxCount, THoleDetection* Detections,
                                 int32_t* Count);

#ifdef __cplusplus
}
#endif

#endif /* OCELLE_H */
