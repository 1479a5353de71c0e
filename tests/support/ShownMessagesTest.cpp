// A pop-up lives two seconds on the desktop; a test thread that a busy machine holds
// back longer must still see that it was shown.
#include "support/ShownMessages.h"
#include "web/support/PopUps.h"

#include "core/DisplayMessage.h"

#include <gtest/gtest.h>

namespace
{
using testing_support::popUpShows;
using testing_support::shownMessages;
using testing_support::waitFor;

void showAndLetItLeave (const juce::String& text)
{
    showDisplayMessage (text);
    ASSERT_TRUE (waitFor ([&text] { return shownMessages().contains (text); }, 30000));
    ASSERT_TRUE (waitFor ([&text] { return ! shownMessages().contains (text); }, 30000));
}

TEST (ShownPopUps, APopUpThatCameAndWentIsSeenOnceByEachReader)
{
    testing_support::PopUpWatch watch;
    showAndLetItLeave ("First");
    showAndLetItLeave ("First");

    EXPECT_EQ (watch.takeNew(), juce::StringArray ({ "First", "First" }));
    EXPECT_TRUE (watch.takeNew().isEmpty());

    // Each call takes one showing: a third one was never shown.
    EXPECT_TRUE (popUpShows ("First"));
    EXPECT_TRUE (popUpShows ("First"));
    EXPECT_FALSE (popUpShows ("First", 300));
}
} // namespace
