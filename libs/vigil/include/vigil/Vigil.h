/*
 * Vigil_x32: the tracker monitor. While the controller's X tracker runs, the monitor opens the
 * controller (vendor 0x0462, product 0x573C) as a second HID client next to the main program, keeps
 * a question-and-answer loop with it on report code 31 and turns every answer into a speed and a
 * power sample at the current X position. It keeps four series, each holding the latest pass:
 *   1: speed while moving backwards (mm/s)   2: speed while moving forwards (mm/s)
 *   3: power while moving backwards (%)      4: power while moving forwards (%)
 * with x = X position in controller steps. While it runs, the host hands it its own 64-byte setting
 * records (DLLWriteHID), which the monitor slips into its loop.
 *
 * Threads
 *   Every export must be called on one thread that runs a Qt event loop (the host's GUI thread): the
 *   monitor's timers (rate tick 1000 ms, watchdog 10 ms) and its device events run there too. A call
 *   from any other thread while a monitor exists does nothing (and returns 0 / NULL).
 *
 * Ownership
 *   The monitor belongs to the library: it lives from CreateTheForm to FreeTheForm (at most one at a
 *   time). The host owns every buffer it passes; the library reads or writes them only during the call
 *   and keeps no pointer.
 *
 * Errors
 *   No export throws or shows anything; failures are the return values documented below.
 */
#ifndef VIGIL_VIGIL_H
#define VIGIL_VIGIL_H

#include <stdint.h>

#define VIGIL_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

/* The monitor object; opaque to the host. */
typedef struct TDataModule3 TDataModule3;

/* One chart point: x = X position in controller steps, y = speed in mm/s or power in percent. */
typedef struct VigilPoint {
    double X;
    double Y;
} VigilPoint;

/*
 * A caller-owned point buffer that Get fills.
 *   Points     the caller's array of Capacity points (may be null when Capacity is 0).
 *   Capacity   room in Points, in points.
 *   Count      set by Get: points written, the first Count points of the series in the order they
 *              were recorded (never more than Capacity).
 *   Available  set by Get: points the series holds; above Count the buffer was too small and the
 *              caller may grow it to Available and ask again.
 */
typedef struct VigilSeries {
    VigilPoint* Points;
    int32_t Capacity;
    int32_t Count;
    int32_t Available;
} VigilSeries;

/* Most points a series holds; the oldest points of a pass are dropped beyond it. */
#define VIGIL_MAX_POINTS 65536

/* Size of the records DLLWriteHID takes. */
#define VIGIL_RECORD_SIZE 64

/*
 * Starts the monitor, or updates the running one.
 *   StepsPerMmX  controller steps per millimetre of X; speeds are 0 while it is 0 or less.
 * Creates the monitor when there is none (empty series, nothing pending) and starts following the
 * controller: a controller already present, or arriving later, is opened after 400 ms, and 400 ms after
 * that the loop starts with a status request. Returns the monitor (library-owned, valid until
 * FreeTheForm); NULL when no Qt application object exists, the call comes from another thread than the
 * running monitor's, or the monitor cannot be created.
 */
VIGIL_API TDataModule3* CreateTheForm(double StepsPerMmX);

/* Stops the monitor: closes its device, stops its timers and frees its series. Nothing without one. */
VIGIL_API void FreeTheForm(void);

/* Code-31 answers the monitor counted in the last full second; 0 without a monitor. */
VIGIL_API int32_t GetFPS(void);

/*
 * Copies the four series into the caller's buffers S1..S4 (each may be null, then skipped).
 * Returns 1 when copied: every given buffer then holds Count and Available as described at
 * VigilSeries (0 and 0 for an empty series). Returns 0 when nothing was copied because no monitor
 * exists or a copy is already running; without a monitor Count and Available of the given buffers are
 * set to 0, so the caller's series read as empty. A buffer with a negative Capacity, or a null Points
 * with Capacity > 0, gets Count 0.
 */
VIGIL_API int32_t Get(VigilSeries* S1, VigilSeries* S2, VigilSeries* S3, VigilSeries* S4);

/*
 * Hands one setting record to the monitor.
 *   Buf  VIGIL_RECORD_SIZE bytes: the record as the host would write it (byte 1 the report code).
 * The record is copied and sent in place of the next status requests, on every code-31 answer, until
 * the controller answers with another code. A later record replaces one still waiting. The call
 * never writes to the device itself. Returns 1 when the record was taken, 0 when there is no monitor
 * (the record is ignored) or Buf is null.
 */
VIGIL_API int32_t DLLWriteHID(const uint8_t* Buf);

#ifdef __cplusplus
}
#endif

#endif /* VIGIL_VIGIL_H */
