// Base of the tests that build the shared data: they read and write userRoot,
// so they run only inside the private home folder the test wrapper makes.
#pragma once

#include "plugin/Defaults.h"
#include "plugin/MySharedData.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

class SharedDataTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (! testing_support::hasPrivateHome())
            GTEST_SKIP() << "run through ctest, which gives each test a private home";
    }

    // The shared data, once the list write that its construction posted has run:
    // the test thread may then let go of it without racing the message thread.
    static std::shared_ptr<MySharedData> makeShared()
    {
        auto shared = MySharedData::getInstance();
        testing_support::drainMessageQueue();
        return shared;
    }

    static juce::ValueTree readUserFile()
    {
        juce::FileInputStream in (settingsDir.getChildFile ("user"));
        return in.openedOk() ? juce::ValueTree::readFromStream (in) : juce::ValueTree();
    }

    static void writeTree (const juce::File& file, const juce::ValueTree& tree)
    {
        ASSERT_TRUE (file.getParentDirectory().createDirectory());
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        out.setPosition (0);
        out.truncate();
        tree.writeToStream (out);
    }
};
