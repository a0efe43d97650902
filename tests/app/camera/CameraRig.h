#pragma once
// The camera panel and its sight group with a controller over a generated capture device, a settings
// folder of its own and the dictionary loaded, as the main window wires them.
#include "camera/CaptureDevices.h"
#include "camera/GeneratedCapture.h"
#include "camera/TCameraController.h"
#include "camera/TCameraPanel.h"
#include "camera/TSightGroup.h"
#include "shell/LangDictionary.h"
#include "shell/MainSettings.h"
#include "shell/ProgramDir.h"
#include "ui/LayeredImageView.h"
#include "ui_TCameraPanel.h"
#include "ui_TSightGroup.h"

#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>

namespace qortest {

// A frame whose top-left quarter is red and the rest blue, so orientation shows in its corners.
inline bool QuarterFrame(int w, int h, QImage& frame) {
    frame.fill(QColor(0, 0, 255));
    QPainter p(&frame);
    p.fillRect(0, 0, w / 2, h / 2, QColor(255, 0, 0));
    return true;
}

// A sight picture: a red cross of two-pixel lines through the centre on white.
inline QImage CrossPicture(int w, int h) {
    QImage picture(w, h, QImage::Format_RGB32);
    picture.fill(Qt::white);
    QPainter p(&picture);
    p.fillRect(w / 2 - 1, 0, 2, h, Qt::red);
    p.fillRect(0, h / 2 - 1, w, 2, Qt::red);
    return picture;
}

inline QList<qor::TCaptureFormat> Formats(std::initializer_list<QSize> sizes) {
    QList<qor::TCaptureFormat> out;
    for (QSize s : sizes)
        out << qor::TCaptureFormat{s.width(), s.height(), 30.0, QStringLiteral("RGB24")};
    return out;
}

struct TCameraRig {
    explicit TCameraRig(QList<qor::TCaptureFormat> formats = Formats({{640, 480}, {1280, 720}}),
                        qor::TGeneratedCapture::TRender render = QuarterFrame) {
        EXPECT_TRUE(dir.isValid());
        qputenv("QOR_HOME", dir.path().toUtf8());
        qor::ResetProgramDir();
        EXPECT_TRUE(qor::TLangDictionary::Instance().LoadFromFile(QStringLiteral(":/sysdata.bin")));
        panel.resize(640, 520);
        device = new qor::TGeneratedCapture(QStringLiteral("Emulated camera"), std::move(formats),
                                            std::move(render), &devices);
        device->SetAutoFrames(false);
        devices.Add(device);
        camUpdate.setObjectName(QStringLiteral("TimerCamUpdate"));
        ctl = std::make_unique<qor::TCameraController>(&panel, &sight, &devices, &camUpdate, &settings,
                                                       SightIni(), nullptr);
        ctl->LoadSightSettings();
    }
    ~TCameraRig() {
        ctl.reset();
        qunsetenv("QOR_HOME");
        qor::ResetProgramDir();
    }
    QString SightIni() const { return dir.filePath(QStringLiteral("settings_sight.ini")); }
    Ui::TCameraPanel* P() const { return panel.Form(); }
    Ui::TSightGroup* S() const { return sight.Form(); }
    TLayeredImageView* View() const { return ctl->View(); }
    void Start(int camera = 0, int resolution = 0) {
        ctl->SettingsLoaded(camera, resolution);
        P()->CBVideoStartStop->setChecked(true);
    }
    // One frame through the device and the view.
    void Frame() { device->Tick(); }

    QTemporaryDir dir;
    qor::TCameraPanel panel;
    qor::TSightGroup sight;
    qor::TCaptureDevices devices;
    qor::TGeneratedCapture* device = nullptr;
    QTimer camUpdate;
    qor::TMainSettings settings;
    std::unique_ptr<qor::TCameraController> ctl;
};

} // namespace qortest
