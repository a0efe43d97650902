#pragma once
// A client of the HID layer that lives on one Qt thread: the layer reports presence changes and device
// input on its own threads, the client hands both to its owner's thread, and input still queued from a
// device it has since let go of is dropped there. Shared by the main program's HID session and the
// tracker monitor; header-only, so each compiles its own copy and nothing of it crosses a library
// boundary.
//
// The owner keeps the client as a member and so outlives it; events queued for the owner die with it.
#include <qor_hid/qor_hid.h>

#include <QByteArray>
#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QThread>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

namespace qorhid {

class THidGuiClient {
public:
    // Called on the owner's thread.
    using TPresence =
        std::function<void(const QString& path, uint16_t vendor, uint16_t product, bool arrived)>;
    using TInput = std::function<void(const uint8_t* data, size_t length)>;

    THidGuiClient(QObject* owner, TPresence onPresence, TInput onInput)
        : FOwner(owner), FOnPresence(std::move(onPresence)), FOnInput(std::move(onInput)) {}
    ~THidGuiClient() {
        StopListening();
        Drop();
    }
    THidGuiClient(const THidGuiClient&) = delete;
    THidGuiClient& operator=(const THidGuiClient&) = delete;

    // Starts following arrivals and removals; devices already present arrive now.
    void Listen() {
        if (FListener <= 0)
            FListener = qor_hid_add_presence_listener(&THidGuiClient::presenceThunk, this);
    }
    void StopListening() {
        if (FListener > 0)
            qor_hid_remove_presence_listener(FListener);
        FListener = 0;
    }

    // Makes an opened device the current one (the previous one is closed); its input reaches onInput.
    void Take(qor_hid_device* device, const QString& path) {
        Drop();
        FCurrent = device;
        FCurrentPath = path;
        FInputContext = std::make_unique<TInputContext>(TInputContext{this, FGeneration});
        qor_hid_set_input_callback(device, &THidGuiClient::inputThunk, FInputContext.get());
    }
    // Closes the current device; its input still queued is dropped.
    void Drop() {
        if (FCurrent)
            qor_hid_close(FCurrent); // waits for a running input callback
        FInputContext.reset();
        FCurrent = nullptr;
        FCurrentPath.clear();
        ++FGeneration;
    }

    qor_hid_device* Current() const { return FCurrent; }
    const QString& CurrentPath() const { return FCurrentPath; }
    // Changes whenever the current device is dropped, so that delayed work can tell it is stale.
    quint64 Generation() const { return FGeneration; }

private:
    struct TInputContext {
        THidGuiClient* Client;
        quint64 Generation;
    };

    static void presenceThunk(void* user, const qor_hid_device_info* info, int arrived) {
        auto* self = static_cast<THidGuiClient*>(user);
        const QString path = QString::fromUtf8(info->path);
        const uint16_t vendor = info->vendor_id, product = info->product_id;
        auto handle = [self, path, vendor, product, arrived] {
            self->FOnPresence(path, vendor, product, arrived != 0);
        };
        if (QThread::currentThread() == self->FOwner->thread())
            handle();
        else
            QMetaObject::invokeMethod(self->FOwner, handle, Qt::QueuedConnection);
    }

    static void inputThunk(void* user, const uint8_t* data, size_t length) {
        const auto* ctx = static_cast<const TInputContext*>(user);
        THidGuiClient* self = ctx->Client;
        if (QThread::currentThread() == self->FOwner->thread()) {
            if (ctx->Generation == self->FGeneration)
                self->FOnInput(data, length);
            return;
        }
        const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(length));
        const quint64 generation = ctx->Generation;
        QMetaObject::invokeMethod(
            self->FOwner,
            [self, bytes, generation] {
                if (generation == self->FGeneration)
                    self->FOnInput(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()));
            },
            Qt::QueuedConnection);
    }

    QObject* FOwner;
    TPresence FOnPresence;
    TInput FOnInput;
    int FListener = 0;
    qor_hid_device* FCurrent = nullptr;
    QString FCurrentPath;
    std::unique_ptr<TInputContext> FInputContext;
    quint64 FGeneration = 0;
};

} // namespace qorhid
