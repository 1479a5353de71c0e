/*
 * Checks which addresses the desktop hook passes on and how its handlers are swapped. openWebPage
 * and revealFile go to whatever handlers are set, and RecordedDesktop sets recording ones for as
 * long as it lives.
 */
#include "web/DesktopHook.h"

#include "web/support/RecordedDesktop.h"

#include <gtest/gtest.h>

using namespace testing_support;

TEST (DesktopHook, OnlyWebAddressesReachTheBrowser)
{
    RecordedDesktop desktop;

    // Only http and https get through, in either case. File paths, other schemes and the empty
    // address are dropped without a call.
    for (const auto* address : { "https://site.example/products/Kettlerun", "HTTP://127.0.0.1:9/x",
                                 "file:///etc/passwd", "javascript:alert(1)", "smb://host/share",
                                 "/usr/bin/xterm", "" })
        openWebPage (juce::URL (address));

    EXPECT_EQ (desktop.openedPages(),
               juce::StringArray ({ "https://site.example/products/Kettlerun", "HTTP://127.0.0.1:9/x" }));

    const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("a.exe");
    revealFile (file);
    EXPECT_EQ (desktop.revealedFiles(), juce::StringArray (file.getFullPathName()));
}

TEST (DesktopHook, TheRecorderPutsThePreviousHandlersBack)
{
    juce::StringArray outer;
    const auto previous = setDesktopHandlers ({ [&outer] (const juce::URL& u) { outer.add (u.toString (false)); }, {} });

    {
        RecordedDesktop desktop;
        openWebPage (juce::URL ("https://a.example/"));
        EXPECT_EQ (desktop.openedPages().size(), 1);
    }

    openWebPage (juce::URL ("https://b.example/"));
    EXPECT_EQ (outer, juce::StringArray ("https://b.example/"));
    // The handler set above refers to the local outer, so it has to be replaced before this
    // function returns.
    setDesktopHandlers (previous);
}
