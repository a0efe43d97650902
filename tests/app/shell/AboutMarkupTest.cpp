/*
 * Follows the about page from its own tag markup to HTML, together with the skin colours that go
 * into it. BuildAboutMarkup puts the skin's text colour and the help file's path into the markup,
 * and MarkupToHtml turns such markup into HTML paragraphs, spans and links. The skin test covers
 * the source of the colours: a header comment in the skin text, with defaults behind it.
 */
#include "shell/AboutMarkup.h"
#include "shell/Skin.h"

#include <gtest/gtest.h>

#include "QtPrinters.h"

using namespace qor;

TEST(AboutMarkup, ColoursAndTagsBecomeHtml) {
    // Each channel takes two lower-case hex digits, in the order red, green, blue: 1 gives 01,
    // 0xAB gives ab, 255 gives ff.
    EXPECT_EQ(MarkupColor(QColor(1, 0xAB, 255)), "$01abff");
    // Known tags are converted while a bare & or < in the text is escaped, so "x < y" survives as
    // text.
    const QString html =
        MarkupToHtml("<c><fs:16><fc:$102030><b>Q&A</b></fc></fs></c><l><a:file:///x/help/Help.html>"
                     "help</a><br>x < y</l>");
    EXPECT_EQ(
        html,
        "<p align=\"center\"><span style=\"font-size:16pt\"><span style=\"color:#102030\"><b>Q&amp;A</b>"
        "</span></span></p><p align=\"left\"><a href=\"file:///x/help/Help.html\">help</a><br>x &lt; y</p>");
}

TEST(AboutMarkup, PageFollowsLanguageSkinAndProgramFolder) {
    TSkinColors c;
    c.Text = QColor(0x11, 0x22, 0x33);
    const QString ru = BuildAboutMarkup(true, c, "/opt/qor/");
    const QString en = BuildAboutMarkup(false, c, "/opt/qor/");
    EXPECT_TRUE(ru.contains("<a:file:///opt/qor/help/Help.html>"));
    EXPECT_TRUE(ru.contains("$112233"));
    EXPECT_TRUE(ru.contains(QString(44, QChar(0x2500))));
    EXPECT_NE(ru, en);
    EXPECT_TRUE(ru.startsWith("<c><fs:16>"));
    EXPECT_TRUE(ru.contains("<l><fs:11>"));
    EXPECT_TRUE(ru.endsWith("</fs></c>"));
}

TEST(Skin, ColoursFromTheSkinHeaderAndTheBuiltInFallback) {
    const TSkinColors c =
        TSkinManager::ParseColors("/* qor-skin: buttonface=#2b2f36; text=#e6e9ee; link=bogus */");
    EXPECT_EQ(c.ButtonFace, QColor("#2b2f36"));
    EXPECT_EQ(c.Text, QColor("#e6e9ee"));
    EXPECT_EQ(c.Link, TSkinColors().Link) << "an invalid colour keeps the default";
    const TSkin s = TSkinManager::LoadForStart("/nonexistent/", "skin\\Missing.sk");
    EXPECT_EQ(s.FileName, "skin\\Air2_Aero.sk") << "missing skin and default.sk: the built-in light skin";
    EXPECT_FALSE(s.StyleSheet.isEmpty());
    // Graphite.sk is listed even though the folder does not exist, so the list cannot depend on
    // the disk alone.
    EXPECT_TRUE(TSkinManager::Available("/nonexistent/").contains("Graphite.sk"));
}
