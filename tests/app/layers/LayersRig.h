#pragma once
// The import page's controller as the layers and workflow tests drive it: its two views (layers and
// calibration), the message windows, a program folder of its own, the dictionary loaded and no gerbv.
#include "layers/TImportPage.h"
#include "layers/TLayersController.h"
#include "shell/DialogMessenger.h"
#include "shell/Dialogs.h"
#include "shell/LangDictionary.h"
#include "ui/LayeredImageView.h"
#include "ui_TImportPage.h"

#include "TestPaths.h"

#include <QAbstractButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace qortest {

inline QString Text(const char* id) {
    return qor::LangText(QString::fromLatin1(id));
}

inline QString Fixture(const char* rel) {
    return QString::fromStdString(fixture(rel));
}

struct TLayersRig {
    // Call from SetUp through ASSERT_NO_FATAL_FAILURE. `mergeButton` is the calibration page's merge
    // button when the test has one; `form7` the Excellon options window when the test needs it.
    void StartLayers(QAbstractButton* mergeButton = nullptr, qor::TForm7* form7 = nullptr) {
        ASSERT_TRUE(qor::TLangDictionary::Instance().LoadFromFile(QStringLiteral(":/sysdata.bin")));
        ASSERT_TRUE(dir.isValid());
        form3 = new qor::TForm3(&main);
        form4 = new qor::TForm4(&main);
        messenger = std::make_unique<qor::TDialogMessenger>(form3, form4, nullptr);
        ctl = std::make_unique<qor::TLayersController>(&page, &layers, &calibration, mergeButton,
                                                       messenger.get(), form7);
        ctl->ProgramDirectory = dir.path();
        ctl->ScratchDirectory = dir.filePath(QStringLiteral("temp"));
        ctl->GerbvPath = [] { return QString(); };
    }
    // Waits for the running conversion; false when it did not end in time.
    bool WaitConversion(bool* ok, int ms = 240000) {
        QSignalSpy spy(ctl.get(), &qor::TLayersController::ConversionFinished);
        if (!spy.wait(ms))
            return false;
        *ok = spy.at(0).at(0).toBool();
        return true;
    }

    QTemporaryDir dir;
    QWidget main;
    qor::TImportPage page;
    TLayeredImageView layers, calibration;
    qor::TForm3* form3 = nullptr;
    qor::TForm4* form4 = nullptr;
    std::unique_ptr<qor::TDialogMessenger> messenger;
    std::unique_ptr<qor::TLayersController> ctl;
};

} // namespace qortest
