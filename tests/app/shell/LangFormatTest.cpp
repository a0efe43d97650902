// Dictionary texts as formats: a text whose conversions do not fit the values is never formatted;
// the built-in text takes its place and the log says so once.
#include "shell/LangFormat.h"
#include "shell/LangDictionary.h"
#include "shell/Log.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "QtPrinters.h"

using namespace qor;

namespace {
using K = TFormatArg::TKind;
constexpr K I = TFormatArg::fkInt;
constexpr K D = TFormatArg::fkDouble;
constexpr K S = TFormatArg::fkString;
} // namespace

TEST(LangFormat, ConversionsAreCheckedAgainstTheValues) {
    struct TCase {
        const char* Format;
        std::initializer_list<K> Kinds;
        bool Fits;
    };
    const TCase cases[] = {
        {"Влево %d", {I}, true},
        {"Avg X: %.0f мм/с", {D}, true},
        {"%s: %d of %u (%x, %X, %o, %c, %i)", {S, I, I, I, I, I, I, I}, true},
        {"%-8.3f|%+05d|% d|%#x|%lld|%ld|%hd|%hhd|%lf", {D, I, I, I, I, I, I, I, D}, true},
        {"100%% done", {}, true},
        {"no conversions", {}, true},
        {"%s", {I}, false},             // a text conversion for an integer
        {"%d", {D}, false},             // an integer conversion for a double
        {"%f", {I}, false},             // a double conversion for an integer
        {"%d and %d", {I}, false},      // one conversion too many
        {"%d", {I, I}, false},          // a value left over
        {"no value shown", {I}, false}, // a translation that dropped the value
        {"", {I}, false},               // a missing text
        {"%n", {I}, false},             // writes through a pointer
        {"%d%n", {I}, false},
        {"%p", {I}, false},
        {"%*d", {I, I}, false}, // width from the values
        {"%.*f", {I, D}, false},
        {"%1$d", {I}, false}, // positional
        {"%ls", {S}, false},  // wide text
        {"%Lf", {D}, false},  // long double
        {"%lc", {I}, false},
        {"%hld", {I}, false},
        {"%lll", {I}, false},
        {"%y", {I}, false}, // unknown conversion
        {"50%", {}, false}, // a lone per cent sign at the end
        {"%5", {I}, false},
        {"%1000d", {I}, false}, // widths above three digits
        {"%.1000f", {D}, false},
        {"%999d", {I}, true},
        {"%d %ы", {I}, false},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(FormatMismatch(QString::fromUtf8(c.Format), c.Kinds).isEmpty(), c.Fits) << c.Format;
}

TEST(LangFormat, FormatsLikePrintf) {
    EXPECT_EQ(FormatChecked("%-6.2f|%+04d|%x|%X|%o|%c|%lld|%s|%%",
                            {3.14159, 7, 255, 255, 8, 65, 1LL << 40, QString::fromUtf8("мм/с")}),
              QString::fromUtf8("3.14  |+007|ff|FF|10|A|1099511627776|мм/с|%"));
    EXPECT_EQ(FormatChecked(QString::fromUtf8("Длина X трека: %d px"), {-12}),
              QString::fromUtf8("Длина X трека: -12 px"));
    EXPECT_EQ(FormatChecked("%u", {-1}), "4294967295");
    EXPECT_EQ(FormatChecked("%.2s", {"abc"}), "ab");
    EXPECT_EQ(FormatChecked("%s %n", {"a", 1}), "") << "a format that does not fit gives nothing";
}

TEST(LangFormat, BadTranslationsFallBackToTheBuiltInText) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    TLog::Init(home.path() + QLatin1Char('/'), false);
    // A dictionary in the working folder with a few bad texts, as a translator might leave them.
    TLangDictionary& dict = TLangDictionary::Instance();
    ASSERT_TRUE(dict.LoadFromData(QString::fromUtf8("[Strings]\n"
                                                    "TForm1.Unknown_error_d=Ошибка: %s@Error: %s@\n"
                                                    "TForm1.Speed_d_mm_s=%d %d мм/с@%d mm/s@\n"
                                                    "TForm1.Move_left_d=Влево %n@Left %d%n@\n"
                                                    "TForm1.Total_print_time_s=Время: %d@Time: %s!@\n"
                                                    "TForm1.AvgSpeed_f_mm_s=Средняя: %.1f@Avg: %d@\n"
                                                    "TForm1.X_position_left_d=Слева %*d@Left %1$d@\n")
                                      .toUtf8()));
    struct TCase {
        const char* Id;
        std::initializer_list<TFormatArg> Args;
        const char* Russian;
        const char* English;
    };
    const TCase cases[] = {
        {"Unknown_error_d", {7}, "Неизвестная ошибка: 7", "Unknown error: 7"},
        {"Speed_d_mm_s", {120}, "120 мм/с", "120 mm/s"},
        {"Move_left_d", {5}, "Влево 5", "Left 5"},
        {"Total_print_time_s", {"00:01:02"}, "Общее время печати: 00:01:02", "Time: 00:01:02!"},
        {"AvgSpeed_f_mm_s", {12.6}, "Средняя: 12.6", "Avg X: 13 mm/s"},
        {"X_position_left_d", {-3}, "Позиция X слева: -3 px", "X position left: -3 px"},
        // An identifier the working-folder dictionary lacks: its empty text does not fit either.
        {"Speed_d_FPS", {60}, "Скорость: 60 FPS", "Speed: 60 FPS"},
    };
    for (int lang : {TLangDictionary::LangRussian, TLangDictionary::LangEnglish}) {
        dict.SetActiveLanguage(lang);
        for (const TCase& c : cases)
            EXPECT_EQ(LangFormat(QString::fromLatin1(c.Id), c.Args),
                      QString::fromUtf8(lang == TLangDictionary::LangRussian ? c.Russian : c.English))
                << c.Id << " in language " << lang;
    }
    // Once more: the log keeps one line per bad text.
    dict.SetActiveLanguage(TLangDictionary::LangRussian);
    LangFormat(QStringLiteral("Unknown_error_d"), {7});
    QFile log(TLog::FileName());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(log.readAll());
    EXPECT_EQ(text.count(QString::fromUtf8("Unknown_error_d \"Ошибка: %s\"")), 1) << text.toStdString();
    EXPECT_TRUE(text.contains("built-in text is used"));
    EXPECT_FALSE(text.contains("Total_print_time_s \"Time: %s!\"")) << "a good text is not reported";
    ASSERT_TRUE(dict.LoadFromFile(QStringLiteral(":/sysdata.bin")));
}
