#pragma once
// Shows the image library's "Debug Message" notices to the operator.
//
// The library reports its errors on the calling thread and waits until the notice is dismissed. This
// object, created on the GUI thread, registers itself as the library's notice handler and shows each
// notice as a modal box on the GUI thread: directly when the notice comes from there, otherwise through a
// blocking queued call, so a worker thread waits until the box is closed. One instance per program; its
// destruction restores the library's default (a line on standard error).
#include <QObject>
#include <QString>

#include <functional>

class TWarpkitNotice : public QObject {
    Q_OBJECT
public:
    // Shows one notice and returns when it is dismissed. Always runs on the GUI thread.
    using TPresenter = std::function<void(const QString& caption, const QString& text)>;

    explicit TWarpkitNotice(QObject* parent = nullptr);
    ~TWarpkitNotice() override;
    TWarpkitNotice(const TWarpkitNotice&) = delete;
    TWarpkitNotice& operator=(const TWarpkitNotice&) = delete;

    // Replaces the modal box (tests present notices without a human). Call on the GUI thread.
    void SetPresenter(TPresenter presenter);

    // Presents a notice on this object's thread; a caller on another thread waits until it is dismissed.
    void Notify(const QString& text);

    // The default presenter: a modal information box without owner window.
    static void ShowModalBox(const QString& caption, const QString& text);

    static const QString Caption; // "Debug Message"

private:
    static void OnLibraryNotice(const char* utf8Text, void* user);
    void Present(const QString& text);

    TPresenter FPresenter;
};
