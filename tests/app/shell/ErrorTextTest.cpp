// A coded error becomes the operator's text only where it is shown: its code's text with its values,
// a nested error worded in its place, joined parts one after another, in the active language.
#include "shell/ErrorText.h"
#include "shell/LangDictionary.h"

#include <gtest/gtest.h>

#include "QtPrinters.h"

using namespace qor;

namespace {

// Loads the dictionary before each test and puts Russian back after it. The dictionary is one
// shared object, and the test of unfitting values expects Russian texts without choosing a
// language itself.
class ErrorTextTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(TLangDictionary::Instance().LoadFromFile(QStringLiteral(":/sysdata.bin")));
    }
    void TearDown() override { TLangDictionary::Instance().SetActiveLanguage(TLangDictionary::LangRussian); }
};

} // namespace

TEST_F(ErrorTextTest, CodesValuesNestingAndJoinsInBothLanguages) {
    // The outer text has two places. The second value is a join, worded part by part: Ien_layer_d
    // with 1 gives "layer 1", then ": ", then Zip_crc gives "wrong checksum". The whole "layer 1:
    // wrong checksum" then fills the second place.
    const TError unreadable(
        QStringLiteral("Project_member_unreadable_s_s"),
        {"project2.ien", TError::Join({TError(QStringLiteral("Ien_layer_d"), {1}), QStringLiteral(": "),
                                       TError(QStringLiteral("Zip_crc"))})});
    // A join may mix coded errors with ordinary strings; the path is passed through unchanged in
    // both languages.
    const TError missing = TError::Join({TError(QStringLiteral("Project_file_not_found")), "/a/b.qor"});
    const struct {
        const char* Name;
        TError Error;
        const char* Russian;
        const char* English;
    } cases[] = {
        {"a code alone", TError(QStringLiteral("Zip_crc")), "неверная контрольная сумма", "wrong checksum"},
        {"an integer value", TError(QStringLiteral("Zip_error_d"), {-7}), "ошибка ZIP с кодом -7",
         "ZIP error code -7"},
        {"a nested join", unreadable, "элемент project2.ien не прочитан: слой 1: неверная контрольная сумма",
         "member project2.ien could not be read: layer 1: wrong checksum"},
        {"a join of a text and a path", missing, "файл проекта не найден: /a/b.qor",
         "project file not found: /a/b.qor"},
        {"a plain text", TError::Plain(QStringLiteral("No space left on device")), "No space left on device",
         "No space left on device"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // The errors were built before a language was chosen, and the same object must give both
        // texts. This holds only while the wording is looked up in ErrorText and not stored in the
        // error.
        TLangDictionary::Instance().SetActiveLanguage(TLangDictionary::LangRussian);
        EXPECT_EQ(ErrorText(c.Error), QString::fromUtf8(c.Russian));
        TLangDictionary::Instance().SetActiveLanguage(TLangDictionary::LangEnglish);
        EXPECT_EQ(ErrorText(c.Error), QString::fromUtf8(c.English));
    }
}

// Values that do not fit the code's text (a caller's slip) never reach the formatter.
TEST_F(ErrorTextTest, ValuesThatDoNotFitTheTextAreNotFormatted) {
    // A string offered for %d leaves the text as it is, with the placeholder still visible.
    EXPECT_EQ(ErrorText(TError(QStringLiteral("Zip_error_d"), {"text"})),
              QString::fromUtf8("ошибка ZIP с кодом %d"));
    // The number of values must match as well: the first value alone would fit, yet nothing is
    // filled in.
    EXPECT_EQ(ErrorText(TError(QStringLiteral("Zip_error_d"), {1, 2})),
              QString::fromUtf8("ошибка ZIP с кодом %d"));
}

// A result is built directly from a value or from an error. It converts to true only for a value,
// so it is tested before * or Error() is used.
TEST(Result, ValueOrCodedError) {
    const TResult<int> good = 5;
    ASSERT_TRUE(good);
    EXPECT_EQ(*good, 5);
    const TResult<int> bad = TError(QStringLiteral("Zip_error_d"), {3});
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.Error(), TError(QStringLiteral("Zip_error_d"), {3}));
    EXPECT_NE(bad.Error(), TError(QStringLiteral("Zip_error_d"), {4}));
    // The type of a value counts in the comparison: the integer 3 and the floating-point 3.0 make
    // different errors.
    EXPECT_NE(bad.Error(), TError(QStringLiteral("Zip_error_d"), {3.0}));
    // With no value to carry, a default-constructed result means success.
    const TResult<void> done;
    EXPECT_TRUE(done);
    const TError nested(QStringLiteral("Project_damaged_s"), {TError(QStringLiteral("Zip_crc"))});
    // Describe gives the codes themselves with their values in parentheses, not the worded text.
    // Nested errors are written the same way, and an error without values keeps its empty
    // parentheses.
    EXPECT_EQ(nested.Describe(), QStringLiteral("Project_damaged_s(Zip_crc())"));
    // Nested errors are compared by content, since this one is built separately from the first.
    EXPECT_EQ(nested, TError(QStringLiteral("Project_damaged_s"), {TError(QStringLiteral("Zip_crc"))}));
}
