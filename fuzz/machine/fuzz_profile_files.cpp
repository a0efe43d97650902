// Feeds arbitrary bytes to the readers of the profile files: the profile list of the pin, vision and
// training files, and the pin profile body with its table.
#include "machine/PinTable.h"
#include "shell/IniFile.h"
#include "shell/ProfileList.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qor::TIniFile ini;
    ini.Parse(QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    for (const qor::TProfileFileLayout layout :
         {qor::TProfileFileLayout::Pins(), qor::TProfileFileLayout::Vision(),
          qor::TProfileFileLayout::Training()}) {
        qor::TProfileList list(layout);
        list.Load(ini);
        for (const QString& name : list.Names()) {
            const qor::TPinSettings s = qor::ReadPinProfile(ini, name);
            const qor::TPinArray t = qor::LoadPinsSimple(s);
            for (int i = 0; i < QOR_PIN_COUNT; ++i)
                if (t[size_t(i)].used && t[size_t(i)].port > 3)
                    __builtin_trap(); // a used entry always names a real port
            qor::PinDuplicateOf(t, 0);
        }
        list.AutoMatch(list.CurrentName());
        list.Add(QStringLiteral("x"));
        list.Remove(0);
        qor::TIniFile out;
        list.Save(out);
        list.SaveAutoProfile(out);
    }
    return 0;
}
