#pragma once
// The splash window shown while the main window is being built: a frameless, top-most 540 × 280
// window with three small pictures, the word "QOR" and a status line. The status text survives the
// window, so later start-up steps may set it either way.
#include <QImage>
#include <QString>
#include <QWidget>
#include <array>

namespace qor {

class TNativeSplash : public QWidget {
    Q_OBJECT
public:
    static constexpr int Width = 540;
    static constexpr int Height = 280;

    // pictureDir: where "win.png", "lin.png", "qor.png" are looked for (a missing one is skipped).
    explicit TNativeSplash(const QString& pictureDir);
    ~TNativeSplash() override;

    // Sets the status text; repaints at once while a splash window exists.
    static void SetStatus(const QString& text);
    static QString Status();
    static TNativeSplash* Current();

protected:
    void paintEvent(QPaintEvent*) override;

private:
    std::array<QImage, 3> FPictures;
};

} // namespace qor
