/*
 * Presents emulated controllers to qor_hid as HID devices through a table of plain C functions.
 * Entries pair a controller with a path and IDs; enumeration and opening look them up under
 * FMutex, then call the controller with the mutex released. Plug events travel from a controller's
 * listener through presence() to the one function that qor_hid registered with watch. Open handles
 * are heap objects passed to qor_hid as void* until its close call deletes them.
 */
#include "emulator/EmulatorBackend.h"

namespace qorhid {

TEmulatorBackend::TEmulatorBackend() = default;

TEmulatorBackend::~TEmulatorBackend() {
    Uninstall();
    for (auto& e : FEntries)
        e->Controller->removePresenceListener(e->ListenerId);
}

std::string TEmulatorBackend::Add(qoremu::VirtualController& controller, uint16_t vendor, uint16_t product) {
    auto e = std::make_unique<TEntry>();
    e->Controller = &controller;
    e->Vendor = vendor;
    e->Product = product;
    TEntry* raw = e.get();
    {
        // The scope ends before the controller is called: presence() takes the same non-recursive
        // mutex, so a listener called during registration would otherwise block. The raw pointer
        // stays valid because entries are not removed before destruction.
        std::lock_guard lock(FMutex);
        e->Path = "emulator:" + std::to_string(FEntries.size());
        FEntries.push_back(std::move(e));
    }
    raw->ListenerId = controller.addPresenceListener([this, raw](bool arrived) { presence(*raw, arrived); });
    return raw->Path;
}

void TEmulatorBackend::presence(const TEntry& e, bool arrived) {
    qor_hid_presence_cb notify;
    void* user;
    {
        // Copies the pair and calls it unlocked. qor_hid calls watch with its listener lock held,
        // and watch takes FMutex; notifying with FMutex held would take the two locks in the
        // opposite order and could deadlock.
        std::lock_guard lock(FMutex);
        notify = FNotify;
        user = FNotifyUser;
    }
    if (notify) {
        const qor_hid_device_info info{e.Path.c_str(), e.Vendor, e.Product};
        notify(user, &info, arrived ? 1 : 0);
    }
}

bool TEmulatorBackend::Install() {
    if (qor_hid_use_virtual_backend(&table(), this) != 0)
        return false;
    FInstalled = true;
    return true;
}

void TEmulatorBackend::Uninstall() {
    // A refused switch leaves FInstalled set, so a later call tries again.
    if (FInstalled && qor_hid_use_virtual_backend(nullptr, nullptr) == 0)
        FInstalled = false;
}

const qor_hid_virtual_backend& TEmulatorBackend::table() {
    // Static because qor_hid keeps the pointer. The lambdas capture nothing, so they convert to C
    // function pointers and get the object from ctx.
    static const qor_hid_virtual_backend t = {
        // enumerate
        [](void* ctx, qor_hid_enum_cb cb, void* user) {
            auto* self = static_cast<TEmulatorBackend*>(ctx);
            std::vector<TEntry*> present;
            {
                std::lock_guard lock(self->FMutex);
                for (auto& e : self->FEntries)
                    present.push_back(e.get());
            }
            for (TEntry* e : present)
                if (e->Controller->plugged()) {
                    const qor_hid_device_info info{e->Path.c_str(), e->Vendor, e->Product};
                    cb(user, &info);
                }
        },
        // watch
        [](void* ctx, qor_hid_presence_cb notify, void* user) {
            auto* self = static_cast<TEmulatorBackend*>(ctx);
            std::lock_guard lock(self->FMutex);
            self->FNotify = notify;
            self->FNotifyUser = user;
        },
        // open
        [](void* ctx, const char* path) -> void* {
            auto* self = static_cast<TEmulatorBackend*>(ctx);
            qoremu::VirtualController* c = nullptr;
            {
                std::lock_guard lock(self->FMutex);
                for (auto& e : self->FEntries)
                    if (e->Path == path)
                        c = e->Controller;
            }
            if (!c)
                return nullptr;
            auto h = c->open();
            // A null handle from the controller becomes nullptr, which makes qor_hid_open() fail
            // too.
            return h ? new THandle{std::move(h)} : nullptr;
        },
        // write
        [](void*, void* handle, const uint8_t* data, size_t length) {
            return static_cast<THandle*>(handle)->Handle->write(data, length);
        },
        // output_report_length
        [](void*, void*) { return qoremu::DeviceHandle::kOutputReportLength; },
        // set_input
        [](void*, void* handle, qor_hid_input_cb cb, void* user) {
            auto& h = static_cast<THandle*>(handle)->Handle;
            if (cb)
                h->setInputCallback(
                    [cb, user](const uint8_t* data, size_t length) { cb(user, data, length); });
            else
                h->setInputCallback({});
        },
        // close
        [](void*, void* handle) {
            auto* h = static_cast<THandle*>(handle);
            h->Handle->close();
            delete h;
        },
    };
    return t;
}

} // namespace qorhid
