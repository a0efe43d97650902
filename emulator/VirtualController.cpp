/*
 * Steps the controller model one millisecond at a time and carries its reports to the open
 * handles. A handle's write reaches the model at once under the virtual clock, or waits in the
 * inbox for a tick in real time; the model's answers gather in the outbox, from which they go to a
 * handle's callback or its queue. One core mutex guards the model, both queues, the handle list
 * and the listeners, and listeners are copied under it and called after its release. Camera frames
 * sample the model under the same mutex and are rendered outside it.
 */
#include "emulator/VirtualController.h"

#include "qor_protocol.h"

#include <chrono>
#include <cstring>
#include <map>
#include <vector>

namespace qoremu {

namespace detail {

// Owned jointly by the controller and its handles, so a handle that outlives the controller still
// finds a valid mutex and gets -1 from write().
struct Core {
    Core(ControllerOptions options, bool realTime)
        : model(options, [this](const Report& r) { queueInput(r); }), realTime(realTime),
          reportsPerMs(realTime ? 1 : 4096), restartDelayMs(std::max(1, options.restartDelayMs)) {}

    static constexpr size_t kOutboxLimit = 4096;
    static constexpr size_t kInboxLimit = 1024;

    std::mutex m;
    ControllerModel model;
    const bool realTime;
    // Bounds deliver(): without a limit, a host that answers each report from its callback could
    // keep one virtual millisecond going for ever.
    int reportsPerMs;
    const int restartDelayMs;
    std::deque<Report> outbox;
    // RealTime: output reports wait here for their millisecond (with their length).
    std::deque<std::pair<Report, size_t>> inbox;
    // Weak, so the list does not keep a handle alive that the host has dropped; deliver() prunes
    // the expired ones.
    std::vector<std::weak_ptr<DeviceHandle>> handles;
    bool present = false;
    bool shut = false;
    int64_t now = 0;
    // Value of `now` at which a restarting controller comes back, or -1 when no restart is
    // pending.
    int64_t arrivalAt = -1;
    bool arrivalBoot = false;
    std::map<int, VirtualController::PresenceListener> listeners;
    int nextListenerId = 1;
    VirtualController::PrintEndListener printEnd;

    // Called by the model from inside its own calls, with m already held, so it must not lock.
    // Reports sent while the device is absent are dropped, including those sent during powerOn(),
    // since `present` is set after it.
    void queueInput(const Report& r) {
        if (!present) {
            return;
        }
        outbox.push_back(r);
        if (outbox.size() > kOutboxLimit) {
            outbox.pop_front();
        }
    }

    // Removal, with the lock held: the handles die at once, listeners are told after unlocking.
    void goDown() {
        present = false;
        outbox.clear();
        inbox.clear();
        for (auto& w : handles) {
            if (auto h = w.lock()) {
                h->markDead();
            }
        }
        handles.clear();
    }

    // Needs m held. Working on a copy lets a listener add or remove listeners while it runs; one
    // removed meanwhile may still get this call.
    std::vector<VirtualController::PresenceListener> listenerCopy() {
        std::vector<VirtualController::PresenceListener> out;
        for (auto& [id, l] : listeners) {
            out.push_back(l);
        }
        return out;
    }

    static void notify(const std::vector<VirtualController::PresenceListener>& ls, bool arrived) {
        for (const auto& l : ls) {
            if (l) {
                l(arrived);
            }
        }
    }

    int write(DeviceHandle& h, const uint8_t* data, size_t length) {
        if (data == nullptr || length == 0 || length > QOR_REPORT_SIZE + 1) {
            return -1;
        }
        std::lock_guard lock(m);
        if (shut || !present || !h.isOpen()) {
            return -1;
        }
        if (realTime) {
            // One output report per millisecond reaches the controller; the rest wait, as in the
            // host's USB stack. A host that keeps writing faster than that sees its writes fail.
            if (inbox.size() >= kInboxLimit) {
                return -1;
            }
            Report r{};
            std::memcpy(r.data(), data, std::min(length, r.size()));
            inbox.emplace_back(r, std::min(length, r.size()));
            return int(length);
        }
        model.handleReport(data, length);
        return int(length);
    }

    // The tick comes first, then at most one waiting output report, then the restart and unplug
    // checks, so a restart caused by either takes effect in the same step.
    void step() {
        std::vector<VirtualController::PresenceListener> ls;
        int presence = -1; // -1 none, 0 removal, 1 arrival
        {
            std::lock_guard lock(m);
            if (shut) {
                return;
            }
            ++now;
            if (present) {
                model.tick();
                if (!inbox.empty()) {
                    const auto [r, length] = inbox.front();
                    inbox.pop_front();
                    model.handleReport(r.data(), length);
                }
                const ControllerModel::Restart restart = model.takeRestart();
                if (restart != ControllerModel::Restart::None) {
                    goDown();
                    // With a delay of 500, a restart seen at now = 1000 brings the device back in
                    // the step that makes now 1500. The delay is at least 1, so arrival falls in a
                    // later step than removal.
                    arrivalAt = now + restartDelayMs;
                    arrivalBoot = restart == ControllerModel::Restart::BootLoader;
                    presence = 0;
                } else if (model.takeUnplug()) {
                    goDown();
                    presence = 0;
                }
            } else if (arrivalAt >= 0 && now >= arrivalAt) {
                arrivalAt = -1;
                model.powerOn(arrivalBoot);
                present = true;
                presence = 1;
            }
            if (presence >= 0) {
                ls = listenerCopy();
            }
        }
        if (presence >= 0) {
            // Listeners hear of an arrival before delivery starts, so under the virtual clock a
            // listener that opens a handle and writes can get its answer in this same step.
            notify(ls, presence == 1);
        }
        deliver();
    }

    // Takes the lock anew for each report, so answers to what a callback writes are picked up by
    // the next round. With reportsPerMs 1, round 0 delivers one report and round 1 returns. A
    // report that finds no open handle is consumed and lost.
    void deliver() {
        for (int i = 0;; ++i) {
            Report r;
            std::vector<std::shared_ptr<DeviceHandle>> live;
            VirtualController::PrintEndListener endListener;
            {
                std::lock_guard lock(m);
                if (i >= reportsPerMs || outbox.empty() || !present || shut) {
                    return;
                }
                r = outbox.front();
                outbox.pop_front();
                for (auto it = handles.begin(); it != handles.end();) {
                    auto h = it->lock();
                    if (h && h->isOpen()) {
                        live.push_back(std::move(h));
                        ++it;
                    } else {
                        it = handles.erase(it);
                    }
                }
                // Independent of the handles: the end listener is told even when no host has the
                // device open. Status 0 does not count as an end.
                if (r[QOR_REPORT_CODE_OFFSET] == QOR_CODE_PRINT_CTRL && r[QOR_PCTRL_STATUS] != 0) {
                    endListener = printEnd;
                }
            }
            for (auto& h : live) {
                h->deliver(r);
            }
            if (endListener) {
                endListener(r[QOR_PCTRL_STATUS]);
            }
        }
    }
};

} // namespace detail

// ---- DeviceHandle -----------------------------------------------------------------------------------

DeviceHandle::~DeviceHandle() = default;

int DeviceHandle::write(const uint8_t* data, size_t length) {
    return FCore->write(*this, data, length);
}

int DeviceHandle::read(uint8_t* buffer, size_t length, int timeoutMs) {
    std::unique_lock lock(FQueueMutex);
    // Under the virtual clock waiting would hang, as time passes only when the caller itself
    // advances it.
    if (FCore->realTime && timeoutMs != 0 && FQueue.empty() && FOpen) {
        auto ready = [this] { return !FQueue.empty() || !FOpen; };
        if (timeoutMs < 0) {
            FQueueCv.wait(lock, ready);
        } else {
            FQueueCv.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready);
        }
    }
    // Reports queued before the handle died can still be read; -1 appears once the queue is empty.
    if (FQueue.empty()) {
        return FOpen ? 0 : -1;
    }
    const Report r = FQueue.front();
    FQueue.pop_front();
    // A null buffer still consumes the report and returns 0, which looks the same as no report.
    const size_t n = buffer ? std::min(length, r.size()) : 0;
    if (n > 0) {
        std::memcpy(buffer, r.data(), n);
    }
    return int(n);
}

// Reports already queued stay there for read(); they are not replayed to the new callback.
void DeviceHandle::setInputCallback(InputCallback callback) {
    std::lock_guard lock(FCallbackMutex);
    FCallback = std::move(callback);
}

void DeviceHandle::close() {
    // Done before taking the callback mutex, so that a delivery which gets that mutex first finds
    // FOpen false and starts no new callback.
    markDead();
    std::lock_guard lock(FCallbackMutex); // waits for a callback running on another thread
    FCallback = nullptr;
}

void DeviceHandle::deliver(const Report& r) {
    if (!FOpen) {
        return;
    }
    {
        // Held during the call so that close() can wait for it; recursive, so the callback itself
        // may call close() or setInputCallback().
        std::lock_guard lock(FCallbackMutex);
        if (FCallback && FOpen) {
            InputCallback cb = FCallback; // the callback may replace itself
            cb(r.data(), r.size());
            return;
        }
    }
    std::lock_guard lock(FQueueMutex);
    FQueue.push_back(r);
    if (FQueue.size() > kQueueLimit) {
        FQueue.pop_front();
    }
    FQueueCv.notify_all();
}

// Runs with the core mutex held when the device goes down, so it must not take FCallbackMutex: a
// callback holding that one may be waiting for the core mutex in write(). Changing FOpen under the
// queue mutex keeps a reader from missing the wake-up between its check and its wait.
void DeviceHandle::markDead() {
    std::lock_guard lock(FQueueMutex);
    FOpen = false;
    FQueueCv.notify_all();
}

// ---- VirtualController ------------------------------------------------------------------------------

VirtualController::VirtualController(ControllerOptions options, Clock clock)
    : FClock(clock), FCore(std::make_shared<detail::Core>(options, clock == Clock::RealTime)) {}

VirtualController::~VirtualController() {
    // Joined before the core mutex is taken, because the clock thread needs that mutex to finish
    // its step.
    stop();
    std::lock_guard lock(FCore->m);
    FCore->goDown();
    FCore->shut = true;
    FCore->listeners.clear();
    FCore->printEnd = nullptr;
}

bool VirtualController::plugged() const {
    std::lock_guard lock(FCore->m);
    return FCore->present;
}

void VirtualController::plug() {
    std::vector<PresenceListener> ls;
    {
        std::lock_guard lock(FCore->m);
        if (FCore->shut || FCore->present) {
            return;
        }
        // Cancels a pending restart. Left set, it would bring the device back by itself after a
        // later unplug fault.
        FCore->arrivalAt = -1;
        FCore->model.powerOn(FCore->model.options().startInBootLoader);
        FCore->present = true;
        ls = FCore->listenerCopy();
    }
    detail::Core::notify(ls, true);
}

void VirtualController::unplug() {
    std::vector<PresenceListener> ls;
    {
        std::lock_guard lock(FCore->m);
        FCore->arrivalAt = -1; // a restart in progress never comes back
        if (!FCore->present) {
            return;
        }
        FCore->goDown();
        // After goDown(), so any report the abort sends is dropped as the device is already
        // absent.
        FCore->model.print().abort();
        ls = FCore->listenerCopy();
    }
    detail::Core::notify(ls, false);
}

int VirtualController::addPresenceListener(PresenceListener listener) {
    std::lock_guard lock(FCore->m);
    const int id = FCore->nextListenerId++;
    FCore->listeners[id] = std::move(listener);
    return id;
}

void VirtualController::removePresenceListener(int id) {
    std::lock_guard lock(FCore->m);
    FCore->listeners.erase(id);
}

void VirtualController::setPrintEndListener(PrintEndListener listener) {
    std::lock_guard lock(FCore->m);
    FCore->printEnd = std::move(listener);
}

std::shared_ptr<DeviceHandle> VirtualController::open() {
    std::lock_guard lock(FCore->m);
    if (FCore->shut || !FCore->present) {
        return nullptr;
    }
    // The constructor is private, which rules out make_shared.
    std::shared_ptr<DeviceHandle> h(new DeviceHandle(FCore));
    FCore->handles.push_back(h);
    return h;
}

void VirtualController::advance(int ms) {
    if (FClock != Clock::Virtual) {
        return;
    }
    for (int i = 0; i < ms; ++i) {
        FCore->step();
    }
}

int64_t VirtualController::nowMs() const {
    std::lock_guard lock(FCore->m);
    return FCore->now;
}

void VirtualController::setReportsPerMs(int n) {
    std::lock_guard lock(FCore->m);
    // At least 1, since with 0 deliver() would return before sending anything.
    FCore->reportsPerMs = std::max(1, n);
}

int VirtualController::reportsPerMs() const {
    std::lock_guard lock(FCore->m);
    return FCore->reportsPerMs;
}

void VirtualController::start() {
    // The exchange makes a second start() do nothing while the thread runs.
    if (FClock != Clock::RealTime || FRunning.exchange(true)) {
        return;
    }
    FThread = std::thread([this] { loop(); });
}

void VirtualController::stop() {
    if (!FRunning.exchange(false)) {
        return;
    }
    if (FThread.joinable()) {
        FThread.join();
    }
}

void VirtualController::loop() {
    using clock = std::chrono::steady_clock;
    auto next = clock::now();
    while (FRunning) {
        // Deadlines advance from the previous deadline, not from the wake-up, so small delays do
        // not add up. When 30 ms late, the following steps run without sleeping until caught up;
        // when 150 ms late, the schedule restarts from now and emulator time stays behind.
        next += std::chrono::milliseconds(1);
        std::this_thread::sleep_until(next);
        const auto late = clock::now() - next;
        if (late > std::chrono::milliseconds(100)) {
            next = clock::now(); // after a long stall, do not race to catch up
        }
        FCore->step();
    }
}

void VirtualController::withModel(const std::function<void(ControllerModel&)>& f) {
    std::lock_guard lock(FCore->m);
    f(FCore->model);
}

VirtualCameraOptions VirtualController::cameraOptions() const {
    std::lock_guard lock(FCameraMutex);
    return FCameraOptions;
}

bool VirtualController::setCameraOptions(const VirtualCameraOptions& options, std::string* error) {
    const std::string why = VirtualCamera::check(options);
    if (!why.empty()) {
        if (error) {
            *error = why;
        }
        return false;
    }
    // A caller of camera() is thus not held up by the preparation, and frames being rendered keep
    // the old camera alive through their own pointer.
    auto camera = std::make_shared<const VirtualCamera>(options); // prepared outside the lock
    std::lock_guard lock(FCameraMutex);
    FCameraOptions = options;
    FCamera = std::move(camera);
    return true;
}

std::shared_ptr<const VirtualCamera> VirtualController::camera() const {
    std::lock_guard lock(FCameraMutex);
    if (!FCamera) {
        // Built under the lock, so simultaneous first callers share one camera.
        FCamera = std::make_shared<const VirtualCamera>(FCameraOptions);
    }
    return FCamera;
}

CameraFrame VirtualController::cameraFrame(int width, int height, QImage recycled) {
    const std::shared_ptr<const VirtualCamera> cam = camera();
    CameraFrame f;
    {
        std::lock_guard lock(FCore->m);
        const ControllerModel& m = FCore->model;
        f.carriageX = m.x().position;
        f.carriageY = m.y().position;
        if (FCore->present) {
            f.light1 = m.effectiveLight(0);
            f.light2 = m.effectiveLight(1);
        }
        // At now = 1000 the number is 30 and timeMs 990. Calls within the same 33 ms share a
        // number and therefore the same noise.
        f.number = FCore->now / kVirtualCameraFrameMs;
    }
    f.timeMs = f.number * kVirtualCameraFrameMs;
    // The caller has to move its image in: a copy it keeps shares the pixels, isDetached() is then
    // false, and a new image is allocated.
    if (recycled.width() == width && recycled.height() == height &&
        recycled.format() == QImage::Format_RGB888 && recycled.isDetached()) {
        cam->render(recycled.bits(), recycled.bytesPerLine(), width, height, double(f.carriageX),
                    double(f.carriageY), f.light1, f.light2, f.number);
        f.image = std::move(recycled);
    } else {
        f.image = cam->render(width, height, double(f.carriageX), double(f.carriageY), f.light1, f.light2,
                              f.number);
    }
    return f;
}

} // namespace qoremu
