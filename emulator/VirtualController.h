#pragma once
// VirtualController: the emulated controller as a USB HID device, for the program's HID layer, the
// tests and the qor-emulator program.
//
// Device model
//   The device is plugged or not. While plugged, open() gives handles; every input report of the
//   controller goes to every open handle (as a HID device does for all its readers). A restart of the
//   controller (codes 25 and 32), unplug() and an unplug fault look to the host like a removal: open
//   handles die (write and read return -1) and presence listeners hear `false`; after the restart
//   delay, or on plug(), listeners hear `true` and new handles can be opened.
//
// Reports
//   Output (DeviceHandle::write): what hid_write gets: the report-ID byte (0) first, then the report,
//   1 to 65 bytes (shorter ones are padded with zeros). Byte 1 is the code.
//   Input (DeviceHandle::read or the input callback): 64 bytes, the report after its ID: byte 0 is
//   the slot the host does not interpret, byte 1 the code.
//
// Clocks
//   Virtual (tests): time passes only in advance(ms), in 1 ms steps. A write is processed at once; its
//   answer waits for the next step. Each step moves the axes and the print, then hands input reports
//   to the handles; what the host writes from inside its input callback is processed at once and the
//   replies are delivered in the same step, up to reportsPerMs() reports (as fast as the host
//   answers). Meant for one thread: input callbacks run inside advance(), presence listeners inside
//   advance(), plug() and unplug().
//   RealTime (users): start() runs an own clock thread, one step per millisecond; each step takes at
//   most one output report (writes queue up, and fail with -1 beyond 1024 waiting) and delivers at most
//   one input report, as a full-speed HID link does. All public functions are thread-safe. Input callbacks
//   and restart notifications run on the clock thread; plug()/unplug() notify on the calling thread.
//
// Callback rules (both clocks)
//   Callbacks are called with no internal lock held: they may write, open, close, plug and unplug.
//   They must not call stop() or destroy the VirtualController. After DeviceHandle::close() returns,
//   its callback is not called again (close() waits for a running callback on another thread).
#include "emulator/ControllerModel.h"
#include "emulator/Report.h"
#include "emulator/VirtualCamera.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace qoremu {

namespace detail {
struct Core;
}

class DeviceHandle {
public:
    using InputCallback = std::function<void(const uint8_t* data, size_t length)>;

    ~DeviceHandle();
    DeviceHandle(const DeviceHandle&) = delete;
    DeviceHandle& operator=(const DeviceHandle&) = delete;

    // Sends one output report. Returns the number of bytes taken, or -1 when the handle is closed, the
    // device is gone, or the length is 0 or above 65.
    int write(const uint8_t* data, size_t length);
    // Takes the oldest queued input report (up to `length` bytes copied). Returns the bytes copied, 0
    // when none arrived within timeoutMs (RealTime: waits, negative waits for ever; Virtual: never
    // waits), -1 when the handle is closed or the device is gone and nothing is queued.
    int read(uint8_t* buffer, size_t length, int timeoutMs);
    // With a callback set, input reports go to it instead of the queue. Pass {} to go back to the queue.
    void setInputCallback(InputCallback callback);
    void close();
    bool isOpen() const { return FOpen.load(); }

    static constexpr size_t kQueueLimit = 256;        // oldest reports are dropped beyond this
    static constexpr size_t kOutputReportLength = 65; // report ID + 64 bytes, as the OS states it
    static constexpr size_t kInputReportLength = 64;

private:
    friend struct detail::Core;
    friend class VirtualController;
    explicit DeviceHandle(std::shared_ptr<detail::Core> core) : FCore(std::move(core)) {}
    void deliver(const Report& r);
    void markDead();

    std::shared_ptr<detail::Core> FCore;
    std::atomic<bool> FOpen{true};
    std::mutex FQueueMutex;
    std::condition_variable FQueueCv;
    std::deque<Report> FQueue;
    std::recursive_mutex FCallbackMutex;
    InputCallback FCallback;
};

// One picture of the virtual camera.
struct CameraFrame {
    QImage image;          // RGB888, null for a size the camera cannot give
    int64_t number = 0;    // emulator time / kVirtualCameraFrameMs
    int64_t timeMs = 0;    // emulator time the frame belongs to: number x kVirtualCameraFrameMs
    int64_t carriageX = 0; // carriage position the frame was taken at
    int64_t carriageY = 0;
    int light1 = 0, light2 = 0; // light levels it was lit with (0 while unplugged)
};

class VirtualController {
public:
    enum class Clock { Virtual, RealTime };
    using PresenceListener = std::function<void(bool arrived)>;
    using PrintEndListener = std::function<void(int status)>;

    explicit VirtualController(ControllerOptions options = {}, Clock clock = Clock::Virtual);
    ~VirtualController(); // stops the clock; open handles die
    VirtualController(const VirtualController&) = delete;
    VirtualController& operator=(const VirtualController&) = delete;

    Clock clock() const { return FClock; }

    // Presence. The controller starts unplugged; plug() powers it on (application firmware when its
    // image is valid, else the boot loader).
    bool plugged() const;
    void plug();
    void unplug();
    int addPresenceListener(PresenceListener listener); // returns an id for removal
    void removePresenceListener(int id);
    // Called with the status of every PRINT_CTRL end report the controller sends (1, 3, 4, 5, ...).
    void setPrintEndListener(PrintEndListener listener);

    // A new handle on the plugged device, or nullptr when unplugged.
    std::shared_ptr<DeviceHandle> open();

    // Virtual clock: runs `ms` steps. RealTime: ignored.
    void advance(int ms);
    int64_t nowMs() const;
    void setReportsPerMs(int n);
    int reportsPerMs() const;

    // RealTime clock thread.
    void start();
    void stop();

    // Runs f on the model under the lock (inspection, fault injection, film access). f must not call
    // back into this object.
    void withModel(const std::function<void(ControllerModel&)>& f);

    // Virtual camera (VirtualCamera.h). setCameraOptions keeps the current options and returns false
    // with *error set when check() rejects the new ones. camera() gives the current camera (its true
    // geometry, for tests); it is made on first use, as the default board is drawn then.
    VirtualCameraOptions cameraOptions() const;
    bool setCameraOptions(const VirtualCameraOptions& options, std::string* error = nullptr);
    std::shared_ptr<const VirtualCamera> camera() const;
    // The camera's picture now: carriage position, light levels and clock sampled together under
    // the model lock, the picture rendered after it is released. A `recycled` image of the same size
    // and format that nothing else shares is drawn over instead of allocating a new one.
    CameraFrame cameraFrame(int width, int height, QImage recycled = {});

private:
    void loop();

    Clock FClock;
    std::shared_ptr<detail::Core> FCore;
    std::thread FThread;
    std::atomic<bool> FRunning{false};
    mutable std::mutex FCameraMutex;
    VirtualCameraOptions FCameraOptions;
    mutable std::shared_ptr<const VirtualCamera> FCamera;
};

} // namespace qoremu
