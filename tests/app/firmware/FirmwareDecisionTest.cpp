// What the update procedure decides after a scan and at each step, the offer text, and the cutting
// of an image into flash write blocks.
#include "firmware/FirmwareDecision.h"
#include "firmware/FirmwareBlocks.h"

#include <gtest/gtest.h>

#include <map>

namespace {

using namespace qor;

// Looks a message id up in a small fixed table so the offer text can be compared without loading a
// dictionary. An id that isn't in the table comes back unchanged, so an unexpected message shows
// up in the compared string as its raw id.
std::string English(std::string_view id) {
    static const std::map<std::string_view, std::string> texts = {
        {fwmsg::New_firmware_found, "New firmware found.("},
        {fwmsg::Mandatory_update, "[Mandatory update]"},
        {fwmsg::Update_question, ") Update?"},
    };
    const auto it = texts.find(id);
    return it == texts.end() ? std::string(id) : it->second;
}

// Builds a selection from versions and mandatory flags alone; the other fields keep their
// defaults, so the decisions under test must not depend on them. The cases pass version 0 without
// the flag for a role that has nothing to offer.
TFirmwareSelection Selection(uint32_t app, bool appMandatory, uint32_t boot, bool bootMandatory) {
    TFirmwareSelection s;
    s.App.Version = app;
    s.App.Mandatory = appMandatory;
    s.Boot.Version = boot;
    s.Boot.Mandatory = bootMandatory;
    return s;
}

TEST(FirmwareCheck, VersionTestTable) {
    struct Case {
        uint32_t available, installed;
        bool mandatory, wanted;
    };
    // An ordinary file is wanted only when its version is higher than the installed one, a
    // mandatory file whenever the two differ: 5 over 7 is refused, but accepted once mandatory.
    // The last two rows need an unsigned comparison; read as signed, 0xFFFFFFFF would be -1 and
    // both results would flip.
    const Case cases[] = {
        {7, 5, false, true},          {5, 7, false, false},
        {5, 5, false, false},         {0, 5, false, false},
        {5, 7, true, true},           {5, 5, true, false},
        {0xFFFFFFFF, 1, false, true}, {1, 0xFFFFFFFF, false, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FirmwareCheck(c.available, c.installed, c.mandatory), c.wanted)
            << c.available << " vs " << c.installed << (c.mandatory ? " mandatory" : "");
}

TEST(FirmwareOffer, ApplicationModeDecisionAndText) {
    struct Case {
        const char* title;
        TFirmwareSelection selection;
        uint32_t installedApp, installedBoot;
        bool show;
        std::string text;
    };
    // Each role is judged separately and only wanted roles reach the text. In the mandatory boot
    // loader row, application 5 equals the installed 5 and drops out, while boot loader 2 differs
    // from 3 and is named alone.
    const Case cases[] = {
        {"newer application", Selection(7, false, 0, false), 5, 3, true,
         "New firmware found.( App ver: 7) Update?"},
        {"mandatory older application is offered", Selection(5, true, 0, false), 7, 3, true,
         "New firmware found.( [Mandatory update] App ver: 5) Update?"},
        {"both roles", Selection(7, false, 4, false), 5, 3, true,
         "New firmware found.( App ver: 7, Boot ver: 4) Update?"},
        {"mandatory boot loader only", Selection(5, false, 2, true), 5, 3, true,
         "New firmware found.( [Mandatory update] Boot ver: 2) Update?"},
        {"nothing newer", Selection(5, false, 3, false), 5, 3, false, ""},
        {"a mandatory file already installed", Selection(5, true, 3, true), 5, 3, false, ""},
        // Wanted (0 differs from 5) but both best versions are 0: no offer.
        {"mandatory version 0 files", Selection(0, true, 0, true), 5, 3, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        const TFirmwareOffer offer = DecideApplicationMode(c.selection, c.installedApp, c.installedBoot);
        EXPECT_EQ(offer.Show, c.show);
        // The text is compared only for offers that are shown, so the empty strings in the other
        // rows are placeholders.
        if (c.show) {
            EXPECT_EQ(FirmwareOfferText(offer, English), c.text);
        }
    }
}

TEST(FirmwareOffer, StepsOfTheExchange) {
    struct Case {
        const char* title;
        TFirmwareStep step;
        TFirmwareAction action;
        std::string_view message;
    };
    // These selections are reused against different installed versions to flip the result:
    // application 7 is wanted over 5 but not over 7, and mandatory application 5 is wanted over 7
    // but not over 5.
    const TFirmwareSelection appOnly = Selection(7, false, 0, false);
    const TFirmwareSelection appMandatory = Selection(5, true, 0, false);
    const TFirmwareSelection both = Selection(7, false, 4, true);
    // The steps are computed while this table is built, before the loop runs. When both roles are
    // wanted the boot loader goes first, and the application is decided again after it is written:
    // 7 over 5 enters the boot loader, 7 over 7 just asks for the information.
    const Case cases[] = {
        {"OK: the boot loader first, mandatory", DecideOfferAccepted(DecideApplicationMode(both, 5, 3), both),
         faEraseBoot, fwmsg::Erasing_Boot_Mandatory},
        {"OK: the boot loader first",
         DecideOfferAccepted(DecideApplicationMode(Selection(0, false, 4, false), 5, 3),
                             Selection(0, false, 4, false)),
         faEraseBoot, fwmsg::Erasing_Boot},
        {"OK: application only", DecideOfferAccepted(DecideApplicationMode(appOnly, 5, 3), appOnly),
         faEnterBoot, fwmsg::Starting_Boot},
        {"OK: mandatory application",
         DecideOfferAccepted(DecideApplicationMode(appMandatory, 7, 3), appMandatory), faEnterBoot,
         fwmsg::Starting_Boot_Mandatory},
        {"OK: nothing wanted", DecideOfferAccepted(TFirmwareOffer{}, appOnly), faNone, {}},
        {"boot mode: application wanted", DecideBootMode(appOnly, 5), faEraseApp, fwmsg::Erasing_App},
        {"boot mode: mandatory older application", DecideBootMode(appMandatory, 7), faEraseApp,
         fwmsg::Erasing_App},
        {"boot mode: nothing to write", DecideBootMode(appOnly, 7), faStartApp, fwmsg::Starting_App},
        {"boot loader written, application older", DecideAfterBootLoaderWritten(appOnly, 5), faEnterBoot,
         fwmsg::Starting_Boot},
        {"boot loader written, application current", DecideAfterBootLoaderWritten(appOnly, 7), faRequestInfo,
         fwmsg::Starting_App},
        {"boot loader written, mandatory older application", DecideAfterBootLoaderWritten(appMandatory, 7),
         faEnterBoot, fwmsg::Starting_Boot},
        {"boot loader written, mandatory application installed",
         DecideAfterBootLoaderWritten(appMandatory, 5), faRequestInfo, fwmsg::Starting_App},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.step.Action, c.action) << c.title;
        EXPECT_EQ(c.step.Message, c.message) << c.title;
    }
}

TEST(FirmwareBlocks, LastBlockIsPaddedWithErasedFlash) {
    // 57 bytes make one full block of 56 plus a single byte. The values run from 1 to 57, so none
    // can be mistaken for the 0xFF padding.
    std::vector<uint8_t> image(57);
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<uint8_t>(i + 1);
    TFirmwareBlocks blocks(image);
    // The same buffer serves every call, so bytes left from the first block would show up if the
    // second call did not overwrite them with padding.
    std::array<uint8_t, TFirmwareBlocks::kBlockSize> out{};

    ASSERT_TRUE(blocks.HasMore());
    EXPECT_EQ(blocks.Next(out), 56u);
    EXPECT_TRUE(std::equal(out.begin(), out.end(), image.begin()));
    EXPECT_EQ(blocks.Sent(), 56u);

    ASSERT_TRUE(blocks.HasMore());
    // The return value counts image bytes without the padding, which is why Sent ends at 57 and
    // not at 112.
    EXPECT_EQ(blocks.Next(out), 1u);
    EXPECT_EQ(out[0], 57);
    EXPECT_TRUE(std::all_of(out.begin() + 1, out.end(), [](uint8_t b) { return b == 0xFF; }));
    EXPECT_EQ(blocks.Sent(), 57u);
    EXPECT_FALSE(blocks.HasMore());
    EXPECT_EQ(blocks.Next(out), 0u);

    blocks.Rewind();
    EXPECT_EQ(blocks.Sent(), 0u);
    EXPECT_TRUE(blocks.HasMore());

    struct Case {
        size_t size, blocks;
    };
    // The count is the size divided by 56, rounded up. An exact multiple such as 112 gets no extra
    // padded block, and 0x8000 is 585 full blocks (32760 bytes) plus one holding the last 8.
    for (const Case c : {Case{0, 0}, Case{1, 1}, Case{56, 1}, Case{112, 2}, Case{0x8000, 586}}) {
        TFirmwareBlocks b(std::vector<uint8_t>(c.size, 0));
        size_t n = 0;
        while (b.HasMore()) {
            b.Next(out);
            ++n;
        }
        EXPECT_EQ(n, c.blocks) << c.size;
    }
}

} // namespace
