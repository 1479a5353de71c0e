#include "browser/CellComponent.h"

#include "browser/AudioPlayer.h"
#include "browser/ValueTreeTable.h"
#include "plugin/Defaults.h"
#include "plugin/Globals.h"
#include "plugin/MySharedData.h"
#include "support/HostileAudio.h"
#include "support/HostileFiles.h"
#include "support/ShownView.h"
#include "support/TestHelpers.h"
#include "ui/Snapshot.h"
#include "ui/look/StyleSheet.h"
#include "web/FetchApiReply.h"
#include "web/support/ClientTestSupport.h"
#include "web/support/StoreReplies.h"

#include <gtest/gtest.h>

#include <iostream>
#include <mutex>
#include <thread>

using namespace testing_support;

namespace
{
using Props = std::initializer_list<std::pair<const char*, juce::var>>;

// Builds a row that has no parent yet. Properties are set in list order, and the menu test relies
// on that order when it expects "id", "name" and "pack" as entries 2000, 2001 and 2002. A name
// listed twice would keep only its last value.
juce::ValueTree cellRow (Props props)
{
    juce::ValueTree row ("row");

    for (const auto& p : props)
        row.setProperty (p.first, p.second, nullptr);

    return row;
}
} // namespace

// Each case gives one column, one row and the text expected for it. Rows that hold two candidate
// properties fix which one wins: with "artist" bob and "producer" the producer, the "user" column
// must read "The producer". A change to the lookup order shows up here first.
TEST (CellText, RulesByColumn)
{
    struct Case
    {
        const char* column;
        juce::ValueTree row;
        const char* text;
    };

    // Genre and mood are read from a child tree of that name, not from a property of the row. The
    // genre child yields its first property, "house", shown as "House", and "x" is ignored. The
    // mood child has no properties, so the column falls back to "-".
    juce::ValueTree withChild ("row");
    withChild.appendChild (juce::ValueTree ("genre").setProperty ("first", "house", nullptr).setProperty ("second", "x", nullptr), nullptr);
    withChild.appendChild (juce::ValueTree ("mood"), nullptr);

    // A missing or zero price reads "Owned", a whole one has no decimals and a fractional one gets
    // two, so 4.5 becomes "$4.50". Hours appear in a length only from 3600 seconds: 3725 is 1
    // hour, 2 minutes and 5 seconds, hence "1:02:05", while 75 stays "01:15". A tempo is cut, not
    // rounded: 120.7 gives "120". Values held as text count like numbers, so an "owned" of "0"
    // still shows the price.
    const Case cases[] = {
        { "price", cellRow ({}), "Owned" },
        { "price", cellRow ({ { "price", 0 } }), "Owned" },
        { "price", cellRow ({ { "price", 5 } }), "$5" },
        { "price", cellRow ({ { "price", 4.5 } }), "$4.50" },
        { "price", cellRow ({ { "price", 0.5 } }), "$0.50" },
        { "price", cellRow ({ { "price", "5" } }), "$5" },
        { "price", cellRow ({ { "price", 5 }, { "owned", true } }), "Owned" },
        { "price", cellRow ({ { "price", 5 }, { "owned", "0" } }), "$5" },
        { "length", cellRow ({ { "length", 59 } }), "00:59" },
        { "length", cellRow ({ { "length", 75 } }), "01:15" },
        { "length", cellRow ({ { "length", 3600 } }), "1:00:00" },
        { "length", cellRow ({ { "length", 3725 } }), "1:02:05" },
        { "bpm", cellRow ({ { "bpm", 120.7 } }), "120" },
        { "bpm", cellRow ({ { "bpm", "98.2" } }), "98" },
        { "user", cellRow ({ { "user_name", "ann" } }), "Ann" },
        { "user", cellRow ({ { "artist", "bob" } }), "Bob" },
        { "user", cellRow ({ { "artist", "bob" }, { "producer", "the producer" } }), "The producer" },
        { "user", cellRow ({ { "username", "cy" }, { "producer_name", "dee" } }), "Dee" },
        { "user", cellRow ({ { "name", "x" } }), "-" },
        { "artist", cellRow ({ { "artist", "eve" }, { "producer", "p" } }), "Eve" },
        { "creator", cellRow ({ { "username", "fay" } }), "Fay" },
        { "name", cellRow ({ { "title", "kick" } }), "Kick" },
        { "name", cellRow ({ { "name", "snare" }, { "title", "kick" } }), "Snare" },
        { "name", cellRow ({}), "" },
        { "preset", cellRow ({ { "presetName", "p" } }), "P" },
        { "preset", cellRow ({ { "preset_name", "q" }, { "presetName", "p" } }), "Q" },
        { "preset", cellRow ({}), "-" },
        { "pack", cellRow ({ { "pack", "X" }, { "pack_name", "Drums" } }), "Drums" },
        { "pack", cellRow ({ { "pack", "x" }, { "pack_subdir", "sub" } }), "Sub" },
        { "pack", cellRow ({ { "pack", "x" } }), "X" },
        { "group", cellRow ({ { "group", "c" }, { "group_name", "b" }, { "group_subdir", "a" } }), "A" },
        { "group", cellRow ({ { "group", "c" }, { "group_name", "b" } }), "B" },
        { "group", cellRow ({ { "group", "c" } }), "C" },
        { "genre", withChild, "House" },
        { "mood", withChild, "-" },
        { "key", cellRow ({ { "key", "eMinor" } }), "EMinor" },
        { "key", cellRow ({}), "-" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (CellComponent::cellTextFor (c.row, c.column), juce::String (c.text))
            << c.column << " " << c.row.toXmlString();
}

TEST (CellText, AnInvalidRow)
{
    // A default-constructed tree is invalid, and reading a property from it gives a void value.
    // Each column must then show the same text as for a row without that property, for instance
    // "Owned" for price and an empty name. A cell gets into this state when its row is deleted
    // through the menu.
    const juce::ValueTree invalid;
    const std::pair<const char*, const char*> cases[] = {
        { "price", "Owned" }, { "name", "" }, { "bpm", "0" }, { "length", "00:00" },
        { "user", "-" }, { "pack", "-" }, { "group", "-" }, { "preset", "-" }, { "key", "-" },
    };

    for (const auto& [column, text] : cases)
        EXPECT_EQ (CellComponent::cellTextFor (invalid, column), juce::String (text)) << column;

    EXPECT_EQ (CellComponent::audioUrlFor (invalid), "");
    EXPECT_EQ (CellComponent::fileOrLinkFor (invalid), "");
}

// The address to play and the file or link to hand over are looked up separately and can differ
// for one row. With all three properties set, the audio comes from "download_link" while the other
// result is the local path.
TEST (CellAudio, AddressAndLinkByProperty)
{
    StandInServer server;
    ScopedServiceRoot root { server.getRoot() };
    const auto web = server.getRoot() + "/media/a.wav";
    const auto preview = server.getRoot() + "/media/a_p.wav";
    // No file is created at this path, so the cases depend on the text of the property and not on
    // what is on disk.
    const auto local = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("a.wav").getFullPathName();

    struct Case
    {
        juce::ValueTree row;
        juce::String audio, fileOrLink;
    };

    // A relative "download_link" cannot be played, so the audio falls back to the preview, yet it
    // is still returned unchanged as the link. An empty "download_link" also sends the audio to
    // the preview, but the link stays empty; only a row without that property hands out its
    // preview. An id gives an address under the service root when it is positive: 12 does, 0 and
    // -3 do not.
    const Case cases[] = {
        { cellRow ({ { "download_link", web }, { "preview_link", preview }, { "path", local } }), web, local },
        { cellRow ({ { "download_link", "media/a.wav" }, { "preview_link", preview } }), preview, "media/a.wav" },
        { cellRow ({ { "download_link", "" }, { "preview_link", preview } }), preview, "" },
        { cellRow ({ { "preview_link", "not a link" }, { "path", local } }), local, local },
        { cellRow ({ { "id", 12 } }), server.getRoot() + "/audioclip/download/12", "" },
        { cellRow ({ { "id", "12" }, { "path", "" } }), server.getRoot() + "/audioclip/download/12", "" },
        { cellRow ({ { "id", 0 } }), "", "" },
        { cellRow ({ { "id", -3 }, { "path", "rel/x.wav" } }), "rel/x.wav", "rel/x.wav" },
        { cellRow ({ { "preview_link", preview }, { "id", 12 } }), preview, preview },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (CellComponent::audioUrlFor (c.row), c.audio) << c.row.toXmlString();
        EXPECT_EQ (CellComponent::fileOrLinkFor (c.row), c.fileOrLink) << c.row.toXmlString();
    }
}

namespace
{
// Pack ids 3 and 5 come back as menu ids 1003 and 1005 in the menu tests, and the name "Keys" is
// what a row's "pack" is matched against for the tick.
constexpr const char* cellPacksJson = "{\"packs\":[{\"id\":3,\"name\":\"Drums\"},{\"id\":5,\"name\":\"Keys\"}]}";
// Logging in with this address is what makes a right press open the maintenance menu. With another
// address the same press acts like a left one.
constexpr const char* cellMaintainer = "admin@tarnhollowsoftware.com";
constexpr int cellHeight = 30;

// Makes a WAV file in memory: one channel, 16 bits and 44100 samples at 44100 Hz, so exactly one
// second.
juce::MemoryBlock cellOneSecondWav()
{
    juce::MemoryBlock bytes;
    {
        // The writer takes ownership of the stream and completes the header when it is destroyed.
        // The inner scope forces that to happen before the bytes are returned; returning from
        // inside it would risk handing out an unfinished file.
        auto* stream = new juce::MemoryOutputStream (bytes, false);
        std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (stream, 44100.0, 1, 16, {}, 0));
        juce::AudioBuffer<float> tone (1, 44100);

        // A quiet sine: 0.05 radians a sample at 44100 Hz is about 351 Hz, with a peak of a
        // quarter of full scale.
        for (int i = 0; i < tone.getNumSamples(); ++i)
            tone.setSample (0, i, 0.25f * std::sin (0.05f * (float) i));

        writer->writeFromAudioSampleBuffer (tone, 0, tone.getNumSamples());
    }
    return bytes;
}

// Whether every well-covered pixel of area is colour (within a few steps): a text or
// an icon drawn in one colour over a transparent image.
bool cellDrawnIn (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int* countOut = nullptr,
                  int minAlpha = 160)
{
    int count = 0;
    bool all = true;

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto p = image.getPixelAt (x, y);

            // Thinly covered pixels at the edges of glyphs and icons are left out of both the
            // count and the colour check. The default of 160 out of 255 asks for about 63 percent
            // coverage.
            if (p.getAlpha() < minAlpha)
                continue;

            ++count;
            // The channels are widened to int before the subtraction, so a darker pixel gives a
            // negative difference that abs can handle. A difference of up to 11 in each channel
            // passes.
            all = all && std::abs (p.getRed() - colour.getRed()) < 12 && std::abs (p.getGreen() - colour.getGreen()) < 12
                  && std::abs (p.getBlue() - colour.getBlue()) < 12;
        }

    // The count is written whatever the result, so a caller may ignore the return value and use
    // this function just to measure how much was drawn.
    if (countOut != nullptr)
        *countOut = count;

    // An area with no covered pixel returns false. Without the count, an empty picture would pass
    // as correctly coloured.
    return all && count > 0;
}

// Cells shown in a real window over a live shared data, the stand-in as the service
// and the preview player prepared; the cells' table holds the results tree.
class CellShown  : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The default replies go in first and the fixture's own come after them, all before any
        // cell exists that could send a request.
        storeReplies::installDefaults (server);
        server.setReply (storePaths::listPacks, StandInReply::json (cellPacksJson));
        storeReplies::setPurchaseReplies (server, StandInReply::json ("{\"balance\":250}"));

        for (auto* path : { storePaths::marketplacePurchase, "/audioclip/get_audio_info/", "/presets/delete/",
                            storePaths::addPresetToPack })
            server.setReply (path, StandInReply::json ("{}"));

        for (auto* path : { "/media/a_p.wav", "/audioclip/download/12" })
            server.setReply (path, StandInReply::bytes (cellOneSecondWav(), "audio/wav"));

        // Components, the shared data and the player are set up on the message thread. The table
        // is made over the results tree before any cell, because each cell is given a pointer to
        // it. If the call fails, the assertion ends the test before its body runs.
        ASSERT_TRUE (runOnMessageThread ([this]
        {
            MySharedData::ensureStyleSheet();
            shared = MySharedData::getInstance();
            apiUserData = shared->userData;
            shared->getAudioPlayer()->prepareToPlay (512, 44100.0);
            results.setProperty ("searchtype", "presets", nullptr);
            table = std::make_unique<ValueTreeTable> (results);
            backdrop.setSize (600, 4 * cellHeight);
            shown = std::make_unique<ShownView> (backdrop, juce::Rectangle<int> (40, 40, 600, 4 * cellHeight));
        }));
    }

    void TearDown() override
    {
        runOnMessageThread ([this]
        {
            // The order matters: open menus go first, then the sound stops, then the cells are
            // deleted while the window and the table they point to still exist. The fixture lets
            // go of the shared data last, after its user properties are cleared so that the next
            // test starts logged out.
            juce::PopupMenu::dismissAllActiveMenus();
            shared->getAudioPlayer()->stop();
            cells.clear();
            shown.reset();
            table.reset();
            shared->userData.removeAllProperties (nullptr);
            shared.reset();
        });
        // Runs on the test's own thread, so messages posted during the teardown are handled before
        // the fixture's members are destroyed.
        drainMessageQueue();
    }

    // A cell of a new row of the results tree, at (x, line × height).
    CellComponent& addCell (Props props, const juce::String& column, int x = 0, int line = 0, int width = 200)
    {
        // The pointer is filled in by the lambda and the cell belongs to the array. The returned
        // reference therefore stays valid until the teardown, or until a test removes the cell
        // itself.
        CellComponent* made = nullptr;
        runOnMessageThread ([&]
        {
            auto row = cellRow (props);
            results.appendChild (row, nullptr);
            made = cells.add (new CellComponent (table.get(), row, column));
            backdrop.addAndMakeVisible (*made);
            made->setBounds (x, line * cellHeight, width, cellHeight);
        });
        return *made;
    }

    // Makes a further cell for a row that already exists. A ValueTree is a handle to shared data,
    // so both cells see the same properties. The row is not appended to the results here; addCell
    // did that for the callers in these tests.
    CellComponent& addCellOf (juce::ValueTree row, const juce::String& column, int x, int line = 0, int width = 200)
    {
        CellComponent* made = nullptr;
        runOnMessageThread ([&]
        {
            made = cells.add (new CellComponent (table.get(), row, column));
            backdrop.addAndMakeVisible (*made);
            made->setBounds (x, line * cellHeight, width, cellHeight);
        });
        return *made;
    }

    // The id 42 is what the purchase test expects as "user_id". Both properties are set on the
    // message thread, where the cells live.
    void logIn (const juce::String& email)
    {
        runOnMessageThread ([&]
        {
            shared->userData.setProperty ("email", email, nullptr);
            shared->userData.setProperty ("id", 42, nullptr);
        });
    }

    // The scale of 1.0 makes image coordinates equal to cell coordinates, which the colour checks
    // need. Taking a snapshot also runs the cell's painting, and tests depend on that: it decides
    // whether the buy button shows and sets the path of a downloaded file.
    juce::Image snapshotOf (CellComponent& cell)
    {
        juce::Image image;
        runOnMessageThread ([&] { image = cell.createComponentSnapshot (cell.getLocalBounds(), true, 1.0f); });
        return image;
    }

    // Sends a whole click to a cell and returns once the player has finished fetching, or fails
    // after 20 seconds. A failed assertion in here only leaves this helper, not the test that
    // called it.
    void press (CellComponent& cell, juce::Point<int> at, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
    {
        runOnMessageThread ([&]
        {
            shown->mouseMove (at, &cell);
            shown->mouseDown (at, &cell, mods);
            shown->mouseUp (at, &cell);
        });

        // A web preview the press asked for comes on a thread of its own.
        ASSERT_TRUE (waitFor ([this] { return ! shared->getAudioPlayer()->isFetching(); }, 20000));
    }

    juce::String link (const juce::String& path) const { return server.getRoot() + path; }

    StandInServer server;
    // Declared after the server because it takes its address from it. Members are destroyed in
    // reverse order, so the service root is given up before the server goes.
    ScopedServiceRoot root { server.getRoot() };
    std::shared_ptr<MySharedData> shared;
    juce::ValueTree results { "results" };
    std::unique_ptr<ValueTreeTable> table;
    juce::Component backdrop;
    juce::OwnedArray<CellComponent> cells;
    std::unique_ptr<ShownView> shown;
};
} // namespace

TEST_F (CellShown, BuyButtonBuysByTheTreesSearchType)
{
    logIn ("a@example.invalid");

    struct Case
    {
        const char* searchtype; // null: none
        const char* reply;
        const char* path;       // null: nothing sent
        const char* idField;
        bool owned;
    };

    // The search type picks the purchase: "presets" buys a preset, no type at all buys a clip, and
    // an unknown type sends nothing. The second case has the server refuse, which must leave the
    // row unowned and the button in place.
    const Case cases[] = {
        { "presets", "{\"balance\":250}", storePaths::purchasePreset, "preset_id", true },
        { "presets", "{\"error_message\":\"Nope\"}", storePaths::purchasePreset, "preset_id", false },
        { nullptr, "{\"balance\":250}", storePaths::purchaseClip, "clip_id", true },
        { "other", "{\"balance\":250}", nullptr, nullptr, false },
    };

    int line = 0;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.searchtype == nullptr ? "none" : c.searchtype);
        storeReplies::setPurchaseReplies (server, StandInReply::json (c.reply));
        // Counts requests on all three purchase addresses, so the case that must send nothing also
        // catches a purchase sent to the wrong one.
        const auto purchases = [this] { return server.getRequests (storePaths::purchasePreset).size()
                                               + server.getRequests (storePaths::purchaseClip).size()
                                               + server.getRequests (storePaths::purchasePack).size(); };
        const auto before = purchases();

        runOnMessageThread ([&]
        {
            if (c.searchtype == nullptr)
                results.removeProperty ("searchtype", nullptr);
            else
                results.setProperty ("searchtype", c.searchtype, nullptr);
        });

        auto& cell = addCell ({ { "id", 7 }, { "price", 5 } }, "price", 0, line++, 120);
        snapshotOf (cell); // a first paint decides the button
        ASSERT_TRUE (cell.buyButton.isVisible());
        EXPECT_EQ (cell.getCellText(), "$5");

        // The button waits with a purchase sent; the outcome comes back later.
        bool waits = false;
        // The click and the reading of the button share one callback. The reply cannot be handled
        // on the message thread in between, so a button that waits is seen waiting.
        runOnMessageThread ([&]
        {
            shown->click ({ cellHeight / 2, cellHeight / 2 }, &cell);
            waits = ! cell.buyButton.isEnabled();
        });
        EXPECT_EQ (waits, c.path != nullptr);
        // Polls from the test thread and visits the message thread briefly each time, which leaves
        // room for the purchase's outcome to be handled. In the case that sends nothing the button
        // is enabled already and the wait ends at once.
        ASSERT_TRUE (waitFor ([&]
        {
            bool enabled = false;
            runOnMessageThread ([&] { enabled = cell.buyButton.isEnabled(); });
            return enabled;
        }));

        if (c.path == nullptr)
        {
            EXPECT_EQ (purchases(), before);
        }
        else
        {
            const auto sent = server.getRequests (c.path);
            ASSERT_FALSE (sent.empty());
            // Requests pile up over the cases and "presets" is used twice, so the last one is the
            // one just sent. 42 comes from logIn and 7 is the id of the row.
            EXPECT_EQ (sent.back().field ("user_id"), "42");
            EXPECT_EQ (sent.back().field (c.idField), "7");
        }

        // The purchase is recorded as a property of the row itself, and the text and the button
        // follow from it: "$5" turns into "Owned" and the next paint hides the button.
        EXPECT_EQ (cell.row.hasProperty ("owned"), c.owned);
        EXPECT_EQ (cell.getCellText(), c.owned ? "Owned" : "$5");
        snapshotOf (cell);
        EXPECT_EQ (cell.buyButton.isVisible(), ! c.owned);
    }
}

TEST_F (CellShown, PriceButtonAndTextPlace)
{
    // A whole, unowned price gets the button; the text then starts after it.
    const std::pair<juce::var, bool> cases[] = { { 5, true }, { 4.5, true }, { 0.5, false }, { 0, false }, { juce::var(), false } };
    int line = 0;

    for (const auto& [price, button] : cases)
    {
        // A void price stands for a row without the property at all, which is not the same as a
        // price of 0 although both end without a button.
        auto& cell = price.isVoid() ? addCell ({}, "price", 0, line++, 120) : addCell ({ { "price", price } }, "price", 0, line++, 120);
        snapshotOf (cell);
        // The button shows for 5 and 4.5 but not for 0.5 or 0, so in these cases it follows the
        // whole part of the price: 4 against 0.
        EXPECT_EQ (cell.buyButton.isVisible(), button) << price.toString();
        // The place of the button is the same square at the left edge whether it is visible or
        // not.
        EXPECT_EQ (cell.buyButton.getBounds(), juce::Rectangle<int> (0, 0, cellHeight, cellHeight));
    }

    // A cell of another column does not add the button as a child, even if its row has a price.
    auto& other = addCell ({ { "price", 5 } }, "name", 200);
    EXPECT_EQ (other.buyButton.getParentComponent(), nullptr);
}

TEST_F (CellShown, ADownloadedLinkSetsThePathAndLightsTheText)
{
    struct Case
    {
        juce::String linkPath;
        juce::File file;
        bool found;
    };

    const Case cases[] = {
        { "/media/x.wav", downloadsDir.getChildFile ("media/x.wav"), true },
        { "/x.wav", downloadsDir.getChildFile ("x.wav"), true },
        { "/y.wav", {}, false },
        // Escaped separators never reach out of the downloads folder.
        { "/..%2fSettings%2fuser", downloadsDir.getChildFile ("../Settings/user"), false },
        { "/media/..%2f..%2fSettings%2fuser", downloadsDir.getChildFile ("../Settings/user"), false },
    };

    int line = 0;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.linkPath);

        // The two escaped cases do write a file at the place their link would reach outside the
        // folder. Finding no path for them then shows that the link was refused, not merely that
        // nothing was there. Only "/y.wav" has no file at all.
        if (c.file != juce::File())
        {
            c.file.getParentDirectory().createDirectory();
            c.file.replaceWithText ("MMMMMMMMMMMM");
        }

        auto& cell = addCell ({ { "download_link", link (c.linkPath) }, { "name", "MMMMMMMMMMMM" } }, "name", 0, line++ % 4, 400);
        const auto image = snapshotOf (cell);
        const auto text = juce::Rectangle<int> (cellHeight, 4, 400 - cellHeight - 4, cellHeight - 8); // right of the play square

        // Read only after the snapshot, because the paint is what looks for the file and sets
        // "path" on the row.
        EXPECT_EQ (cell.row["path"].toString(), c.found ? c.file.getFullPathName() : juce::String());
        EXPECT_EQ (cellDrawnIn (image, text, juce::Colour (CellComponent::downloadedTextColour)), c.found);

        // Takes the cell off the backdrop so that it does not overlap a later case on the same
        // line. It is still owned by the array and is deleted in the teardown.
        runOnMessageThread ([&] { backdrop.removeChildComponent (&cell); });
    }
}

TEST_F (CellShown, ALocalPathReadsAsItsFolder)
{
    const auto file = juce::File ("/a folder name long enough to fill the cell/kit/a.wav");
    auto& cell = addCell ({ { "name", file.getFullPathName() } }, "name");
    // The text of the cell keeps the full path; the shortening happens only when it is painted.
    EXPECT_EQ (cell.getCellText(), file.getFullPathName());

    // Painted, it reads "../kit": a short text that leaves the cell's right half empty.
    int right = 0, left = 0;
    const auto image = snapshotOf (cell);
    // Only the counts matter here, so the colour passed in has no effect. The low threshold of 40
    // also counts faint edge pixels, which makes an empty right half, x from 100 to 195, a strict
    // test.
    cellDrawnIn (image, { 100, 0, 95, cellHeight }, juce::Colours::white, &right, 40);
    cellDrawnIn (image, { 4, 0, 96, cellHeight }, juce::Colours::white, &left, 40);
    EXPECT_EQ (right, 0);
    EXPECT_GT (left, 0);
}

TEST_F (CellShown, APressPlaysTheRowAndAnyCellOfItStops)
{
    const auto preview = link ("/media/a_p.wav");
    auto& name = addCell ({ { "name", "kick" }, { "preview_link", preview } }, "name");
    // A second cell on the same row shows that playing belongs to the row and not to the cell that
    // was pressed.
    auto& user = addCellOf (name.row, "user", 200);

    // Beside the square the press only focuses.
    press (name, { cellHeight + 5, 10 });
    EXPECT_TRUE (server.getRequests ("/media/a_p.wav").empty());
    EXPECT_FALSE (name.isPlayingThis());

    // The play square is as wide as the cell is high, 30 pixels, so x = 5 hits it while the
    // earlier press at x = 35 did not.
    press (name, { 5, 10 });
    ASSERT_EQ (server.getRequests ("/media/a_p.wav").size(), 1u);
    EXPECT_EQ (shared->getAudioPlayer()->getCurrentSource(), preview);
    EXPECT_TRUE (name.isPlayingThis());
    EXPECT_TRUE (user.isPlayingThis());

    // The stop icon, a filled square, in the playing blue.
    int covered = 0;
    // Seven pixels are cut from each side, leaving 16 x 16 = 256. More than 204 of them must be
    // covered, which a solid square manages and an outline would not.
    const auto square = juce::Rectangle<int> (7, 7, cellHeight - 14, cellHeight - 14);
    EXPECT_TRUE (cellDrawnIn (snapshotOf (name), square, juce::Colour (CellComponent::playingColour), &covered));
    EXPECT_GT (covered, square.getWidth() * square.getHeight() * 8 / 10);

    // While the row plays, a press anywhere on one of its cells stops it. x = 150 is far from any
    // square, and this is not the cell that started the sound.
    press (user, { 150, 10 });
    EXPECT_FALSE (shared->getAudioPlayer()->isPlaying());
    EXPECT_FALSE (name.isPlayingThis());
    EXPECT_FALSE (cellDrawnIn (snapshotOf (name), square, juce::Colour (CellComponent::playingColour)));
}

// An AIFF of 1,000,000 empty chunks (8 MB), which a reader walked for 15 s on
// the message thread while the host's window froze: a press on its square only
// asks for the preview, which is opened on the player's thread and then plays.
TEST_F (CellShown, APressOnALocalFileLeavesItsOpeningToThePlayersThread)
{
    const auto bytes = hostile_audio::aiffWithEmptyChunks (1000000);
    const auto file = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("previews/walk.aif");
    file.getParentDirectory().createDirectory();
    file.replaceWithData (bytes.getData(), bytes.getSize());
    auto& cell = addCell ({ { "name", "walk" }, { "path", file.getFullPathName() } }, "name");

    // The watcher is called on whichever thread opens the file, so the list it fills is guarded by
    // this lock.
    std::mutex lock;
    std::vector<std::thread::id> openedOn;
    watchOutsideAudioOpens ([&] (const juce::File& opened)
                            {
                                const std::lock_guard<std::mutex> l (lock);

                                // Other files may be opened while the watcher is installed; only
                                // the one under test is recorded.
                                if (opened == file)
                                    openedOn.push_back (std::this_thread::get_id());
                            });

    std::thread::id messageThread;
    double pressCpuMs = 0.0;
    runOnMessageThread ([&]
    {
        messageThread = std::this_thread::get_id();
        // Processor time of this one thread is measured instead of elapsed time, so a busy machine
        // does not make the limit fail. The events are sent directly because press() would add its
        // own hop and wait to the measurement.
        const auto before = hostile_files::threadCpuMs();
        shown->mouseMove ({ 5, 10 }, &cell);
        shown->mouseDown ({ 5, 10 }, &cell, juce::ModifierKeys::leftButtonModifier);
        shown->mouseUp ({ 5, 10 }, &cell);
        pressCpuMs = hostile_files::threadCpuMs() - before;
    });

    ASSERT_TRUE (waitFor ([this] { return ! shared->getAudioPlayer()->isFetching(); }, 20000));
    // Removes the watcher, which refers to local variables of this test, before those are read and
    // later go out of scope.
    watchOutsideAudioOpens ({});
    std::cout << "the press held the message thread for " << juce::String (pressCpuMs, 2) << " ms of processor time\n";

    {
        const std::lock_guard<std::mutex> l (lock);
        // An assertion, because the next line reads the first element. Exactly one opening is
        // expected, so a second one on the message thread would also fail.
        ASSERT_EQ (openedOn.size(), 1u);
        EXPECT_NE (openedOn[0], messageThread);
    }

    // Far below what a walk of the file on the message thread costs (15 s), far above a request's cost.
    EXPECT_LT (pressCpuMs, 100.0);
    EXPECT_TRUE (cell.isPlayingThis());
    EXPECT_EQ (shared->getAudioPlayer()->getPreviewLength(), 2000);
}

TEST_F (CellShown, AClipIdPlaysFromTheStoreAndPresetsGetNoSquare)
{
    // The row has no link and no path, so the address to play is built from its id alone.
    auto& clip = addCell ({ { "id", 12 } }, "title");
    EXPECT_TRUE (clip.hasPlaySquare());
    press (clip, { 5, 10 });
    EXPECT_EQ (server.getRequests ("/audioclip/download/12").size(), 1u);
    EXPECT_TRUE (clip.isPlayingThis());

    // The row has a path, but one that ends in ".fx", so the cell offers nothing to play.
    auto& preset = addCell ({ { "path", link ("/presets/p.fx") }, { "name", "p" } }, "name", 200);
    EXPECT_FALSE (preset.hasPlaySquare());

    // Nothing to play: no square, and a press there plays nothing.
    auto& none = addCell ({ { "name", "n" } }, "name", 400);
    EXPECT_FALSE (none.hasPlaySquare());
    press (none, { 5, 10 });
    EXPECT_FALSE (none.isPlayingThis());
    // A press on a cell with nothing to play must not disturb the sound that another row started.
    EXPECT_TRUE (clip.isPlayingThis());
}

TEST_F (CellShown, MaintainersRightPressFetchesThePacksAndOpensTheMenu)
{
    logIn (cellMaintainer);
    auto& cell = addCell ({ { "id", 7 }, { "name", "Beat" }, { "pack", "Keys" } }, "user");

    // The menu waits for the pack list, which comes on a client's thread.
    bool openedAtOnce = true;
    // The flag starts as true so that the test fails if the callback never runs. The number of
    // open menus is read in the same callback as the press, before a reply could have been
    // handled.
    runOnMessageThread ([&]
    {
        shown->takeFocus();
        shown->mouseDown ({ 50, 10 }, &cell, juce::ModifierKeys::rightButtonModifier);
        openedAtOnce = juce::ModalComponentManager::getInstance()->getNumModalComponents() > 0;
        shown->mouseUp ({ 50, 10 }, &cell);
    });
    EXPECT_FALSE (openedAtOnce);

    // Each poll is a short visit to the message thread, which leaves it free to take in the pack
    // list and open the menu.
    const auto opened = waitFor ([] {
        int open = 0;
        runOnMessageThread ([&] { open = juce::ModalComponentManager::getInstance()->getNumModalComponents(); });
        return open > 0; });

    const auto fetched = server.getRequests (storePaths::listPacks);
    ASSERT_EQ (fetched.size(), 1u);
    EXPECT_EQ (fetched[0].method, "POST");
    EXPECT_EQ (fetched[0].field ("product"), "Kettlerun");
    EXPECT_TRUE (opened);

    // Deleting the cell dismisses its menu and nothing runs.
    runOnMessageThread ([&] { cells.removeObject (&cell); });
    drainMessageQueue();
    EXPECT_TRUE (waitFor ([] {
        int open = 0;
        runOnMessageThread ([&] { open = juce::ModalComponentManager::getInstance()->getNumModalComponents(); });
        return open == 0; }));
    EXPECT_TRUE (server.getRequests ("/presets/delete/").empty());
    EXPECT_TRUE (server.getRequests (storePaths::addPresetToPack).empty());
}

TEST_F (CellShown, OthersRightPressActsAsALeftPress)
{
    logIn ("a@example.invalid");
    auto& cell = addCell ({ { "name", "kick" }, { "preview_link", link ("/media/a_p.wav") } }, "name");

    bool opened = true;
    runOnMessageThread ([&]
    {
        // The same button that opens the menu for the maintainer starts the preview here. No menu
        // may open and no pack list may be asked for, while the preview is fetched exactly once.
        shown->mouseDown ({ 5, 10 }, &cell, juce::ModifierKeys::rightButtonModifier);
        opened = juce::ModalComponentManager::getInstance()->getNumModalComponents() > 0;
        shown->mouseUp ({ 5, 10 }, &cell);
    });

    EXPECT_FALSE (opened);
    ASSERT_TRUE (waitFor ([this] { return ! shared->getAudioPlayer()->isFetching(); }, 20000));
    EXPECT_TRUE (server.getRequests (storePaths::listPacks).empty());
    EXPECT_EQ (server.getRequests ("/media/a_p.wav").size(), 1u);
    EXPECT_TRUE (cell.isPlayingThis());
}

TEST_F (CellShown, TheMenuHoldsPacksDeleteAndTheRowsProperties)
{
    logIn (cellMaintainer);
    auto& cell = addCell ({ { "id", 7 }, { "name", "Beat" }, { "pack", "Keys" } }, "name");
    auto& packless = addCell ({ { "name", "Other" } }, "name", 200);

    struct Entry
    {
        int id;
        juce::String text;
        bool ticked, separator, inSubMenu;
    };

    // Flattens a menu into a list, one level deep: the entries of a submenu come right after their
    // parent and are marked as such.
    const auto entries = [] (const juce::PopupMenu& menu)
    {
        std::vector<Entry> found;

        // The iterator is told not to descend by itself. The submenu is walked by hand instead,
        // which is how its entries get their mark.
        for (juce::PopupMenu::MenuItemIterator it (menu, false); it.next();)
        {
            const auto& item = it.getItem();
            found.push_back ({ item.itemID, item.text, item.isTicked, item.isSeparator, false });

            if (item.subMenu != nullptr)
                for (juce::PopupMenu::MenuItemIterator sub (*item.subMenu, false); sub.next();)
                    found.push_back ({ sub.getItem().itemID, sub.getItem().text, sub.getItem().isTicked, false, true });
        }

        return found;
    };

    std::vector<Entry> menu, other, closed;
    runOnMessageThread ([&]
    {
        const auto packList = fetchApiReply (CellComponent::packListRequest());
        menu = entries (cell.createMaintenanceMenu (packList));
        other = entries (packless.createMaintenanceMenu (packList));
        // Replaces the service root inside this callback with a port where nobody listens. Both
        // the request and its sending must come after this line, so that the pack list gets no
        // answer.
        ScopedServiceRoot gone { "http://127.0.0.1:" + juce::String (closedPort()) };
        closed = entries (cell.createMaintenanceMenu (fetchApiReply (CellComponent::packListRequest())));
    });

    // A pack entry has the id 1000 plus the pack's own, so 5 becomes 1005. A property line has
    // 2000 plus its place in the row. Delete is 1, and 0 marks entries that cannot be chosen.
    // "Keys" is ticked because the row's "pack" holds that name.
    const std::vector<Entry> expected = {
        { 0, "Packs", false, false, false },
        { 1003, "Drums", false, false, true },
        { 1005, "Keys", true, false, true },
        { 1, "Delete", false, false, false },
        { 0, "", false, true, false },
        { 2000, "id: 7", false, false, false },
        { 2001, "name: Beat", false, false, false },
        { 2002, "pack: Keys", false, false, false },
    };

    // An assertion, so the loop cannot read past the end of a shorter menu.
    ASSERT_EQ (menu.size(), expected.size());

    for (size_t i = 0; i < expected.size(); ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ (menu[i].id, expected[i].id);
        EXPECT_EQ (menu[i].text, expected[i].text);
        EXPECT_EQ (menu[i].ticked, expected[i].ticked);
        EXPECT_EQ (menu[i].separator, expected[i].separator);
        EXPECT_EQ (menu[i].inSubMenu, expected[i].inSubMenu);
    }

    // A row without "pack" ticks none.
    for (const auto& e : other)
        EXPECT_FALSE (e.ticked) << e.text;

    // Without an answer the packs are empty; the rest stays.
    ASSERT_EQ (closed.size(), expected.size() - 2);
    // Only the two pack entries are gone, 8 - 2 = 6, so Delete moves up from index 3 to index 1,
    // directly behind the empty "Packs".
    EXPECT_EQ (closed[0].text, "Packs");
    EXPECT_EQ (closed[1].id, 1);
    EXPECT_EQ (closed.back().text, "pack: Keys");
}

TEST_F (CellShown, MenuChoices)
{
    logIn (cellMaintainer);
    auto& cell = addCell ({ { "id", 7 }, { "name", "Beat" }, { "price", 5 } }, "name");
    auto& price = addCellOf (cell.row, "price", 200, 0, 100);
    auto& noId = addCell ({ { "name", "Loose" } }, "name", 0, 1);

    // Information lines and a dismissed menu send nothing.
    runOnMessageThread ([&]
    {
        CellComponent::menuItemChosen (2000, &cell);
        CellComponent::menuItemChosen (0, &cell);
        // The id is the one for Delete, but there is no cell to apply it to. This must be
        // harmless, since a cell can be deleted while its menu is open.
        CellComponent::menuItemChosen (1, nullptr);
    });
    EXPECT_TRUE (server.getRequests ("/presets/delete/").empty());
    EXPECT_TRUE (server.getRequests (storePaths::addPresetToPack).empty());

    runOnMessageThread ([&]
    {
        CellComponent::menuItemChosen (1005, &cell);
        CellComponent::menuItemChosen (1003, &noId);
    });
    // Each goes on a client of its own, so they may arrive in either order.
    ASSERT_TRUE (waitFor ([&] { return server.getRequests (storePaths::addPresetToPack).size() >= 2; }));
    auto added = server.getRequests (storePaths::addPresetToPack);
    ASSERT_EQ (added.size(), 2u);

    // Puts the request for preset 7 first whatever the order of arrival, so that the checks below
    // can use fixed places.
    if (added[0].field ("preset_id") != "7")
        std::swap (added[0], added[1]);

    EXPECT_EQ (added[0].field ("preset_id"), "7");
    EXPECT_EQ (added[0].field ("pack_id"), "5");
    // The row has no "id", and the request is still sent, with -1 in its place.
    EXPECT_EQ (added[1].field ("preset_id"), "-1");
    EXPECT_EQ (added[1].field ("pack_id"), "3");

    // Keeps a handle to the row, because the cell gives up its own on delete and the row has to be
    // found in the results afterwards.
    const auto row = cell.row;
    runOnMessageThread ([&] { CellComponent::menuItemChosen (1, &cell); });
    ASSERT_TRUE (waitFor ([&] { return ! server.getRequests ("/presets/delete/").empty(); }));
    const auto deleted = server.getRequests ("/presets/delete/");
    ASSERT_EQ (deleted.size(), 1u);
    EXPECT_EQ (deleted[0].field ("id"), "7");
    EXPECT_EQ (deleted[0].field ("preset_name"), "Beat");
    EXPECT_EQ (deleted[0].field ("email"), cellMaintainer);

    // Deleting empties this one cell only. The row remains in the results at index 0, and the
    // price cell, with a handle of its own, still reads "$5".
    EXPECT_FALSE (cell.row.isValid());
    EXPECT_EQ (cell.getCellText(), "");
    EXPECT_EQ (results.indexOf (row), 0);
    EXPECT_EQ (price.getCellText(), "$5"); // other cells of the row keep it
}

TEST_F (CellShown, ADragCarriesTheLinkAndItsImage)
{
    const auto web = link ("/media/a.wav");
    auto& cell = addCell ({ { "title", "Kick" }, { "download_link", web } }, "user");

    runOnMessageThread ([&]
    {
        // A drag starts at a distance of 10 pixels: from x = 100, moving to 109 is 9 and does
        // nothing, while 110 below begins it.
        shown->mouseDown ({ 100, 10 }, &cell);
        shown->mouseDrag ({ 109, 10 }, &cell);
    });
    EXPECT_FALSE (cell.isDragAndDropActive());

    juce::String description;
    runOnMessageThread ([&]
    {
        // The description is read in the same callback as the move that starts the drag, while the
        // drag is certain to be still running.
        shown->mouseDrag ({ 110, 10 }, &cell);
        description = cell.getCurrentDragDescription().toString();
    });
    EXPECT_TRUE (cell.isDragAndDropActive());
    EXPECT_EQ (description, web);

    // The drag ends once its image sees the button up; the image then flies back on
    // the desktop's animator, which must be done before the display goes.
    runOnMessageThread ([&] { shown->mouseUp ({ 110, 10 }, &cell); });
    EXPECT_TRUE (waitFor ([&]
    {
        bool active = true;
        runOnMessageThread ([&] { active = cell.isDragAndDropActive(); });
        return ! active;
    }));
    // Passing false leaves the animated components where they are instead of moving them to their
    // final positions.
    runOnMessageThread ([] { juce::Desktop::getInstance().getAnimator().cancelAllAnimations (false); });

    const auto image = cell.createDragImage();
    EXPECT_EQ (image.getWidth(), CellComponent::dragImageWidth);
    EXPECT_EQ (image.getHeight(), CellComponent::dragImageHeight);
    // RGB has no alpha channel, so the drag image is opaque.
    EXPECT_EQ (image.getFormat(), juce::Image::RGB);
}

namespace
{
// The store the cell snapshots read from: the default answers, one playable
// preview and one downloaded file.
struct CellSnapshotStore
{
    CellSnapshotStore()
    {
        storeReplies::installDefaults (server);
        server.setReply ("/media/a_p.wav", StandInReply::bytes (cellOneSecondWav(), "audio/wav"));
        // An empty file is enough, as it is only looked for and not played. Its place below the
        // downloads folder matches the link of the "downloaded" row, "/media/got.wav".
        downloadsDir.getChildFile ("media/got.wav").create();
    }

    StandInServer server;
    ScopedServiceRoot root { server.getRoot() };
};

// Twelve rows in every state a cell shows: playing (row 0 once pressed), stopped,
// for sale, owned, without a link, downloaded, under the mouse (row 6), a clip
// by id, a preset, a "null" link, a local file and a plain last row.
std::vector<juce::ValueTree> cellSnapshotRows (const juce::String& r)
{
    // The snapshot tests pick rows by position: 0 is pressed, 2 provides the drag image and 6 is
    // under the mouse, so a new row must not shift these. Each call builds new trees, and r is the
    // server's root put in front of the links.
    return {
        cellRow ({ { "name", "playing preview" }, { "user_name", "ann" }, { "price", 5 }, { "length", 75 }, { "preview_link", r + "/media/a_p.wav" } }),
        cellRow ({ { "name", "stopped preview" }, { "artist", "bob" }, { "price", 4.5 }, { "length", 3725 }, { "preview_link", r + "/media/b_p.wav" } }),
        cellRow ({ { "title", "for sale" }, { "producer", "cy" }, { "price", 12 }, { "length", 59 }, { "download_link", r + "/media/c.wav" } }),
        cellRow ({ { "name", "owned" }, { "user_name", "dee" }, { "price", 5 }, { "owned", true }, { "length", 3600 }, { "download_link", r + "/media/d.wav" } }),
        cellRow ({ { "name", "no link" }, { "user_name", "eve" }, { "price", 0 }, { "length", 10 } }),
        cellRow ({ { "name", "downloaded" }, { "user_name", "fay" }, { "price", 0.5 }, { "length", 20 }, { "download_link", r + "/media/got.wav" } }),
        cellRow ({ { "name", "under the mouse" }, { "user_name", "gus" }, { "price", 3 }, { "length", 30 }, { "preview_link", r + "/media/h_p.wav" } }),
        cellRow ({ { "name", "a clip" }, { "id", 12 }, { "price", 1 }, { "length", 1 } }),
        cellRow ({ { "name", "preset" }, { "path", r + "/presets/x.fx" }, { "length", 2 } }),
        cellRow ({ { "name", "null link" }, { "download_link", "null" }, { "length", 3 } }),
        cellRow ({ { "name", "local" }, { "path", "/tmp/kit/a.wav" }, { "length", 4 } }),
        cellRow ({ { "name", "last row" }, { "user_name", "zed" }, { "price", 2 }, { "length", 5 } }),
    };
}
} // namespace

// Twelve rows of cells in the table's columns, 640 x 300: playing, stopped, for
// sale, owned, without a link, downloaded, and one under the mouse.
TEST (Snapshot, ResultCells)
{
    CellSnapshotStore store;

    // The whole body runs on the message thread, since it creates, presses and paints components.
    // What it captures by reference stays valid because the call returns only after the body is
    // done.
    ASSERT_TRUE (runOnMessageThread ([&]
    {
        MySharedData::ensureStyleSheet();
        auto shared = MySharedData::getInstance();
        shared->getAudioPlayer()->prepareToPlay (512, 44100.0);

        juce::ValueTree results ("results");
        ValueTreeTable table (results);
        // Cells are drawn over a transparent ground, so the picture needs a parent that fills the
        // panel colour behind them.
        struct Backdrop : juce::Component
        {
            void paint (juce::Graphics& g) override { g.fillAll (findColour (StyleSheet::panelColorId)); }
        } view;
        view.setSize (640, 300);

        const auto rows = cellSnapshotRows (store.server.getRoot());

        // The widths add up to the 640 of the view, and the twelve rows of 25 pixels below to its
        // height of 300.
        const std::pair<const char*, int> columns[] = { { "name", 260 }, { "user", 140 }, { "price", 100 }, { "length", 140 } };
        juce::OwnedArray<CellComponent> cells;
        constexpr int rowHeight = 25;

        for (int i = 0; i < (int) rows.size(); ++i)
        {
            auto row = rows[(size_t) i];
            results.appendChild (row, nullptr);
            int x = 0;

            for (const auto& [column, width] : columns)
            {
                // Cells are added row by row with four columns each, so the name cell of row n is
                // at n * 4. The presses and the drag image below count on this.
                auto* cell = cells.add (new CellComponent (&table, row, column));
                view.addAndMakeVisible (cell);
                cell->setBounds (x, i * rowHeight, width, rowHeight);
                x += width;
            }
        }

        ShownView shown (view, { 40, 40, 640, 300 });
        shown.mouseDown ({ 5, 5 }, cells[0]);
        shown.mouseUp ({ 5, 5 }, cells[0]);
        // The preview's fetch needs nothing of this thread.
        EXPECT_TRUE (waitFor ([&] { return ! shared->getAudioPlayer()->isFetching(); }, 20000));
        // The mouse is moved only now, after the press and the fetch, so the picture shows row 6
        // under the mouse while row 0 plays.
        shown.mouseMove ({ 8, 10 }, cells[6 * 4]);
        view.createComponentSnapshot (view.getLocalBounds()); // a first paint places the buttons
        const auto file = writeSnapshot (view, "ResultCells");
        EXPECT_TRUE (file.existsAsFile());

        juce::ImageComponent drag;
        // Row 2 is the one for sale. The drag image is painted by the cell itself and does not
        // need a drag in progress.
        drag.setImage (cells[2 * 4]->createDragImage());
        drag.setSize (CellComponent::dragImageWidth, CellComponent::dragImageHeight);
        EXPECT_TRUE (hasDetail (drag.getImage()));
        EXPECT_TRUE (writeSnapshot (drag, "ResultCellDragImage").existsAsFile());

        // Stops the sound before the local table, rows and cells are destroyed at the end of the
        // callback.
        shared->getAudioPlayer()->stop();
    }));
}

// The same states through the table itself, 640 x 300: its header, its own row
// layout and the cells it makes.
TEST (Snapshot, ResultTable)
{
    CellSnapshotStore store;

    ASSERT_TRUE (runOnMessageThread ([&]
    {
        MySharedData::ensureStyleSheet();
        auto shared = MySharedData::getInstance();
        shared->getAudioPlayer()->prepareToPlay (512, 44100.0);

        juce::ValueTree results ("results");

        // The rows are in the results before the table is made. The copy in the loop is only a
        // handle, so the appended row is the same data.
        for (auto row : cellSnapshotRows (store.server.getRoot()))
            results.appendChild (row, nullptr);

        ValueTreeTable table (results);
        // Here the columns carry the names of the row's properties, "user_name" among them, where
        // the cells made by hand above use "user".
        table.setColumns ({ "name", "user_name", "price", "length" });
        table.setSize (640, 300);
        ShownView shown (table, { 40, 40, 640, 300 });

        auto& list = table.getList();
        // The column id comes first and counts from 1, then the row, which counts from 0. The
        // table creates cells only for rows in view, so it must have its size before they are
        // asked for.
        auto* playing = list.getCellComponent (1, 0);
        auto* hovered = list.getCellComponent (1, 6);
        // A failed assertion leaves only this callback, which is enough to keep the null pointers
        // below from being used.
        ASSERT_NE (playing, nullptr);
        ASSERT_NE (hovered, nullptr);

        shown.mouseDown ({ 5, 5 }, playing);
        shown.mouseUp ({ 5, 5 }, playing);
        EXPECT_TRUE (waitFor ([&] { return ! shared->getAudioPlayer()->isFetching(); }, 20000));
        EXPECT_TRUE (shared->getAudioPlayer()->isPlaying());
        shown.mouseMove ({ 8, 10 }, hovered);

        table.createComponentSnapshot (table.getLocalBounds()); // a first paint places the buy buttons
        EXPECT_TRUE (writeSnapshot (table, "ResultTable").existsAsFile());

        shared->getAudioPlayer()->stop();
    }));
}
