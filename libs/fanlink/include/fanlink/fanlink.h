/*
 * fanlink_x32: the signal router. Carries fixed 64-byte messages between the program and the machine
 * controller over USB HID, a serial port or TCP (client or server) behind one plain C interface.
 *
 * Handles and ownership
 *   route_init() returns an opaque handle owned by the caller until route_close(). The handle is returned
 *   also when opening failed: the failure has then already been reported through onStatus, and every
 *   route_send() on it returns -1. Only an allocation failure or a duplicate (see route_init) returns NULL.
 *
 * Threads
 *   Each open serial or TCP transport runs its own reader thread (a TCP server: a listener thread plus one
 *   reader thread for the connected client). A HID route is served by the process's HID layer (qor_hid):
 *   its input reports arrive on the layer's reader thread, or, with a virtual backend installed there,
 *   on the thread that drives the backend; the device's removal arrives on the layer's monitor thread.
 *   onData and most onStatus calls arrive on those threads; route_send() and route_close() report on the
 *   caller's thread. Callbacks must return quickly (the reader waits for them)
 *   and must not call route_close() on their own handle. route_init() and route_close() may be called from
 *   any thread but not concurrently for the same handle; route_send() may be called from any thread, and
 *   concurrent sends on one handle are serialised.
 *   No callback for a handle runs any more once route_close() has returned.
 *
 * Status
 *   Every handle keeps a RouteStatusInfo record. Every change is stored there and reported through
 *   onStatus; the pointer given to onStatus points to a private copy of the whole record, valid only during
 *   the call. route_getLastStatusInfo() returns a consistent copy at any time.
 *
 * Stream frame (serial and TCP): 0xAA 0x55, the 64 message bytes, 0x55 (67 bytes). HID sends the 64 bytes
 * as one output report with report ID 0.
 *
 * Transports
 *   Serial: raw mode, no flow control, the port locked against other users; a pause of 100 ms inside a
 *   frame drops it; a line that hangs up (device unplugged, other end of a pseudo-terminal closed) ends the
 *   reader with 0/201/303. The port is a device name ("ttyUSB0" opens /dev/ttyUSB0) or an absolute path
 *   below /dev of at most 127 characters; anything else is refused as not understood (308).
 *   HID: the first device with the IDs (0 matches any) that the HID layer lists; only that one is tried.
 *   A message goes out as one output report, report ID 0 and the 64 bytes, cut to the device's output
 *   report length; every input report is delivered as the layer reads it (the report after its ID, at
 *   most 64 bytes). The device's removal, as the layer announces it, reports 0/101/202; later sends fail
 *   with 0/900/203. A virtual backend of the layer (the controller emulator) is reached like a device.
 *   TCP client: connecting waits at most 3 seconds (0/301/414/ETIMEDOUT), on the caller's thread.
 *   TCP server: listens on all IPv4 interfaces and serves one client at a time; a new client replaces the
 *   current one (0/403 then 1/402), or is closed at once in reject mode while the current one is connected.
 */
#ifndef FANLINK_FANLINK_H
#define FANLINK_FANLINK_H

#include <stdint.h>

#define FANLINK_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

/* Transport types: the first argument of route_init. Any other value gives a handle failed from the start. */
enum {
    ROUTE_TYPE_HID = 0, /* config "VVVV:PPPP": vendor and product ID in hexadecimal, e.g. "0462:573C" */
    ROUTE_TYPE_COM =
        1, /* config "PORT:BAUD[:KEY=VALUE...]", e.g. "ttyUSB0:115200", "/dev/ttyACM0:9600:PARITY=E" */
    ROUTE_TYPE_TCP = 2 /* config "A.B.C.D:PORT" (client) or ":PORT[:reject]" (server on all interfaces) */
};

/* Message size carried by every transport. */
#define ROUTE_MESSAGE_SIZE 64

/* Status record. state: 1 connected and working, 0 not connected (closed, lost or failed), -1 the last call
 * was rejected but the connection is unchanged. event, error: the codes below. sysError: the operating
 * system's error number (errno) of the failure, 0 when none. */
typedef struct RouteStatusInfo {
    int32_t state;
    int32_t event;
    int32_t error;
    int32_t sysError;
} RouteStatusInfo;

/* Event codes. */
enum {
    ROUTE_EV_SENT = 1,
    ROUTE_EV_RECEIVED = 2,
    ROUTE_EV_HID_OPEN = 100,
    ROUTE_EV_HID_CLOSED = 101,
    ROUTE_EV_COM_OPEN = 200,
    ROUTE_EV_COM_CLOSED = 201,
    ROUTE_EV_TCP_CONNECTED = 300,
    ROUTE_EV_TCP_CLOSED = 301,
    ROUTE_EV_SERVER_LISTENING = 400,
    ROUTE_EV_SERVER_STOPPED = 401,
    ROUTE_EV_SERVER_CLIENT_CONNECTED = 402,
    ROUTE_EV_SERVER_CLIENT_GONE = 403,
    ROUTE_EV_ERROR = 900
};

/* Error codes. */
enum {
    ROUTE_ERR_NONE = 0,
    ROUTE_ERR_BAD_TYPE = 100,      /* unknown transport type or handle */
    ROUTE_ERR_NO_DATA = 101,       /* no data, or a length below 1, given to route_send */
    ROUTE_ERR_THREAD = 103,        /* a reader or listener thread could not be started */
    ROUTE_ERR_HID_NOT_FOUND = 201, /* HID device not found, or not open at send time */
    ROUTE_ERR_HID_READ = 202,      /* HID read failed (device lost) */
    ROUTE_ERR_HID_WRITE = 203,
    ROUTE_ERR_HID_CONFIG = 204,
    ROUTE_ERR_HID_LENGTH = 205,
    ROUTE_ERR_COM_OPEN = 301, /* port could not be opened (or is in use), or is not open at send time */
    ROUTE_ERR_COM_SETUP = 302,
    ROUTE_ERR_COM_READ = 303, /* read failed or the line hung up */
    ROUTE_ERR_COM_WRITE = 304,
    ROUTE_ERR_COM_LENGTH = 306,
    ROUTE_ERR_COM_SHORT_WRITE = 307,
    ROUTE_ERR_COM_CONFIG = 308,
    ROUTE_ERR_COM_LINES = 311,
    ROUTE_ERR_COM_PARITY = 312,
    ROUTE_ERR_COM_STOP = 313,
    ROUTE_ERR_COM_THREAD = 314,
    ROUTE_ERR_TCP_SOCKET = 401,
    ROUTE_ERR_TCP_BIND = 402,
    ROUTE_ERR_TCP_LISTEN = 403,
    ROUTE_ERR_TCP_ACCEPT = 404,
    ROUTE_ERR_TCP_SEND = 406, /* send failed, or no client connected to the server */
    ROUTE_ERR_TCP_RECV = 407,
    ROUTE_ERR_TCP_PEER_CLOSED = 410,
    ROUTE_ERR_TCP_CONFIG = 412,
    ROUTE_ERR_TCP_STARTUP = 413,
    ROUTE_ERR_TCP_CONNECT = 414,
    ROUTE_ERR_TCP_LENGTH = 415
};

/* Lines of route_set_com_line. */
enum { ROUTE_LINE_DTR = 1, ROUTE_LINE_RTS = 2 };

typedef struct RouteHandle RouteHandle;

/* Received message: data valid only during the call; size 64 for serial and TCP, up to 64 for HID. */
typedef void (*RouteDataCallback)(const uint8_t* data, int32_t size, void* userData);
/* Status change: status points to a copy of the handle's record, valid only during the call. */
typedef void (*RouteStatusCallback)(const RouteStatusInfo* status, void* userData);

/*
 * Opens a connection. type: ROUTE_TYPE_*; config: the transport's configuration string (NULL counts as
 * empty); onData, onStatus: may be NULL; userData: passed back to both callbacks.
 * Returns NULL, reporting nothing, when an open connection with the same type and configuration string
 * (first 255 characters) is already recorded, or when memory runs out. Otherwise returns a handle; whether
 * it opened is told by the status reported through onStatus before route_init returns (state 1 with the
 * transport's open event, or state 0 with an error; a failed handle stays failed). Up to three open
 * connections are recorded for duplicate detection; further ones work but are not recorded.
 */
FANLINK_API RouteHandle* route_init(int32_t type, const char* config, RouteDataCallback onData,
                                    RouteStatusCallback onStatus, void* userData);

/*
 * Sends one 64-byte message; blocks until the transport has written it. Returns 64, or -1 when:
 * handle NULL (nothing reported); data NULL or length < 1 (reports 0/900/101); failed handle (nothing
 * reported); length other than 64 (reports -1/900/205, 306 or 415 by transport); the transport failed
 * (reports the transport's error). Success reports 1/1/0/0.
 */
FANLINK_API int32_t route_send(RouteHandle* handle, const uint8_t* data, int32_t length);

/*
 * Stops the transport, waits for its threads, reports the closed state (0, 101 / 201 / 301 / 401, 0, 0;
 * 0/900/100/0 for an unknown type) through onStatus on the caller's thread, forgets the connection and frees
 * the handle. NULL does nothing. The handle must not be used afterwards.
 */
FANLINK_API void route_close(RouteHandle* handle);

/* A consistent copy of the handle's status record; for NULL: 0/900/100/-1. */
FANLINK_API RouteStatusInfo route_getLastStatusInfo(RouteHandle* handle);

/*
 * Raises (level 1) or lowers (any other level) DTR (line 1) or RTS (line 2) of an open serial handle.
 * Returns 0 on success, -1 for any other handle or line or when the port refuses (a pseudo-terminal has no
 * modem lines). Reports nothing.
 */
FANLINK_API int32_t route_set_com_line(RouteHandle* handle, int32_t line, int32_t level);

#ifdef __cplusplus
}
#endif

#endif /* FANLINK_FANLINK_H */
