/*
 * Checks a preset details box at two levels. The free-standing parts, choosing a store link,
 * splitting tags and laying out chips, are called directly with small tables of cases and need
 * neither window nor store. The box itself is built, changed and painted inside jobs handed to
 * runOnMessageThread, with results carried out in captured variables and asserted afterwards or
 * within the job. PropertiesBoxTest keeps one box in a shown window for a whole test, so records
 * set earlier in a test still count later. What is drawn is judged by comparing two renderings
 * pixel by pixel, and the last two tests write the box to picture files.
 */
#include "browser/PropertiesBox.h"

#include "plugin/MySharedData.h"
#include "support/ShownView.h"
#include "support/TestHelpers.h"
#include "ui/Snapshot.h"
#include "web/support/StoreFixture.h"

#include <gtest/gtest.h>

#include <optional>

using namespace testing_support;

TEST (StoreLink, TheAssetsLinksWinAndTheDownloadLinkBeforeThePreview)
{
    auto record = [] (std::initializer_list<std::pair<const char*, const char*>> props)
    {
        juce::ValueTree tree ("preset");
        for (auto& p : props)
            tree.setProperty (p.first, p.second, nullptr);
        return tree;
    };

    // An asset without a download link still wins over the record's own.
    auto withAsset = record ({ { "download_link", "https://a.invalid/own.fx" } });
    // The record keeps its own download link while its asset has only a preview link, so the case
    // tells apart "asset first" from "download link first". A ValueTree is a handle to shared
    // data, so the copy placed in the table below has the child too.
    withAsset.appendChild (juce::ValueTree ("asset").setProperty ("preview_link", "https://a.invalid/asset_p.wav", nullptr), nullptr);

    struct Case { juce::ValueTree tree; const char* expected; };
    const Case cases[] = {
        { record ({ { "download_link", "https://a.invalid/d.fx" }, { "preview_link", "https://a.invalid/p.wav" } }), "https://a.invalid/d.fx" },
        { record ({ { "preview_link", "https://a.invalid/p.wav" } }), "https://a.invalid/p.wav" },
        { record ({ { "name", "A" } }), "" },
        { withAsset, "https://a.invalid/asset_p.wav" },
        { juce::ValueTree(), "" },
    };

    // The tree is printed on failure because the cases have no names. A record without links and
    // an invalid tree are both expected to give an empty URL rather than an error.
    for (auto& c : cases)
        EXPECT_EQ (getStoreLink (c.tree).toString (false), juce::String (c.expected)) << c.tree.toXmlString();
}

TEST (PropertiesBoxTags, BlanksSplitQuotesJoinAndCommasDoNot)
{
    struct Case
    {
        const char* text;
        juce::StringArray tags;
    };

    // The quotes stay part of the joined tag, so the first text gives three tags, the last still
    // in its quotes. Runs of blanks count as one break and leave no empty tags at either end,
    // which is why a text of blanks alone gives an empty list.
    const Case cases[] = {
        { "one two \"three four\"", { "one", "two", "\"three four\"" } },
        { "a,b,c", { "a,b,c" } },
        { "  a\tb\n\rc  ", { "a", "b", "c" } },
        { "", {} },
        { " \t\n", {} },
    };

    for (const auto& c : cases)
        EXPECT_EQ (PropertiesBox::splitTags (c.text), c.tags) << c.text;
}

TEST (PropertiesBoxTags, OneRowIsCentredAndAnOverlongOneStartsLeftAndWraps)
{
    const auto font = PropertiesBox::getTagFont();
    // Rounded up to whole pixels. The expected rectangles below are compared exactly, so this has
    // to round the way the layout does.
    auto widthOf = [&] (const juce::String& tag) { return (int) std::ceil (font.getStringWidthFloat (tag)); };

    // Two short tags: centred on the box's middle, 5 px apart.
    {
        const juce::StringArray tags { "kick", "snare" };
        const auto chips = PropertiesBox::layoutChips (tags, 300, font);
        ASSERT_EQ (chips.size(), 2u);
        // Each tag counts for its text plus 10 px, while the texts are set 5 px apart. With text
        // widths of 20 and 30 the sum is 70, so the first text starts at 150 - 35 = 115 and ends
        // at 135, and the second starts at 140.
        const auto sum = widthOf ("kick") + 10 + widthOf ("snare") + 10;
        EXPECT_EQ (chips[0].area, juce::Rectangle<int> (150 - sum / 2, 38, widthOf ("kick"), 12));
        EXPECT_EQ (chips[1].area, juce::Rectangle<int> (chips[0].area.getRight() + 5, 38, widthOf ("snare"), 12));
    }

    // Too wide for one row: from x 10, a new row lower whenever the next chip
    // would reach the width less 10.
    const juce::StringArray tags { "percussion", "atmospheric", "experimental", "electronic", "ambient", "drums",
                                   "granular", "textures", "cinematic", "hits", "layered", "percussive",
                                   "organic", "analog", "modular", "resampled", "processed" };
    const auto chips = PropertiesBox::layoutChips (tags, 300, font);
    // The loop below indexes tags by chip number, so a missing or extra chip has to stop the test
    // here.
    ASSERT_EQ (chips.size(), (size_t) tags.size());
    EXPECT_EQ (chips[0].area.getPosition(), juce::Point<int> (10, 38));

    // The first chip is already placed, so its row is counted before the loop looks at the others.
    int rows = 1;

    for (size_t i = 1; i < chips.size(); ++i)
    {
        const auto& before = chips[i - 1].area;
        const auto& chip = chips[i].area;
        EXPECT_EQ (chip.getWidth(), widthOf (tags[(int) i]));
        EXPECT_EQ (chips[i].text, tags[(int) i]);

        // The limit is 300 - 10 = 290, and reaching it is already too far. After a chip ending at
        // 200, one 84 px wide would end at 289 and stays, while one 85 px wide would end at 290
        // and moves down.
        if (before.getRight() + 5 + chip.getWidth() >= 290)
        {
            EXPECT_EQ (chip.getPosition(), juce::Point<int> (10, before.getY() + PropertiesBox::chipRowStep)) << i;
            ++rows;
        }
        else
        {
            EXPECT_EQ (chip.getPosition(), juce::Point<int> (before.getRight() + 5, before.getY())) << i;
        }
    }

    // Makes sure the tags really wrapped, and at least twice. In a font narrow enough to fit them
    // in fewer rows, the checks on new rows would hardly run.
    EXPECT_GE (rows, 3);
}

TEST (PropertiesBoxTags, ChipsHoldTheirTextAndNeitherOverlapNorReachTheComments)
{
    const auto font = PropertiesBox::getTagFont();

    // Widths below and above the 300 px used elsewhere, with texts that range from two tags to
    // many. The quoted pair has to travel through splitTags as one chip, blank included.
    struct Case
    {
        int width;
        juce::String tags;
    } cases[] = {
        { 300, "kick snare" },
        { 300, "percussion atmospheric experimental electronic ambient drums granular textures cinematic" },
        { 180, "a bb ccc dddd eeeee ffffff ggggggg hhhhhhhh iiiiiiiii \"two words\" x y z" },
        { 450, "lofi tape warm dusty vinyl crackle swing boom-bap jazz chords keys mellow" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.tags);
        const auto chips = PropertiesBox::layoutChips (PropertiesBox::splitTags (c.tags), c.width, font);
        ASSERT_FALSE (chips.empty());

        for (size_t i = 0; i < chips.size(); ++i)
        {
            const auto frame = PropertiesBox::getChipFrame (chips[i]);

            // The text's glyphs fit the chip's text area, which lies inside its frame.
            juce::GlyphArrangement glyphs;
            glyphs.addLineOfText (font, chips[i].text, 0.0f, 0.0f);
            // From glyph 0, with -1 standing for all that follow, and with blanks included, so
            // that a chip such as "two words" is measured whole.
            const auto ink = glyphs.getBoundingBox (0, -1, true);
            EXPECT_LE (ink.getHeight(), (float) chips[i].area.getHeight()) << chips[i].text;
            EXPECT_LE (font.getHeight(), (float) chips[i].area.getHeight()) << chips[i].text;
            EXPECT_TRUE (frame.contains (chips[i].area)) << chips[i].text;
            // The frame reaches out beyond the text area, so a text that starts inside the box
            // does not prove that its frame does.
            EXPECT_GE (frame.getX(), 0);

            // Looking only at earlier chips covers each pair once: chip 2 is held against 0 and 1,
            // and chip 1 against 0.
            for (size_t j = 0; j < i; ++j)
                EXPECT_FALSE (frame.intersects (PropertiesBox::getChipFrame (chips[j])))
                    << chips[j].text << " and " << chips[i].text;
        }

        // Rows only go downwards, so the last chip lies in the lowest one. getBottom is the first
        // row of pixels past the frame, so being greater leaves at least one free row between
        // chips and comments.
        EXPECT_GT (PropertiesBox::getCommentsTop (chips), PropertiesBox::getChipFrame (chips.back()).getBottom());
    }
}

namespace
{
// Gives the box an opaque ground in the window and in the written pictures. The images made by
// render are snapshots of the box alone and do not contain it.
struct PropertiesBackdrop : juce::Component
{
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }
};

// Takes juce::var values so that a record can hold numbers, such as an id, as well as texts. An
// empty list would give a valid record without properties, which the box treats differently from
// an invalid one.
juce::ValueTree presetRecord (std::initializer_list<std::pair<const char*, juce::var>> props)
{
    juce::ValueTree tree ("preset");

    for (auto& p : props)
        tree.setProperty (p.first, p.second, nullptr);

    return tree;
}

// Pixels of a that differ from b inside area.
int differingPixels (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
{
    // Colours must match exactly, with no tolerance. The right and bottom edges are exclusive, so
    // { 0, 0, 300, 100 } covers rows 0 to 99. Pixels outside both images read as transparent in
    // each and count as equal, so an area that misses the box would report 0.
    int count = 0;

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                ++count;

    return count;
}

// A 300 x 300 box in a real window, over the stand-in store.
class PropertiesBoxTest : public StoreRequestsTest
{
protected:
    void SetUp() override
    {
        StoreRequestsTest::SetUp();
        runOnMessageThread ([this]
                            {
                                // The style sheet has to exist before the box is built and
                                // painted. The window comes last, once the box has its place in
                                // the backdrop.
                                MySharedData::ensureStyleSheet();
                                backdrop.setSize (340, 340);
                                box.emplace (juce::ValueTree());
                                backdrop.addAndMakeVisible (*box);
                                box->setBounds (20, 20, 300, 300);
                                shown.emplace (backdrop, juce::Rectangle<int> (50, 50, 340, 340));
                            });
    }

    void TearDown() override
    {
        runOnMessageThread ([this]
                            {
                                // The window goes before the box it shows. The queue is then
                                // drained while the base fixture still stands, so messages left
                                // over from the box do not run after the store is taken down.
                                shown.reset();
                                box.reset();
                            });
        drainMessageQueue();
        StoreRequestsTest::TearDown();
    }

    // The box's look with record set, or with none when it is invalid.
    juce::Image render (const juce::ValueTree& record)
    {
        juce::Image image;
        runOnMessageThread ([&]
                            {
                                // An invalid record leaves the box untouched, so this gives the
                                // welcome view only as long as no record with properties has been
                                // set in the same test.
                                if (record.isValid())
                                    box->setItem (record);
                                image = box->createComponentSnapshot (box->getLocalBounds());
                            });
        return image;
    }

    // Declared so that destruction in reverse order also takes the window first, then the box,
    // then the backdrop they both rely on.
    PropertiesBackdrop backdrop;
    std::optional<PropertiesBox> box;
    std::optional<ShownView> shown;
};
} // namespace

TEST_F (PropertiesBoxTest, TheAuthorBoxSitsInTheLowestThirdAndHidesWithTheWelcomeView)
{
    runOnMessageThread ([this]
                        {
                            // In the 300 x 300 box this leaves 4 px at either side and 8 px at the
                            // bottom: 4 + 292 = 296 and 220 + 72 = 292.
                            EXPECT_EQ (box->getAuthorBox().getBounds(), juce::Rectangle<int> (4, 220, 292, 72));
                            EXPECT_EQ (box->getAuthorBox().getParentComponent(), &*box);
                            EXPECT_FALSE (box->showsRecord());
                            EXPECT_FALSE (box->getAuthorBox().isVisible());
                            EXPECT_EQ (box->hueShift, 0.01f);
                            EXPECT_EQ (box->baseHueShift, 0.02f);

                            // A record without properties is the welcome view too.
                            box->setItem (juce::ValueTree ("preset"));
                            EXPECT_FALSE (box->showsRecord());
                            EXPECT_FALSE (box->getAuthorBox().isVisible());

                            const auto record = presetRecord ({ { "name", "Kick" } });
                            box->setItem (record);
                            EXPECT_TRUE (box->getAuthorBox().isVisible());
                            // ValueTree compares by identity, so the box has to hold this very
                            // record; an equal copy would fail.
                            EXPECT_EQ (box->getItem(), record);

                            // No selection keeps what is shown.
                            box->setItem (juce::ValueTree());
                            EXPECT_EQ (box->getItem(), record);
                            EXPECT_TRUE (box->getAuthorBox().isVisible());

                            // A record that loses its properties shows the welcome view at its next paint.
                            juce::ValueTree (record).removeAllProperties (nullptr);
                            // The snapshot forces the paint. The properties were removed through a
                            // second handle to the same data, so the box gets no new setItem call
                            // and has to notice the change while painting.
                            box->createComponentSnapshot (box->getLocalBounds());
                            EXPECT_FALSE (box->getAuthorBox().isVisible());
                        });
}

TEST_F (PropertiesBoxTest, TitleChipsAndCommentsDrawWhereTheyShould)
{
    // The three bands do not touch: rows 8 to 27, 36 to 75 and 100 to 209. The last one ends above
    // the author box, which starts at y 220.
    const juce::Rectangle<int> titleArea (10, 8, 280, 20), chipsArea (0, 36, 300, 40), commentsArea (0, 100, 300, 110);

    // Must come first: render with an invalid tree only shows what the box already holds, and no
    // record has been set yet.
    const auto welcome = render ({});
    const auto emptyRecord = render (juce::ValueTree ("preset"));
    // A record whose properties draw nothing: the plain preset view.
    const auto blank = render (presetRecord ({ { "other", 1 } }));

    EXPECT_EQ (differingPixels (welcome, emptyRecord, welcome.getBounds()), 0);
    // The welcome text lies below the title and chips, and starts at y 45.
    EXPECT_EQ (differingPixels (welcome, blank, titleArea), 0);
    EXPECT_GT (differingPixels (welcome, blank, { 10, 45, 280, 60 }), 0);

    // The name stands in for an empty preset name.
    const auto named = render (presetRecord ({ { "preset_name", "" }, { "name", "Kick Room" } }));
    const auto presetNamed = render (presetRecord ({ { "preset_name", "Kick Room" }, { "name", "Other" } }));
    // From here on blank is the measure instead of welcome, because a record with properties also
    // shows the author box, which would count as a difference.
    EXPECT_GT (differingPixels (named, blank, titleArea), 0);
    EXPECT_EQ (differingPixels (named, presetNamed, named.getBounds()), 0);

    // The placeholder description is not drawn; a real one is, below y 100.
    const auto placeholder = render (presetRecord ({ { "comments", "comments" } }));
    EXPECT_EQ (differingPixels (placeholder, blank, placeholder.getBounds()), 0);
    const auto described = render (presetRecord ({ { "comments", "A dry room kick with a long tail" } }));
    EXPECT_EQ (differingPixels (described, blank, { 0, 0, 300, 100 }), 0);
    EXPECT_GT (differingPixels (described, blank, commentsArea), 0);

    // Chips fill their 15 px bands and nothing above them.
    const auto tagged = render (presetRecord ({ { "tags", "one two \"three four\"" } }));
    EXPECT_EQ (differingPixels (tagged, blank, { 0, 0, 300, 36 }), 0);
    EXPECT_GT (differingPixels (tagged, blank, chipsArea), 0);
    EXPECT_EQ (differingPixels (tagged, blank, commentsArea), 0);
}

TEST_F (PropertiesBoxTest, TheAuthorIsAskedForOnlyWhenTheRecordNamesOne)
{
    runOnMessageThread ([this]
                        {
                            // The three records are set in one job, with the only usable id last,
                            // so a request caused by a missing or zero id would go out ahead of
                            // the expected one.
                            box->setItem (presetRecord ({ { "name", "No id" } }));
                            box->setItem (presetRecord ({ { "name", "Zero" }, { "id", 0 } }));
                            box->setItem (presetRecord ({ { "name", "Ann's" }, { "id", 7 } }));
                        });

    ASSERT_TRUE (server.waitForRequests (1, 5000, storePaths::getUserInfo));
    // The client sends in order: anything asked for before id 7 would be there by now.
    const auto sent = server.getRequestsExcept (storePaths::listPacks);
    ASSERT_EQ (sent.size(), 1u);
    EXPECT_EQ (sent[0].path, storePaths::getUserInfo);
    EXPECT_EQ (sent[0].field ("user_id"), "7");
}

TEST (Snapshot, PropertiesBoxWithChipsAndComments)
{
    juce::File file;
    runOnMessageThread ([&]
                        {
                            MySharedData::ensureStyleSheet();
                            PropertiesBackdrop backdrop;
                            backdrop.setSize (300, 300);
                            // Declared after the backdrop, so it is destroyed first and leaves its
                            // parent while that still exists.
                            PropertiesBox box (presetRecord ({ { "preset_name", "Kick Room" },
                                                               { "tags", "kick room \"long tail\" dry acoustic percussion layered" },
                                                               { "comments", "A dry room kick with a long tail, layered from two mics." } }));
                            backdrop.addAndMakeVisible (box);
                            box.setBounds (0, 0, 300, 300);
                            file = writeSnapshot (backdrop, "PropertiesBoxWithChipsAndComments");
                        });
    ASSERT_TRUE (file.existsAsFile());
    // No reference picture is compared; beyond the file's existence this is the only check on what
    // was drawn.
    EXPECT_TRUE (hasDetail (juce::ImageFileFormat::loadFrom (file)));
}

TEST (Snapshot, PropertiesBoxWelcome)
{
    juce::File file;
    runOnMessageThread ([&]
                        {
                            MySharedData::ensureStyleSheet();
                            PropertiesBackdrop backdrop;
                            backdrop.setSize (300, 300);
                            // The braces matter: with round brackets this line would declare a
                            // function named box instead of building one.
                            PropertiesBox box { juce::ValueTree() };
                            backdrop.addAndMakeVisible (box);
                            box.setBounds (0, 0, 300, 300);
                            file = writeSnapshot (backdrop, "PropertiesBoxWelcome");
                        });
    ASSERT_TRUE (file.existsAsFile());
    EXPECT_TRUE (hasDetail (juce::ImageFileFormat::loadFrom (file)));
}
