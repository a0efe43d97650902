// The layer above the backends: backend choice, presence listeners, device records and readers.
#include "SystemBackend.h"
#include "qor_hid/qor_hid.h"

#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// One record serves both backends: Virtual decides whether VHandle or Dev and the reader fields
// are in use.
struct qor_hid_device {
    bool Virtual = false;
    // Virtual backend
    void* VHandle = nullptr;
    // System backend
    hid_device* Dev = nullptr;
    size_t OutLen = 65;
    std::thread Reader;
    std::atomic<bool> Stop{false};
    std::atomic<bool> SelfDelete{false};
    // Held by the reader while Cb runs; recursive so that the callback may replace itself or close
    // its own device.
    std::recursive_mutex CbMutex;
    qor_hid_input_cb Cb = nullptr;
    void* User = nullptr;
    // Separate from CbMutex, so a write does not wait for a running input callback.
    std::mutex WriteMutex;
};

namespace {

struct TListener {
    qor_hid_presence_cb Cb;
    void* User;
};

// Code that needs both mutexes takes ListenersM first, then M; the reverse order could deadlock.
struct TState {
    std::mutex M; // backend choice and open count
    const qor_hid_virtual_backend* VB = nullptr;
    void* VCtx = nullptr;
    int OpenCount = 0;
    bool HidApiReady = false;

    // Recursive, so a listener can add or remove listeners from inside its call.
    std::recursive_mutex ListenersM; // held while listeners are called
    std::map<int, TListener> Listeners;
    int NextId = 1;
    std::unique_ptr<qorhid::TUdevMonitor> Monitor;
};

TState& state() {
    static TState s;
    return s;
}

// Holding ListenersM for the whole round is what makes removal on another thread wait for a
// running listener.
void notifyAll(const qor_hid_device_info* info, bool arrived) {
    TState& s = state();
    std::lock_guard lock(s.ListenersM);
    // Copy: a listener may remove itself (or others) from inside its call.
    const auto listeners = s.Listeners;
    // The lookup skips listeners removed earlier in this round: if 1 removes 2, the copy still
    // holds 2 but the map does not, so 2 is not called.
    for (const auto& [id, l] : listeners)
        if (s.Listeners.count(id))
            l.Cb(l.User, info, arrived ? 1 : 0);
}

void virtualNotify(void*, const qor_hid_device_info* info, int arrived) {
    notifyAll(info, arrived != 0);
}

void readerLoop(qor_hid_device* d) {
    uint8_t buf[65];
    while (!d->Stop.load()) {
        // The 100 ms limit bounds how long an idle reader takes to notice Stop, and so how long
        // stopReader() waits for it.
        const int n = hid_read_timeout(d->Dev, buf, sizeof buf, 100);
        if (n < 0)
            break; // device gone: its removal comes from the monitor
        if (n == 0 || d->Stop.load())
            continue;
        std::lock_guard lock(d->CbMutex);
        // Checked again under the lock, because the callback may have been cleared or the device
        // closed while the reader waited for it.
        if (d->Cb && !d->Stop.load())
            d->Cb(d->User, buf, static_cast<size_t>(n));
    }
    if (d->SelfDelete.load()) { // closed from its own callback: the reader frees the record
        // A thread cannot join itself, and destroying a joinable std::thread terminates the
        // process, so it is detached before the record goes. The loop's lock on CbMutex has been
        // released by now.
        d->Reader.detach();
        hid_close(d->Dev);
        delete d;
    }
}

// Must not run on the reader thread, nor with CbMutex held: the reader may be waiting for that
// mutex and the join would never end.
void stopReader(qor_hid_device* d) {
    d->Stop = true;
    if (d->Reader.joinable())
        d->Reader.join();
    d->Stop = false;
}

} // namespace

extern "C" {

int qor_hid_use_virtual_backend(const qor_hid_virtual_backend* backend, void* ctx) {
    TState& s = state();
    std::lock_guard lockL(s.ListenersM);
    std::lock_guard lock(s.M);
    // Open virtual handles belong to the current backend and listeners are wired to its watch
    // function, so neither may exist during a switch.
    if (s.OpenCount > 0 || !s.Listeners.empty())
        return -1;
    s.VB = backend;
    s.VCtx = backend ? ctx : nullptr;
    return 0;
}

int qor_hid_is_virtual(void) {
    TState& s = state();
    std::lock_guard lock(s.M);
    return s.VB ? 1 : 0;
}

int qor_hid_enumerate(uint16_t vendor_id, uint16_t product_id, qor_hid_enum_cb cb, void* user) {
    TState& s = state();
    const qor_hid_virtual_backend* vb;
    void* ctx;
    {
        std::lock_guard lock(s.M);
        vb = s.VB;
        ctx = s.VCtx;
    }
    // Matches are gathered first and announced afterwards, so cb runs with no lock taken here and
    // may call back into the layer. The strings own the paths that each info points to.
    std::vector<std::pair<std::string, std::pair<uint16_t, uint16_t>>> found;
    auto collect = [&](const qor_hid_device_info& i) {
        if ((!vendor_id || i.vendor_id == vendor_id) && (!product_id || i.product_id == product_id))
            found.push_back({i.path ? i.path : "", {i.vendor_id, i.product_id}});
    };
    if (vb) {
        // A C callback cannot capture, so the address of collect travels as the user pointer and
        // the small lambda calls it.
        vb->enumerate(
            ctx, [](void* u, const qor_hid_device_info* i) { (*static_cast<decltype(collect)*>(u))(*i); },
            &collect);
    } else {
        qorhid::SystemEnumerate(collect);
    }
    if (cb)
        for (const auto& f : found) {
            const qor_hid_device_info info{f.first.c_str(), f.second.first, f.second.second};
            cb(user, &info);
        }
    return static_cast<int>(found.size());
}

int qor_hid_add_presence_listener(qor_hid_presence_cb cb, void* user) {
    if (!cb)
        return -1;
    TState& s = state();
    int id;
    {
        std::lock_guard lockL(s.ListenersM);
        std::lock_guard lock(s.M);
        // Only the first listener starts the watch; later ones share it.
        if (s.Listeners.empty()) {
            if (s.VB)
                s.VB->watch(s.VCtx, virtualNotify, nullptr);
            else
                s.Monitor = std::make_unique<qorhid::TUdevMonitor>(
                    [](const qor_hid_device_info& i, bool arrived) { notifyAll(&i, arrived); });
        }
        id = s.NextId++;
        s.Listeners[id] = {cb, user};
    }
    // Devices present now, to this listener only, on the calling thread.
    struct TCtx {
        qor_hid_presence_cb Cb;
        void* User;
    } ctx{cb, user};
    // Runs after registration, so a device that arrives in between is not missed. It may instead
    // be announced twice, by the watch and by this pass, so a listener must accept a repeated
    // arrival.
    qor_hid_enumerate(
        0, 0,
        [](void* u, const qor_hid_device_info* i) {
            static_cast<TCtx*>(u)->Cb(static_cast<TCtx*>(u)->User, i, 1);
        },
        &ctx);
    return id;
}

void qor_hid_remove_presence_listener(int id) {
    TState& s = state();
    std::unique_ptr<qorhid::TUdevMonitor> monitor;
    {
        std::lock_guard lockL(s.ListenersM);
        std::lock_guard lock(s.M);
        // An unknown id changes nothing, and the watch goes on while other listeners remain.
        if (!s.Listeners.erase(id) || !s.Listeners.empty())
            return;
        if (s.VB)
            s.VB->watch(s.VCtx, nullptr, nullptr);
        // Moved out rather than destroyed here: the monitor's callback needs ListenersM in
        // notifyAll(), so joining its thread under that lock could deadlock.
        monitor = std::move(s.Monitor);
    }
    monitor.reset(); // joins the monitor thread outside the locks
}

qor_hid_device* qor_hid_open(const char* path) {
    if (!path)
        return nullptr;
    TState& s = state();
    // Held to the end, so the backend cannot be switched between opening the device and counting
    // it.
    std::lock_guard lock(s.M);
    auto d = std::make_unique<qor_hid_device>();
    if (s.VB) {
        d->Virtual = true;
        d->VHandle = s.VB->open(s.VCtx, path);
        if (!d->VHandle)
            return nullptr;
        d->OutLen = s.VB->output_report_length(s.VCtx, d->VHandle);
    } else {
        if (!s.HidApiReady) {
            if (hid_init() != 0)
                return nullptr;
            s.HidApiReady = true;
        }
        d->Dev = hid_open_path(path);
        if (!d->Dev)
            return nullptr;
        d->OutLen = qorhid::SystemOutputReportLength(path);
    }
    // Counted only after success; the failure returns above leave the count alone and the
    // unique_ptr frees the record.
    ++s.OpenCount;
    return d.release();
}

size_t qor_hid_output_report_length(qor_hid_device* device) {
    return device ? device->OutLen : 0;
}

int qor_hid_write(qor_hid_device* device, const uint8_t* data, size_t length) {
    if (!device || !data || length == 0 || length > device->OutLen)
        return -1;
    // With OutLen 65, a 3-byte report is followed by 62 zeros. The backend gets all 65 bytes, and
    // its result, not the caller's length, is returned.
    std::vector<uint8_t> buf(device->OutLen, 0);
    std::memcpy(buf.data(), data, length);
    std::lock_guard lock(device->WriteMutex);
    if (device->Virtual) {
        // Read without M: the backend cannot change while this device counts as open.
        TState& s = state();
        return s.VB->write(s.VCtx, device->VHandle, buf.data(), buf.size());
    }
    return hid_write(device->Dev, buf.data(), buf.size());
}

int qor_hid_set_input_callback(qor_hid_device* device, qor_hid_input_cb cb, void* user) {
    if (!device)
        return -1;
    if (device->Virtual) {
        TState& s = state();
        s.VB->set_input(s.VCtx, device->VHandle, cb, user);
        return 0;
    }
    {
        // Waits for a callback running on the reader thread, so the old one is not called after
        // this returns.
        std::lock_guard lock(device->CbMutex);
        device->Cb = cb;
        device->User = user;
    }
    // The first callback starts the reader. With cb NULL an existing reader keeps running and
    // discards what it reads.
    if (cb && !device->Reader.joinable())
        device->Reader = std::thread(readerLoop, device);
    return 0;
}

void qor_hid_close(qor_hid_device* device) {
    if (!device)
        return;
    TState& s = state();
    {
        std::lock_guard lock(s.M);
        --s.OpenCount;
    }
    if (device->Virtual) {
        // Input is removed before the handle is closed, so no callback arrives for a freed device.
        s.VB->set_input(s.VCtx, device->VHandle, nullptr, nullptr);
        s.VB->close(s.VCtx, device->VHandle);
        delete device;
        return;
    }
    // Closing from the device's own callback cannot join the reader, so it only sets flags;
    // readerLoop() frees the record once the callback has returned.
    if (device->Reader.joinable() && device->Reader.get_id() == std::this_thread::get_id()) {
        device->Cb = nullptr; // we hold CbMutex: this is the reader's own callback
        device->SelfDelete = true;
        device->Stop = true;
        return;
    }
    {
        std::lock_guard lock(device->CbMutex); // waits for a running callback
        device->Cb = nullptr;
    }
    // The reader must have ended before hid_close(), since it reads from Dev.
    stopReader(device);
    hid_close(device->Dev);
    delete device;
}

} // extern "C"
