/*
 * Paints a start-up window and keeps its status text and the pointer to the current window in
 * function-local statics. SetStatus stores the text first, so it works with no window, and a
 * splash made later paints it.
 */
#include "shell/NativeSplash.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

namespace qor {

namespace {
QString& statusText() {
    static QString s;
    return s;
}
TNativeSplash*& current() {
    static TNativeSplash* w = nullptr;
    return w;
}
} // namespace

TNativeSplash::TNativeSplash(const QString& pictureDir)
    : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool) {
    setObjectName(QStringLiteral("QORNativeSplash"));
    setFixedSize(Width, Height);
    setCursor(Qt::WaitCursor);
    // Qt no longer clears the background, so paintEvent has to fill the whole rectangle itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    const char* names[] = {"win.png", "lin.png", "qor.png"};
    for (size_t i = 0; i < FPictures.size(); ++i)
        FPictures[i].load(pictureDir + QLatin1String(names[i])); // missing or unreadable: stays null
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect g = screen->geometry();
        // The screen's origin is added because it need not be zero. On a 1920 × 1080 screen at 0,0
        // the window lands at 690,400.
        move(g.x() + (g.width() - Width) / 2, g.y() + (g.height() - Height) / 2);
    }
    current() = this;
}

TNativeSplash::~TNativeSplash() {
    // A newer splash may have taken the pointer over, and it must keep it.
    if (current() == this)
        current() = nullptr;
}

TNativeSplash* TNativeSplash::Current() {
    return current();
}
QString TNativeSplash::Status() {
    return statusText();
}

void TNativeSplash::SetStatus(const QString& text) {
    statusText() = text;
    // repaint draws at once, where update would wait for an event loop that may not be running
    // during start-up.
    if (TNativeSplash* w = current(); w && w->isVisible())
        w->repaint();
}

void TNativeSplash::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const int xs[] = {10, 68, 126};
    for (size_t i = 0; i < FPictures.size(); ++i)
        if (!FPictures[i].isNull())
            p.drawImage(QRect(xs[i], 10, 50, 50), FPictures[i]);
    QFont big(QStringLiteral("Arial"));
    big.setBold(true);
    big.setPixelSize(160);
    p.setFont(big);
    p.setPen(QColor(0, 0, 255));
    const QFontMetrics bm(big);
    const QString word = QStringLiteral("QOR");
    const int tw = bm.horizontalAdvance(word);
    const int th = bm.height();
    p.drawText(QRect((Width - tw) / 2 + 10, (Height - th) / 2, tw, th), Qt::AlignLeft | Qt::AlignTop, word);
    QFont small(QStringLiteral("Arial"));
    small.setPixelSize(14);
    p.setFont(small);
    p.setPen(Qt::white);
    const QFontMetrics sm(small);
    // The line's bottom stays at 270, ten pixels above the window's edge, whatever the font
    // height.
    p.drawText(QRect(10, 270 - sm.height(), Width - 20, sm.height()), Qt::AlignLeft | Qt::AlignTop,
               statusText());
}

} // namespace qor
