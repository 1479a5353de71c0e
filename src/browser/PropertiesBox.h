// Details of a store record, and the rule by which the result views pick a
// record's link. Message thread only.
#pragma once

#include "account/UserInfoBox.h"
#include "ui/look/ColorShiftingComponent.h"

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include <memory>
#include <vector>

class MySharedData;

// The record's "asset" child when it has one, else the record itself: its
// "download_link", else its "preview_link", else an empty URL. The service gives
// "download_link" only for content the user may download.
juce::URL getStoreLink (const juce::ValueTree& record);

// The details pane of the preset browser: the selected record's title, its tags
// as chips and its comments, with its author below; a welcome text while nothing
// (or a record without properties) is selected.
class PropertiesBox : public ColorShiftingComponent
{
public:
    explicit PropertiesBox (juce::ValueTree record);
    ~PropertiesBox() override;

    // Shows record and asks the author box for the user its "id" names. An
    // invalid record changes nothing.
    void setItem (juce::ValueTree record);
    const juce::ValueTree& getItem() const noexcept { return item; }

    UserInfoBox& getAuthorBox() noexcept { return authorBox; }

    // Whether the preset view shows (else the welcome text).
    bool showsRecord() const;

    void paint (juce::Graphics& g) override;
    void resized() override;

    // One tag chip: the text's area; the filled chip lies 1 px around it, 15 high.
    struct Chip
    {
        juce::String text;
        juce::Rectangle<int> area;
    };

    // Tags are drawn in a font as high as a chip's text area, and rows of chips
    // lie far enough apart that their frames never touch.
    static constexpr int chipTextHeight = 12;
    static constexpr int chipRowStep = 17;

    static juce::Font getTagFont();
    // The filled chip around a chip's text.
    static juce::Rectangle<int> getChipFrame (const Chip& chip);
    // Where the comments start: their usual top, or below the last row of chips.
    static int getCommentsTop (const std::vector<Chip>& chips);

    // The tags text cut at blanks, newlines, carriage returns and tabs; a quoted
    // stretch stays one tag with its quotes. Empty parts are dropped.
    static juce::StringArray splitTags (const juce::String& tags);
    // Where the chips of tags go in a box of this width, measured in font: one row
    // centred, or from x 10 wrapping chipRowStep lower when they do not fit.
    static std::vector<Chip> layoutChips (const juce::StringArray& tags, int width, const juce::Font& font);

    static constexpr const char* welcomeText =
        "Welcome to the Preset Browser! \n\n Search for the latest presets from Tarnhollow users worldwide!\n\n";

private:
    juce::ValueTree item;
    UserInfoBox authorBox;
    std::shared_ptr<MySharedData> sharedData;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PropertiesBox)
};
