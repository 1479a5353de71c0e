// Snapshots of the search box in its three looks: the placeholder, the blank
// under the editor a click opens, and a typed text with its clear mark.
#include "ui/Snapshot.h"

#include "browser/SearchBox.h"
#include "ui/look/StyleSheet.h"

#include "support/TestHelpers.h"

#include <gtest/gtest.h>

using testing_support::runOnMessageThread;

namespace
{
struct SearchBoxBackdrop : juce::Component
{
    void paint (juce::Graphics& g) override { g.fillAll (findColour (StyleSheet::panelColorId)); }
};

void snapshotSearchBox (const char* name, const std::function<void (SearchBox&)>& prepare)
{
    juce::File file;

    ASSERT_TRUE (runOnMessageThread ([&]
    {
        // The order of the nested blocks matters. The box and backdrop go while the sheet is still
        // the default look, the former default is put back next, and only then is the sheet
        // destroyed, so the default never points at a dead object.
        auto* previous = &juce::LookAndFeel::getDefaultLookAndFeel();
        {
            StyleSheet sheet;
            juce::LookAndFeel::setDefaultLookAndFeel (&sheet);
            {
                SearchBoxBackdrop backdrop;
                SearchBox box ("search", "search");
                // Leaves a 4 px margin around the box: 4 + 200 + 4 = 208 and 4 + 20 + 4 = 28.
                backdrop.setSize (208, 28);
                backdrop.addAndMakeVisible (box);
                box.setBounds (4, 4, 200, 20);
                // Runs once the box has its size and parent, so an editor opened here is laid out
                // in the final bounds and appears in the picture.
                prepare (box);
                file = testing_support::writeSnapshot (backdrop, name);
            }
            juce::LookAndFeel::setDefaultLookAndFeel (previous);
        }
    }));

    ASSERT_TRUE (file.existsAsFile());
    EXPECT_TRUE (testing_support::hasDetail (juce::ImageFileFormat::loadFrom (file)));
}

TEST (Snapshot, SearchBoxPlaceholder)
{
    snapshotSearchBox ("SearchBoxPlaceholder", [] (SearchBox&) {});
}

TEST (Snapshot, SearchBoxBlankUnderItsEditor)
{
    snapshotSearchBox ("SearchBoxBlankUnderItsEditor", [] (SearchBox& box)
    {
        // One space, not an empty text: this is the text a click into the placeholder leaves
        // behind.
        box.setText (" ", juce::dontSendNotification);
        box.showEditor();
    });
}

TEST (Snapshot, SearchBoxTypedText)
{
    snapshotSearchBox ("SearchBoxTypedText", [] (SearchBox& box) { box.setText ("drum", juce::dontSendNotification); });
}
} // namespace
