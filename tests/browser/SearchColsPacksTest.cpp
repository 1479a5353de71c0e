#include "browser/SearchColsPacks.h"

#include "browser/Pictures.h"
#include "core/WebLinks.h"
#include "engine/KettlerunProcFixture.h"
#include "library/LibraryManager.h"
#include "plugin/Defaults.h"
#include "plugin/MySharedData.h"
#include "support/HostilePictures.h"
#include "support/LoopTurns.h"
#include "support/SanitizerBuild.h"
#include "support/ShownView.h"
#include "support/TestHelpers.h"
#include "ui/Snapshot.h"
#include "ui/look/StyleSheet.h"
#include "web/support/PopUps.h"
#include "web/support/StoreFixture.h"

#include <gtest/gtest.h>

#include <iostream>
#include <optional>

using namespace testing_support;

namespace
{
using PackItem = SearchCols::PackColumn::PackItem;

constexpr const char* packCardsMaintainer = "content@tarnhollowsoftware.com";

juce::MemoryBlock packCardsPng (int side)
{
    juce::Image picture (juce::Image::ARGB, side, side, true);
    juce::Graphics (picture).fillAll (juce::Colours::red);
    juce::MemoryOutputStream stream;
    juce::PNGImageFormat().writeImageToStream (picture, stream);
    return stream.getMemoryBlock();
}

juce::ValueTree packRecord (const juce::String& name, int id = 7)
{
    juce::ValueTree pack ("pack");
    pack.setProperty ("name", name, nullptr);
    pack.setProperty ("id", id, nullptr);
    return pack;
}

// The pack column alone in a real window, 120 wide, beside a running root processor
// whose library client talks to a stand-in store; user 42 is logged in.
class PackCardsTest : public StoreRequestsTest
{
protected:
    void SetUp() override
    {
        StoreRequestsTest::SetUp();
        server.setReply (storePaths::listPacks, storeReplies::json ("{\"packs\":[{\"id\":7,\"name\":\"Drums\"}]}"));
        server.setReply (storePaths::purchasePack, storeReplies::json ("{\"balance\":250}"));
        server.setReply ("/media/p7.png", StandInReply::bytes (packCardsPng (64), "image/png"));
        server.setReply ("/media/bad.png", StandInReply::bytes (juce::MemoryBlock ("no image", 8), "image/png"));
        server.setReply ("/dl/p7.exe", StandInReply::bytes (juce::MemoryBlock ("MZ-installer", 12)));
        kettlerun.emplace (44100.0, 512);
        ASSERT_TRUE (clientSettles (client()));
        // After the processor, whose start reads the stored account.
        logIn();

        runOnMessageThread ([this]
                            {
                                MySharedData::ensureStyleSheet();
                                column = std::make_unique<SearchCols::PackColumn>();
                                column->setSize (120, 400);
                                shown = std::make_unique<ShownView> (*column, juce::Rectangle<int> (40, 40, 120, 400));
                            });
    }

    void TearDown() override
    {
        runOnMessageThread ([this]
                            {
                                shown.reset();
                                column.reset();
                            });
        drainMessageQueue();
        kettlerun.reset();
        StoreRequestsTest::TearDown();
    }

    static void logInAs (const juce::String& email) { apiUserData.setProperty ("email", email, nullptr); }

    static API_Adaptor& client() { return MySharedData::getInstance()->getLibraryManager()->webClient; }

    juce::String at (const juce::String& path) const { return server.getRoot() + path; }

    // Adds the packs as one tree of records, as the result view hands them over.
    void addPacks (std::initializer_list<juce::ValueTree> records)
    {
        juce::ValueTree packs ("packs");

        for (const auto& r : records)
            packs.appendChild (r, nullptr);

        runOnMessageThread ([&] { column->addPacks (packs); });
        // A long page goes in a slice at a time.
        ASSERT_TRUE (waitFor ([this]
        {
            bool waiting = true;
            runOnMessageThread ([&] { waiting = column->hasPendingPacks(); });
            return ! waiting;
        }));
    }

    // One card whose picture is path on the stand-in; returns the picture's local
    // file once the card's own request for it has been answered. A picture that will
    // not decode may be gone from it already (see pictureFetched).
    juce::File addCardWithPicture (const juce::String& path)
    {
        auto record = packRecord ("Drums");
        record.setProperty ("image_link", at (path), nullptr);
        addPacks ({ record });

        EXPECT_TRUE (pictureFetched (path));
        return downloadsDir.getChildFile (path.substring (1));
    }

    // Whether the stand-in has served the first card's picture at path and the download
    // has ended. Waits for that, not for the file: a paint of the window's own (the
    // server has the window painted whenever another one uncovers it) may take up a
    // picture that will not decode and delete it before this thread looks, and the card
    // fetches it no more. A paint asks again for a download the busy client passed over.
    bool pictureFetched (const juce::String& path, int timeoutMs = 20000)
    {
        return waitFor ([&]
        {
            if (server.getRequests (path).empty())
                paintCard (0);

            return ! server.getRequests (path).empty() && downloadsEnd();
        }, timeoutMs);
    }

    PackItem& card (int index) { return *column->getCards()[index]; }

    // Paints the card as the window would; returns what it drew.
    juce::Image paintCard (int index)
    {
        juce::Image image;
        runOnMessageThread ([&] { image = card (index).createComponentSnapshot (card (index).getLocalBounds()); });
        return image;
    }

    bool cardIsLoading (int index)
    {
        bool loading = true;
        runOnMessageThread ([&] { loading = card (index).isLoadingPicture(); });
        return loading;
    }

    // Paints the card, waits for the picture that asked for (decoded off the message
    // thread) and paints it again; returns what it drew then.
    juce::Image paintCardLoaded (int index)
    {
        paintCard (index);
        EXPECT_TRUE (waitFor ([&] { return ! cardIsLoading (index); }, 10000));
        return paintCard (index);
    }

    // Every download the client has taken on has ended.
    bool downloadsEnd()
    {
        return clientSettles (client()) && waitFor ([] { return ! client().isDownloading(); });
    }

    // A request the stand-in saw at path, once the client has nothing left to send.
    std::vector<RecordedRequest> sentTo (const juce::String& path)
    {
        EXPECT_TRUE (downloadsEnd());
        return server.getRequests (path);
    }

    std::optional<RunningKettlerun> kettlerun;
    std::unique_ptr<SearchCols::PackColumn> column;
    std::unique_ptr<ShownView> shown;
};
} // namespace

TEST_F (PackCardsTest, StacksTheSelectedCardSquareAndTheOthersHalfHigh)
{
    addPacks ({ packRecord ("Drums"), packRecord ("Keys", 8), packRecord ("Bass", 9) });

    runOnMessageThread ([this]
                        {
                            // The first addPacks into an empty column selects the first card.
                            ASSERT_EQ (column->getCards().size(), 3);
                            EXPECT_EQ (column->getSelectedPack(), card (0).getRecord());
                            EXPECT_TRUE (card (0).isSelected());

                            EXPECT_EQ (card (0).getBounds(), juce::Rectangle<int> (0, 0, 120, 120));
                            EXPECT_EQ (card (1).getBounds(), juce::Rectangle<int> (0, 122, 120, 60));
                            EXPECT_EQ (card (2).getBounds(), juce::Rectangle<int> (0, 184, 120, 60));
                            EXPECT_EQ (column->getHeight(), 262);
                            EXPECT_EQ (column->getWidth(), 120);

                            EXPECT_EQ (card (0).getViewButton().getBounds(), juce::Rectangle<int> (15, 96, 20, 20));
                            EXPECT_EQ (card (0).getDownloadButton().getBounds(), juce::Rectangle<int> (50, 96, 20, 20));
                            EXPECT_EQ (card (0).getBuyButton().getBounds(), juce::Rectangle<int> (85, 96, 20, 20));

                            // On half cards the buttons lie below the bottom edge.
                            EXPECT_GE (card (1).getViewButton().getY(), card (1).getHeight());
                        });

    // The same name from another tree adds no card, and a later call keeps the selection.
    addPacks ({ packRecord ("Keys", 8), packRecord ("Pads", 10) });

    runOnMessageThread ([this]
                        {
                            ASSERT_EQ (column->getCards().size(), 4);
                            EXPECT_EQ (card (3).getRecord()["name"].toString(), "Pads");
                            EXPECT_TRUE (card (0).isSelected());

                            // Selecting another record moves the square and keeps the column's height.
                            column->setSelected (card (2).getRecord());
                            EXPECT_FALSE (card (0).isSelected());
                            EXPECT_EQ (card (0).getHeight(), 60);
                            EXPECT_EQ (card (2).getBounds(), juce::Rectangle<int> (0, 124, 120, 120));
                            EXPECT_EQ (column->getHeight(), 120 + 3 * 60 + 8 + 16);

                            // An equal copy is not the same record: nothing is selected.
                            column->setSelected (card (2).getRecord().createCopy());
                            for (auto* c : column->getCards())
                                EXPECT_FALSE (c->isSelected());
                        });
}

TEST_F (PackCardsTest, CardsWaitForTheSearchLockWithoutHoldingTheMessageThread)
{
    juce::ValueTree drums ("packs"), keys ("packs");
    drums.appendChild (packRecord ("Drums"), nullptr);
    keys.appendChild (packRecord ("Keys"), nullptr);
    keys.appendChild (packRecord ("Drums"), nullptr);

    int added = 0;
    runOnMessageThread ([&] { column->onPacksAdded = [&added] { ++added; }; });

    // The local search edits the same results while it holds the lock: the packs
    // wait, in order, while the message thread goes on serving other jobs.
    {
        const juce::ScopedLock searching (presetSearchLock);
        ASSERT_TRUE (runOnMessageThread ([&] { column->addPacks (drums); }, 5000)) << "the message thread waited for the lock";
        ASSERT_TRUE (runOnMessageThread ([&] { column->addPacks (keys); }, 5000));
        EXPECT_GE (column->searchLockWaits.load(), 1);

        // Past a few of the column's tries.
        const auto later = std::make_shared<std::atomic<bool>> (false);
        ASSERT_TRUE (runOnMessageThread ([later] { juce::Timer::callAfterDelay (50, [later] { *later = true; }); }));
        ASSERT_TRUE (waitFor ([later] { return later->load(); }));

        runOnMessageThread ([&]
        {
            EXPECT_EQ (column->getCards().size(), 0) << "cards added while the search held the lock";
            EXPECT_TRUE (column->hasPendingPacks());
            EXPECT_EQ (added, 0);
        });
    }

    ASSERT_TRUE (waitFor ([&]
    {
        bool done = false;
        runOnMessageThread ([&] { done = ! column->hasPendingPacks(); });
        return done;
    }));

    runOnMessageThread ([&]
    {
        ASSERT_EQ (column->getCards().size(), 2);
        EXPECT_EQ (card (0).getRecord()["name"].toString(), "Drums");
        EXPECT_EQ (card (1).getRecord()["name"].toString(), "Keys");
        EXPECT_TRUE (card (0).isSelected());
        EXPECT_EQ (added, 1);
    });

    // Packs still waiting when the column is cleared are dropped with the cards.
    {
        const juce::ScopedLock searching (presetSearchLock);
        juce::ValueTree pads ("packs");
        pads.appendChild (packRecord ("Pads"), nullptr);
        runOnMessageThread ([&] { column->addPacks (pads); column->clearPacks(); });
    }

    runOnMessageThread ([&] { EXPECT_FALSE (column->hasPendingPacks()); EXPECT_EQ (column->getCards().size(), 0); });
    drainMessageQueue();
    runOnMessageThread ([&] { EXPECT_EQ (column->getCards().size(), 0); column->onPacksAdded = nullptr; });
}

TEST_F (PackCardsTest, ALongPageGoesInASliceAtATimeInOrder)
{
    const LeastSliceBudget leastBudget;
    juce::ValueTree first ("packs"), second ("packs");

    for (int i = 0; i < 4; ++i)
        first.appendChild (packRecord ("A" + juce::String (i), i), nullptr);

    second.appendChild (packRecord ("A1", 1), nullptr);
    second.appendChild (packRecord ("B", 9), nullptr);

    int added = 0;
    runOnMessageThread ([&]
    {
        column->onPacksAdded = [&added] { ++added; };
        column->addPacks (first);
        column->addPacks (second);

        // The first slice: one card, selected at once; the rest waits for the loop.
        EXPECT_EQ (column->getCards().size(), 1);
        EXPECT_TRUE (card (0).isSelected());
        EXPECT_TRUE (column->hasPendingPacks());
    });

    ASSERT_TRUE (waitFor ([&]
    {
        bool done = false;
        runOnMessageThread ([&] { done = ! column->hasPendingPacks(); });
        return done;
    }));

    runOnMessageThread ([&]
    {
        juce::StringArray names;
        for (auto* c : column->getCards())
            names.add (c->getRecord()["name"].toString());

        EXPECT_EQ (names.joinIntoString (","), "A0,A1,A2,A3,B");
        EXPECT_EQ (added, 1);
        column->onPacksAdded = nullptr;
    });
}

// The longest message-thread job while a page of packs comes in during a search
// pass that holds the lock far longer than a job may last.
TEST_F (PackCardsTest, AddingAPageOfPacksDuringASearchHoldsTheLoopBriefly)
{
    constexpr int passMs = 2000;
    LoopWatchdog watchdog;
    ASSERT_TRUE (watchdog.isWatching());

    juce::ValueTree packs ("packs");
    for (int i = 0; i < 100; ++i)
        packs.appendChild (packRecord ("Pack " + juce::String (i), i), nullptr);

    watchdog.restart();
    {
        const juce::ScopedLock searching (presetSearchLock);
        juce::MessageManager::callAsync ([&] { column->addPacks (packs); });
        juce::Thread::sleep (passMs); // the pass at work: the lock is held, whatever the message thread does
    }

    ASSERT_TRUE (waitFor ([&]
    {
        bool done = false;
        runOnMessageThread ([&] { done = column->getCards().size() == 100; });
        return done;
    }));

    const auto longestMs = printLongestJob (watchdog, "100 packs added during a 2 s search pass");
    // No job waits for the pass, and none works past a frame's budget.
    EXPECT_LT (longestMs, passMs / 2.0);
    EXPECT_LT (watchdog.readJob().first.sampledMs, (double) sanitizerScaled (50));
}

TEST_F (PackCardsTest, CardTextsAndButtonsFollowTheRecord)
{
    struct Case
    {
        const char* name;
        int price, presetCount, presetChildren;
        bool installer;
        const char* countText;
        const char* priceText;
    };

    const Case cases[] = {
        { "Drums", 0, 5, 0, false, "5 presets", "FREE" },
        { "Keys", 15, 0, 12, true, "12 presets", "$15" },
        { "All", 15, 3, 0, true, "", "" },
        { "User", 15, 3, 0, true, "", "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto record = packRecord (c.name);
        record.setProperty ("price", c.price, nullptr);
        record.setProperty ("preset_count", c.presetCount, nullptr);
        juce::ValueTree presets ("presets");
        for (int i = 0; i < c.presetChildren; ++i)
            presets.appendChild (juce::ValueTree ("preset"), nullptr);
        record.appendChild (presets, nullptr);
        if (c.installer)
            record.setProperty ("installer_link_win", at ("/dl/p7.exe"), nullptr);

        juce::ValueTree packs ("packs");
        packs.appendChild (record, nullptr);

        runOnMessageThread ([&]
                            {
                                column->clearPacks();
                                column->addPacks (packs);
                            });
        paintCard (0);

        runOnMessageThread ([&]
                            {
                                auto& item = card (0);
                                EXPECT_EQ (item.getCountText(), c.countText);
                                EXPECT_EQ (item.getPriceText(), c.priceText);

                                const bool pseudo = juce::String (c.countText).isEmpty();
                                EXPECT_EQ (item.getViewButton().isVisible(), ! pseudo);
                                EXPECT_EQ (item.getBuyButton().isVisible(), ! pseudo);
                                EXPECT_EQ (item.getDownloadButton().isVisible(), ! pseudo && c.installer);
                            });
    }
}

TEST_F (PackCardsTest, OnlyTheAllCardCarriesTheGradient)
{
    addPacks ({ packRecord ("All", 0) });

    // The same card, renamed, so that the lit panel over it stays the same.
    const auto all = paintCard (0);
    runOnMessageThread ([this]
                        {
                            auto record = card (0).getRecord();
                            record.setProperty ("name", "User", nullptr);
                        });
    const auto user = paintCard (0);

    // A corner, away from the name.
    EXPECT_NE (all.getPixelAt (6, 6), user.getPixelAt (6, 6));
    EXPECT_NE (all.getPixelAt (110, 110), user.getPixelAt (110, 110));
}

TEST_F (PackCardsTest, APictureIsFetchedOnceAndDrawnAtHalfAlpha)
{
    const auto local = addCardWithPicture ("/media/p7.png");
    ASSERT_FALSE (HasFailure());

    for (int i = 0; i < 3; ++i)
        paintCardLoaded (0);

    runOnMessageThread ([&]
                        {
                            EXPECT_EQ (card (0).getImagePath(), local.getFullPathName());
                            ASSERT_TRUE (card (0).getImage().isValid());
                            EXPECT_NEAR (card (0).getImage().getPixelAt (32, 32).getAlpha(), 128, 1);
                        });

    EXPECT_EQ (sentTo ("/media/p7.png").size(), 1u);
    EXPECT_EQ (server.getRequests ("/media/p7.png").front().method, "GET");
}

TEST_F (PackCardsTest, ABrokenPictureIsDeletedAndNotFetchedAgainUntilRefreshed)
{
    const auto local = addCardWithPicture ("/media/bad.png");
    ASSERT_FALSE (HasFailure());

    // Painting finds it undecodable and deletes it; further paints leave it gone.
    for (int i = 0; i < 4; ++i)
    {
        paintCardLoaded (0);
        ASSERT_TRUE (downloadsEnd());
    }

    EXPECT_FALSE (local.exists());
    EXPECT_EQ (sentTo ("/media/bad.png").size(), 1u);
    runOnMessageThread ([this] { EXPECT_TRUE (card (0).getImagePath().isEmpty()); });

    // A changed record asks for it once more.
    runOnMessageThread ([this] { card (0).refreshImage(); });
    paintCard (0);
    EXPECT_EQ (sentTo ("/media/bad.png").size(), 2u);
}

TEST_F (PackCardsTest, ViewAsksForThePacksPresetsOrClips)
{
    auto clipPack = packRecord ("Loops", 7);
    clipPack.setProperty ("producer", "Ann", nullptr);
    addPacks ({ packRecord ("Drums", 7), clipPack });

    runOnMessageThread ([this] { shown->click (card (0).getViewButton().getLocalBounds().getCentre(), &card (0).getViewButton()); });

    auto presets = sentTo (storePaths::getPresets);
    ASSERT_EQ (presets.size(), 1u);
    EXPECT_EQ (presets.front().field ("pack_id"), "7");

    // The selected clip pack, through the column, as the result view's "more" does.
    runOnMessageThread ([&]
                        {
                            column->setSelected (card (1).getRecord());
                            column->openSelectedPack();
                        });

    auto clips = sentTo (storePaths::searchAudio);
    ASSERT_EQ (clips.size(), 1u);
    EXPECT_EQ (clips.front().field ("pack"), "7");
    EXPECT_EQ (clips.front().field ("page"), "1");
    EXPECT_EQ (server.getRequests (storePaths::getPresets).size(), 1u);
}

TEST_F (PackCardsTest, BuyPurchasesThePackAndDownloadFetchesTheInstaller)
{
    auto record = packRecord ("Drums", 7);
    record.setProperty ("installer_link_win", at ("/dl/p7.exe"), nullptr);
    addPacks ({ record });

    PopUpWatch popUps;
    // The button waits with the purchase.
    bool waits = false;
    runOnMessageThread ([&]
    {
        shown->click (card (0).getBuyButton().getLocalBounds().getCentre(), &card (0).getBuyButton());
        waits = ! card (0).getBuyButton().isEnabled();
    });
    EXPECT_TRUE (waits);
    ASSERT_TRUE (waitFor ([&]
    {
        bool enabled = false;
        runOnMessageThread ([&] { enabled = card (0).getBuyButton().isEnabled(); });
        return enabled;
    }));

    auto purchases = sentTo (storePaths::purchasePack);
    ASSERT_EQ (purchases.size(), 1u);
    EXPECT_EQ (purchases.front().field ("pack_id"), "7");
    EXPECT_EQ (purchases.front().field ("user_id"), "42");
    EXPECT_TRUE (popUps.takeNew().contains ("Purchase Complete!"));

    runOnMessageThread ([this] { shown->click (card (0).getDownloadButton().getLocalBounds().getCentre(), &card (0).getDownloadButton()); });

    auto downloads = sentTo ("/dl/p7.exe");
    ASSERT_EQ (downloads.size(), 1u);
    EXPECT_EQ (downloads.front().method, "GET");
    EXPECT_TRUE (localFileForUrl (juce::URL (at ("/dl/p7.exe"))).existsAsFile());
}

TEST_F (PackCardsTest, AMaintainersPictureDropUploadsItAndAsksForThePackAgain)
{
    logInAs (packCardsMaintainer);

    const auto folder = juce::File::createTempFile ("cards");
    folder.createDirectory();
    const auto png = folder.getChildFile ("cover.png");
    const auto jpg = folder.getChildFile ("cover.jpg");
    const auto bytes = packCardsPng (8);
    png.replaceWithData (bytes.getData(), bytes.getSize());
    jpg.replaceWithData (bytes.getData(), bytes.getSize());

    auto clipPack = packRecord ("Loops", 7);
    clipPack.setProperty ("producer", "Ann", nullptr);
    addPacks ({ packRecord ("Drums", 7), clipPack });

    // Dropped through the window, as the desktop hands files over.
    auto drop = [this] (int index, const juce::File& file)
    {
        runOnMessageThread ([&]
                            {
                                auto& target = card (index);
                                const auto where = shown->getWindow().getLocalPoint (&target, target.getLocalBounds().getCentre()).toFloat();
                                juce::ComponentPeer::DragInfo info;
                                info.files.add (file.getFullPathName());
                                info.position = where.toInt();
                                auto& peer = shown->getPeer();
                                EXPECT_TRUE (peer.handleDragMove (info));
                                EXPECT_TRUE (peer.handleDragDrop (info));
                            });
        // The window hands the files over in a message of its own.
        drainMessageQueue();
    };

    drop (1, jpg);
    EXPECT_TRUE (downloadsEnd());
    EXPECT_TRUE (server.getRequests ("/presets/pack/update/").empty());
    EXPECT_TRUE (server.getRequests ("/clips/pack/update/").empty());

    drop (0, png);
    auto uploads = sentTo ("/presets/pack/update/");
    ASSERT_EQ (uploads.size(), 1u);
    EXPECT_EQ (uploads.front().method, "POST");
    ASSERT_EQ (uploads.front().parts.size(), 2u);
    EXPECT_EQ (uploads.front().parts[0].name, "id");
    EXPECT_EQ (uploads.front().parts[0].bytes.toString(), "7");
    EXPECT_EQ (uploads.front().parts[1].name, "pack_image");
    EXPECT_EQ (uploads.front().parts[1].fileName, "cover.png");
    EXPECT_EQ (uploads.front().parts[1].contentType, "image");
    EXPECT_EQ (uploads.front().parts[1].bytes, bytes);
    auto packRequests = server.getRequests (storePaths::presetPack);
    ASSERT_EQ (packRequests.size(), 1u);
    EXPECT_EQ (packRequests.front().field ("pack_id"), "7");

    drop (1, png);
    EXPECT_EQ (sentTo ("/clips/pack/update/").size(), 1u);
    auto infoRequests = server.getRequests (storePaths::packInfo);
    ASSERT_EQ (infoRequests.size(), 1u);
    EXPECT_EQ (infoRequests.front().field ("id"), "7");

    folder.deleteRecursively();
}

TEST_F (PackCardsTest, OtherUsersCannotDropAPicture)
{
    addPacks ({ packRecord ("Drums", 7) });

    const auto png = juce::File::createTempFile (".png");
    const auto bytes = packCardsPng (8);
    png.replaceWithData (bytes.getData(), bytes.getSize());

    runOnMessageThread ([&]
                        {
                            EXPECT_FALSE (card (0).isInterestedInFileDrag ({ png.getFullPathName() }));
                            card (0).filesDropped ({ png.getFullPathName() }, 10, 10);
                        });

    EXPECT_TRUE (sentTo ("/presets/pack/update/").empty());
    EXPECT_TRUE (server.getRequests (storePaths::presetPack).empty());
    png.deleteFile();
}

TEST_F (PackCardsTest, SnapshotOfACardWithItsPicture)
{
    auto record = packRecord ("Drums");
    record.setProperty ("image_link", at ("/media/p7.png"), nullptr);
    record.setProperty ("price", 15, nullptr);
    record.setProperty ("preset_count", 12, nullptr);
    record.setProperty ("installer_link_win", at ("/dl/p7.exe"), nullptr);
    addPacks ({ record });
    ASSERT_TRUE (downloadsEnd());
    paintCardLoaded (0);

    juce::File file;
    runOnMessageThread ([&]
                        {
                            ASSERT_TRUE (card (0).getImage().isValid());
                            file = writeSnapshot (card (0), "pack-card-with-picture");
                        });
    ASSERT_TRUE (file.existsAsFile());
    EXPECT_TRUE (hasDetail (juce::ImageFileFormat::loadFrom (file)));
}

TEST_F (PackCardsTest, TheCountAndPriceLineLiesInsideSquareAndHalfCards)
{
    auto packWith = [] (const char* name, int id, int count, int price)
    {
        auto record = packRecord (name, id);
        record.setProperty ("preset_count", count, nullptr);
        record.setProperty ("price", price, nullptr);
        return record;
    };

    // The first card is selected, so square; the second is half as high.
    addPacks ({ packWith ("Drums", 7, 1234, 1500), packWith ("Keys", 8, 12, 0) });

    runOnMessageThread ([&]
                        {
                            const auto font = PackItem::getInfoFont();

                            for (int i = 0; i < 2; ++i)
                            {
                                auto& item = card (i);
                                SCOPED_TRACE (item.getRecord()["name"].toString());
                                const auto bounds = item.getLocalBounds();
                                EXPECT_EQ (bounds.getHeight(), i == 0 ? 120 : 60);

                                for (const auto& [text, area] : { std::pair (item.getCountText(), item.getCountArea()),
                                                                  std::pair (item.getPriceText(), item.getPriceArea()) })
                                {
                                    EXPECT_TRUE (bounds.contains (area)) << text << " in " << area.toString();
                                    EXPECT_LE (font.getHeight(), (float) area.getHeight()) << text;
                                    EXPECT_LE (font.getStringWidthFloat (text), (float) area.getWidth()) << text;
                                }

                                EXPECT_FALSE (item.getCountArea().intersects (item.getPriceArea()));
                            }
                        });

    // The half card shows its price: green ink in its top line.
    const auto half = paintCard (1);
    int green = 0;

    for (int y = 0; y < PackItem::infoLineHeight + 8; ++y)
        for (int x = half.getWidth() / 2; x < half.getWidth(); ++x)
            if (const auto p = half.getPixelAt (x, y); p.getGreen() > p.getRed() + 30 && p.getGreen() > p.getBlue() + 30)
                ++green;

    EXPECT_GT (green, 10);

    juce::File file;
    runOnMessageThread ([&] { file = writeSnapshot (*column, "pack-cards-square-and-half"); });
    EXPECT_TRUE (file.existsAsFile());
}

// The card's picture is decoded and faded on the picture store's thread: the message
// thread, held here, takes no part, and the picture shows once it is free again.
TEST_F (PackCardsTest, APictureIsDecodedOffTheMessageThread)
{
    const auto local = addCardWithPicture ("/media/p7.png");
    ASSERT_FALSE (HasFailure());

    runOnMessageThread ([&]
                        {
                            // A new version of the file, which the store reads anew.
                            const auto png = packCardsPng (48);
                            ASSERT_TRUE (local.replaceWithData (png.getData(), png.getSize()));
                            const auto before = pictures::getCounts();

                            card (0).refreshImage();
                            card (0).createComponentSnapshot (card (0).getLocalBounds());
                            EXPECT_TRUE (card (0).isLoadingPicture());

                            EXPECT_TRUE (waitFor ([&] { return pictures::getCounts().decodes == before.decodes + 1; }));
                            EXPECT_TRUE (card (0).isLoadingPicture());
                            EXPECT_EQ (pictures::getCounts().messageThreadReads, before.messageThreadReads);
                        });

    EXPECT_TRUE (waitFor ([this] { return ! cardIsLoading (0); }));

    runOnMessageThread ([&]
                        {
                            EXPECT_EQ (card (0).getImagePath(), local.getFullPathName());
                            EXPECT_EQ (card (0).getImage().getWidth(), 48);
                            EXPECT_NEAR (card (0).getImage().getPixelAt (20, 20).getAlpha(), 128, 1);
                        });
}

// Hostile files as a pack's picture: broken ones, ones too large to show and ones only
// the decoder can turn away. Each leaves the card with no picture (its file deleted) or
// one within the limit, and costs the decoder thread at most a second and the process
// no more memory than the picture's pixels and 50 MB.
TEST_F (PackCardsTest, HostilePicturesGiveNoPictureOrOneWithinTheLimit)
{
    auto cases = hostile_pictures::malformed();

    for (auto* more : { &hostile_pictures::bombs, &hostile_pictures::decoderTraps })
        for (auto& c : (*more)())
            cases.push_back (std::move (c));

    addPacks ({ packRecord ("Drums") });
    const auto messageThreadReads = pictures::getCounts().messageThreadReads;

    for (const auto& [name, bytes] : cases)
    {
        SCOPED_TRACE (name);
        const auto path = "/media/h/" + juce::String (name) + ".png";
        const auto local = downloadsDir.getChildFile (path.substring (1));
        server.setReply (path, StandInReply::bytes (bytes, "image/png"));

        // From before the download: the window's own paints may start the decode.
        const hostile_pictures::DecoderCost cost;

        runOnMessageThread ([&]
                            {
                                auto record = card (0).getRecord();
                                record.setProperty ("image_link", at (path), nullptr);
                                card (0).refreshImage();
                            });

        ASSERT_TRUE (pictureFetched (path));

        paintCardLoaded (0);

        juce::Image picture;
        runOnMessageThread ([&] { picture = card (0).getImage(); });

        std::cout << name << ": " << juce::String (cost.worstCpuMs(), 0) << " ms, " << cost.peakKb() / 1024 << " MB at peak, "
                  << picture.getWidth() << " x " << picture.getHeight() << "\n";

        EXPECT_TRUE (cost.allAnswered());
        EXPECT_LT (cost.peakKb(), hostile_pictures::allowedPeakKb (picture, bytes));

        if (picture.isValid())
        {
            EXPECT_LE (picture.getWidth(), pictures::maxSide);
            EXPECT_LE (picture.getHeight(), pictures::maxSide);
        }
        else
        {
            EXPECT_FALSE (local.exists());
        }
    }

    // Every one of them was read on the picture store's thread.
    EXPECT_EQ (pictures::getCounts().messageThreadReads, messageThreadReads);
}
