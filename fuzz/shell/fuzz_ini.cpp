// Feeds arbitrary bytes to the readers of the program folder's text files: settings, dictionary (also
// its texts as formats), skin.
#include "shell/IniFile.h"
#include "shell/LangDictionary.h"
#include "shell/LangFormat.h"
#include "shell/MainSettings.h"
#include "shell/Skin.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    qor::TIniFile ini;
    ini.Parse(bytes);
    qor::TMainSettings s;
    s.Load(ini);
    s.Save(ini);
    ini.Parse(ini.Serialize());
    qor::TLangDictionary d;
    d.LoadFromData(bytes);
    d.Text(QStringLiteral("Print_completed_successfully"));
    qor::SplitItemList(QString::fromUtf8(bytes));
    const QString text = QString::fromUtf8(bytes);
    qor::FormatChecked(text, {7});
    qor::FormatChecked(text, {-1, 2.5, "text"});
    qor::FormatChecked(text, {});
    qor::TSkinManager::ParseColors(QString::fromUtf8(bytes));
    return 0;
}
