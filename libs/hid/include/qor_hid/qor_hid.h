/*
 * qor_hid: the HID layer shared by the main program and the tracker-monitor library.
 *
 * Two backends behind one interface, chosen at run time for the whole process:
 *   - the system backend (default): hidapi over hidraw for I/O and a libudev monitor for arrival and
 *     removal;
 *   - a virtual backend installed with qor_hid_use_virtual_backend() (the in-process controller
 *     emulator of `QOR --emulator` and of the tests).
 * Everything above the backend (device records, reader callbacks, presence listeners, output report
 * length) is the same for both, so the program and its tests exercise the same code.
 *
 * Threads: every function may be called from any thread. Callbacks run on the layer's threads (a
 * reader thread per open system device, the udev monitor thread) or, for a virtual backend, on
 * whatever thread the backend calls from (the caller of plug()/advance() for the emulator's virtual
 * clock). Callbacks are never called with a lock that a qor_hid function needs, except that
 * qor_hid_remove_presence_listener() and qor_hid_close() wait for a callback of theirs that runs on
 * another thread: a callback must therefore not wait for a thread that may be inside those calls.
 *
 * Errors: functions return -1 or NULL on failure; nothing is printed.
 */
#ifndef QOR_HID_H
#define QOR_HID_H

#include <stddef.h>
#include <stdint.h>

#define QOR_HID_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

typedef struct qor_hid_device qor_hid_device;

/* A device as the layer announces it. The path is valid only during the call it is passed to. */
typedef struct qor_hid_device_info {
    const char* path; /* system: "/dev/hidrawN"; virtual: the backend's name */
    uint16_t vendor_id;
    uint16_t product_id;
} qor_hid_device_info;

/* arrived: 1 on arrival (also for devices already present when a listener registers), 0 on removal. */
typedef void (*qor_hid_presence_cb)(void* user, const qor_hid_device_info* info, int arrived);
/* One input report: the bytes after the report ID (64 for the controller). */
typedef void (*qor_hid_input_cb)(void* user, const uint8_t* data, size_t length);
typedef void (*qor_hid_enum_cb)(void* user, const qor_hid_device_info* info);

/*
 * A virtual backend: a table of functions with a context pointer. The backend owns its handles
 * (void*). `watch` installs (or, with notify NULL, removes) the single function through which the
 * backend reports arrival and removal; the backend may call it from any thread. `set_input` installs
 * (or, with cb NULL, removes) the input callback of a handle; after removal returns, the callback is
 * not called again. `write` gets the whole output report, report-ID byte first, and returns the
 * bytes taken or -1. `output_report_length` includes the report-ID byte.
 */
typedef struct qor_hid_virtual_backend {
    void (*enumerate)(void* ctx, qor_hid_enum_cb cb, void* user);
    void (*watch)(void* ctx, qor_hid_presence_cb notify, void* notify_user);
    void* (*open)(void* ctx, const char* path);
    int (*write)(void* ctx, void* handle, const uint8_t* data, size_t length);
    size_t (*output_report_length)(void* ctx, void* handle);
    void (*set_input)(void* ctx, void* handle, qor_hid_input_cb cb, void* user);
    void (*close)(void* ctx, void* handle);
} qor_hid_virtual_backend;

/*
 * Installs a virtual backend for the whole process (the table and ctx must outlive its use), or with
 * NULL returns to the system backend. Call it before any device is opened or listener registered:
 * returns -1 (and changes nothing) while devices are open or listeners are registered, else 0.
 */
QOR_HID_API int qor_hid_use_virtual_backend(const qor_hid_virtual_backend* backend, void* ctx);
/* 1 while a virtual backend is installed. */
QOR_HID_API int qor_hid_is_virtual(void);

/* Calls cb for every present device whose IDs match (0 matches any). Returns the count, or -1. */
QOR_HID_API int qor_hid_enumerate(uint16_t vendor_id, uint16_t product_id, qor_hid_enum_cb cb, void* user);

/*
 * Registers a presence listener. Before it returns, cb hears an arrival for every device present
 * now (on the calling thread); later arrivals and removals follow on the layer's threads. Returns an
 * id > 0, or -1 when the monitor cannot start.
 */
QOR_HID_API int qor_hid_add_presence_listener(qor_hid_presence_cb cb, void* user);
/* Unregisters; once it returns the listener is not called again. */
QOR_HID_API void qor_hid_remove_presence_listener(int id);

/* Opens a device by path. The caller owns the result and frees it with qor_hid_close(). */
QOR_HID_API qor_hid_device* qor_hid_open(const char* path);
/*
 * Writes one output report: `length` bytes from `data` (report-ID byte first), padded with zeros to
 * the output report length. Returns the bytes written, or -1 (device gone, length 0 or above the
 * output report length).
 */
QOR_HID_API int qor_hid_write(qor_hid_device* device, const uint8_t* data, size_t length);
/* The output report length the device states, report-ID byte included (65 for the controller). */
QOR_HID_API size_t qor_hid_output_report_length(qor_hid_device* device);
/*
 * Starts delivering input reports to cb (a reader thread for a system device). Calling it again
 * replaces the callback; cb NULL stops delivery. Returns 0, or -1 for a closed device.
 */
QOR_HID_API int qor_hid_set_input_callback(qor_hid_device* device, qor_hid_input_cb cb, void* user);
/* Stops the reader and frees the device. Safe to call from the device's own input callback. */
QOR_HID_API void qor_hid_close(qor_hid_device* device);

#ifdef __cplusplus
}
#endif

#endif /* QOR_HID_H */
