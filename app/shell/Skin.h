#pragma once
// Skins: Qt style sheets kept as "skin/*.sk" files. A skin's first comment may carry the colours
// other parts of the window follow:  /* qor-skin: buttonface=#f0f0f0; text=#000000; link=#0066cc */
// Built-in skins are resources; files of the same name under the program folder take precedence.
#include "shell/AboutMarkup.h"

#include <QString>
#include <QStringList>

namespace qor {

struct TSkin {
    QString FileName; // as given
    QString StyleSheet;
    TSkinColors Colors;
};

class TSkinManager {
public:
    // Reads a skin file: the program folder's copy, else the built-in one. False when neither exists
    // or it cannot be read.
    static bool Load(const QString& programDir, const QString& relName, TSkin& out, QString* error = nullptr);
    // The configured skin, else "default.sk", else the built-in light skin; never fails.
    static TSkin LoadForStart(const QString& programDir, const QString& configured);
    // Skin files offered by the chooser: "skin/*.sk" of the program folder and the built-in ones.
    static QStringList Available(const QString& programDir);
    static TSkinColors ParseColors(const QString& styleSheet);
};

} // namespace qor
