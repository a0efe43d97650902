#pragma once
// The link's texts come from the dictionary: these tests read them from the built-in one, in Russian
// unless a test switches the language itself.
#include "shell/LangDictionary.h"

#include <gtest/gtest.h>

namespace linktest {

class TRussianDictionary : public ::testing::Environment {
public:
    void SetUp() override {
        ASSERT_TRUE(qor::TLangDictionary::Instance().LoadFromFile(QStringLiteral(":/sysdata.bin")));
        qor::TLangDictionary::Instance().SetActiveLanguage(qor::TLangDictionary::LangRussian);
    }
};

inline ::testing::Environment* const kRussianDictionary =
    ::testing::AddGlobalTestEnvironment(new TRussianDictionary);

} // namespace linktest
