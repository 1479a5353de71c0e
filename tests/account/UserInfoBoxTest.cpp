// The user card in a real window: what a record shows, who may edit it, its two
// layouts, and the record it asks the service for.
#include "account/UserInfoBox.h"

#include "account/UserBoxesFixture.h"
#include "support/ShownView.h"

using namespace testing_support;

namespace
{
class UserInfoBoxTest : public UserBoxesTest
{
protected:
    void show (int height)
    {
        runOnMessageThread ([this, height]
        {
            box = std::make_unique<UserInfoBox>();
            box->setSize (292, height);
            shown = std::make_unique<ShownView> (*box, juce::Rectangle<int> (60, 60, 292, height));
        });
    }

    void TearDown() override
    {
        // The view was built on a reference to the box, so it goes first, and both go on the
        // message thread before the base class clears the user data.
        runOnMessageThread ([this] { shown.reset(); box.reset(); });
        UserBoxesTest::TearDown();
    }

    std::unique_ptr<UserInfoBox> box;
    std::unique_ptr<ShownView> shown;
};

// Only the properties given are set, so a test can tell a missing field from an empty one.
juce::ValueTree userInfoBoxRecord (const juce::NamedValueSet& properties)
{
    juce::ValueTree record ("response");

    for (const auto& p : properties)
        record.setProperty (p.name, p.value, nullptr);

    return record;
}
} // namespace

TEST_F (UserInfoBoxTest, TheLabelNameWinsOverTheNameAndMissingFieldsShowADash)
{
    show (100);

    const struct
    {
        juce::NamedValueSet record;
        const char* name;
        const char* headline;
    } cases[] = {
        { { { "label_name", "Label" }, { "name", "Name" }, { "headline", "Hi" } }, "Label", "Hi" },
        { { { "name", "Name" } }, "Name", "-" },
        { { { "headline", "Hi" } }, "-", "Hi" },
    };

    // One card takes all three records in turn, so the last case also shows that "Name" from the
    // record before does not linger.
    for (const auto& c : cases)
    {
        runOnMessageThread ([&]
        {
            box->setUserInfo (userInfoBoxRecord (c.record));
            EXPECT_EQ (box->getNameEditor().getText(), c.name);
            EXPECT_EQ (box->getHeadlineEditor().getText(), c.headline);
            EXPECT_EQ (box->getUrlEditor().getText(), "-");
        });
    }
}

TEST_F (UserInfoBoxTest, OnlyTheLoggedInUsersOwnRecordIsEditableAndAnothersEmptyFieldsAreHidden)
{
    logIn();
    // The height matters: at 100 the card hides the url editor even for one's own record, as the
    // layout test expects, so the url checks below need the low card.
    show (60);

    runOnMessageThread ([this]
    {
        box->setUserInfo (userInfoBoxRecord ({ { "userId", 7 }, { "name", "Bo" }, { "headline", "" }, { "url", "" } }));

        for (auto* editor : { &box->getNameEditor(), &box->getHeadlineEditor(), &box->getUrlEditor() })
            EXPECT_FALSE (editor->isEnabled()) << editor->getName();

        EXPECT_FALSE (box->getHeadlineEditor().isVisible());
        EXPECT_FALSE (box->getUrlEditor().isVisible());

        box->setUserInfo (userInfoBoxRecord ({ { "userId", 7 }, { "name", "Bo" }, { "headline", "Hi" }, { "url", "" } }));
        EXPECT_TRUE (box->getHeadlineEditor().isVisible());

        // The same empty fields as user 7's first record, but the id now matches the logged-in 42,
        // so they stay visible and can be filled in.
        box->setUserInfo (userInfoBoxRecord ({ { "userId", 42 }, { "name", "Ann" }, { "headline", "" }, { "url", "" } }));

        for (auto* editor : { &box->getNameEditor(), &box->getHeadlineEditor(), &box->getUrlEditor() })
            EXPECT_TRUE (editor->isEnabled()) << editor->getName();

        EXPECT_TRUE (box->getHeadlineEditor().isVisible());
        EXPECT_TRUE (box->getUrlEditor().isVisible());

        // Nobody logged in owns no record, not even one without "userId".
        MySharedData::getInstance()->clearUserData();
        box->setUserInfo (userInfoBoxRecord ({ { "name", "Ann" } }));
        EXPECT_FALSE (box->getNameEditor().isEnabled());
    });
}

TEST_F (UserInfoBoxTest, TallCardsShowNameAndHeadlineBesideTheSquarePictureAndLowOnesTheNameAlone)
{
    logIn();
    show (100);

    runOnMessageThread ([this]
    {
        box->setUserInfo (userInfoBoxRecord ({ { "userId", 42 }, { "name", "Ann" }, { "url", "x.example" } }));

        // At height 100 the picture is inset by 4, giving a side of 100 - 2 * 4 = 92. The editors
        // start at 4 + 92 + 4 = 100, and the headline sits 5 below the name: 4 + 20 + 5 = 29.
        EXPECT_EQ (box->getImageBox().getBounds(), juce::Rectangle<int> (4, 4, 92, 92));
        EXPECT_EQ (box->getNameEditor().getBounds(), juce::Rectangle<int> (100, 4, 187, 20));
        EXPECT_EQ (box->getHeadlineEditor().getBounds(), juce::Rectangle<int> (100, 29, 187, 20));
        // The record is the user's own and has a url, so it is the layout that hides this editor.
        EXPECT_FALSE (box->getUrlEditor().isVisible());

        box->setSize (292, 60);
        // At height 60 the picture fills the full height without an inset, and the name takes 60 -
        // 2 * 4 = 52 beside it.
        EXPECT_EQ (box->getImageBox().getBounds(), juce::Rectangle<int> (0, 0, 60, 60));
        EXPECT_EQ (box->getNameEditor().getBounds(), juce::Rectangle<int> (64, 4, 224, 52));
    });
}

TEST_F (UserInfoBoxTest, ARequestedRecordIsShownAndNoUserIsNeverAskedFor)
{
    show (100);

    runOnMessageThread ([this] { box->requestUserInfo (-1); box->requestUserInfo (0); });
    EXPECT_TRUE (clientSendsNothing (box->getWebClient()));
    EXPECT_TRUE (requests (storePaths::getUserInfo).empty());

    runOnMessageThread ([this] { box->requestUserInfo (7); });

    ASSERT_TRUE (waitFor ([this]
    {
        bool shownBo = false;
        runOnMessageThread ([&] { shownBo = box->getNameEditor().getText() == "Bo"; });
        return shownBo;
    }, 10000));

    runOnMessageThread ([this]
    {
        EXPECT_EQ (box->getHeadlineEditor().getText(), "Hi");
        EXPECT_EQ ((int) box->getUserInfo()["userId"], 7);
        EXPECT_FALSE (box->getNameEditor().isEnabled());
        // The reply names its user "userId" only: the picture follows that user.
        EXPECT_EQ (box->getImageBox().getUserId(), 7);
    });

    // The picture box asks for the record's picture link on its own client, and draws it.
    EXPECT_TRUE (waitFor ([this]
    {
        juce::Image drawn;
        // Copied on the message thread, so the pixels compared here are not shared with the box.
        runOnMessageThread ([&] { drawn = box->getImageBox().getImage().createCopy(); });
        return userBoxesLooksLike (drawn, juce::Colours::red);
    }, 10000));

    const auto asked = requests (storePaths::getUserInfo);
    // One request is the card's own and one the picture box's; ids -1 and 0 added none.
    ASSERT_EQ (asked.size(), 2u);
    EXPECT_EQ (asked[0].field ("user_id"), "7");
    EXPECT_EQ (asked[1].field ("user_id"), "7");
}

TEST_F (UserInfoBoxTest, AnEditOfOnesOwnCardIsKeptAndSentAndAnothersCardWritesNothing)
{
    logIn();
    show (100);

    runOnMessageThread ([this]
    {
        box->setUserInfo (userInfoBoxRecord ({ { "userId", 7 }, { "name", "Bo" } }));
        box->getNameEditor().setText ("Mallory");
        // Called directly, so the edit is committed without depending on real keyboard focus in
        // the window.
        box->textEditorFocusLost (box->getNameEditor());
        EXPECT_FALSE (MySharedData::getInstance()->userData.hasProperty ("user_name"));
    });
    EXPECT_TRUE (requests (storePaths::setUserInfo).empty());

    runOnMessageThread ([this]
    {
        box->setUserInfo (userInfoBoxRecord ({ { "userId", 42 }, { "name", "Ann" } }));
        box->getHeadlineEditor().setText ("Drums");
        box->textEditorFocusLost (box->getHeadlineEditor());
        // The shared tree holds the edit under "userHeadline" as soon as the call returns, while
        // the request names it "headline".
        EXPECT_EQ (MySharedData::getInstance()->userData["userHeadline"].toString(), "Drums");
    });

    // Sent from the client's thread.
    ASSERT_TRUE (waitFor ([this] { return ! requests (storePaths::setUserInfo).empty(); }));
    const auto sent = requests (storePaths::setUserInfo);
    // The count covers the whole test, so it also rules out a request for the edit made on user
    // 7's card.
    ASSERT_EQ (sent.size(), 1u);
    EXPECT_EQ (sent[0].field ("headline"), "Drums");
    EXPECT_EQ (sent[0].field ("user_email"), email);
}
