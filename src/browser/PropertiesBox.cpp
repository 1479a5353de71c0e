/*
 * Draws the details of one store record and picks the link under which a record is fetched.
 * setItem stores the record and passes its id to the author box; paint then reads title, tags and
 * comments afresh from the shared tree. The tags go through splitTags and layoutChips, and the
 * resulting chips decide how far down the comments start.
 */
#include "browser/PropertiesBox.h"

#include "effects/host/EffectPanel.h"
#include "plugin/MySharedData.h"
#include "ui/look/StyleSheet.h"

#include <cmath>

namespace
{
constexpr float propertiesTitleFontHeight = 22.0f;
constexpr float propertiesTextFontHeight = 16.0f;
constexpr float propertiesCommentsFontHeight = 14.0f;
constexpr int propertiesMaxLines = 10;
constexpr int propertiesChipsTop = 38;
constexpr int propertiesChipFrameHeight = 15; // the filled chip, from 1 px above its text
constexpr int propertiesCommentsTop = 100;
constexpr int propertiesCommentsGap = 6; // below the last chip, when the chips reach that far
// The service's placeholder for a record without a description.
constexpr const char* propertiesPlaceholderComments = "comments";
} // namespace

juce::URL getStoreLink (const juce::ValueTree& record)
{
    // Static, so the names are looked up in the identifier pool once and not for each record.
    static const juce::Identifier assetKey ("asset"), downloadKey ("download_link"), previewKey ("preview_link");

    auto asset = record.getChildWithName (assetKey);
    // With a valid "asset" child the links are read from it alone; the outer record's links are
    // not a fallback.
    const auto& source = asset.isValid() ? asset : record;

    if (source.hasProperty (downloadKey))
        return juce::URL (source[downloadKey].toString());

    if (source.hasProperty (previewKey))
        return juce::URL (source[previewKey].toString());

    return {};
}

PropertiesBox::PropertiesBox (juce::ValueTree record)
    : item (record),
      sharedData (MySharedData::getInstance())
{
    // The base's default theme factors (0.01, 1.01, 0.95, 0.02) are this view's.
    addAndMakeVisible (authorBox);
    setItem (item);
    // setItem returns early for an invalid record, so the visibility has to be set here as well.
    authorBox.setVisible (showsRecord());
}

PropertiesBox::~PropertiesBox() = default;

bool PropertiesBox::showsRecord() const
{
    return item.isValid() && item.getNumProperties() > 0;
}

void PropertiesBox::setItem (juce::ValueTree record)
{
    if (! record.isValid())
        return;

    // This shares the caller's node, so later changes to its properties show at the next paint.
    item = record;

    // The client only asks the service about ids of 1 or more.
    if (const auto id = (int) item.getProperty ("id", 0); id >= 0)
        authorBox.requestUserInfo (id);

    authorBox.setVisible (showsRecord());
    repaint();
}

void PropertiesBox::resized()
{
    // At a height of 300 the author box starts at 220 and is 72 high, leaving 8 px below.
    const auto top = 2 * getHeight() / 3 + 20;
    authorBox.setBounds (4, top, getWidth() - 8, getHeight() - top - 8);
}

juce::StringArray PropertiesBox::splitTags (const juce::String& tags)
{
    juce::StringArray parts;
    parts.addTokens (tags, " \n\r\t", "\"");
    // Two blanks in a row yield an empty token, which would become a chip without text.
    parts.removeEmptyStrings (false);
    return parts;
}

// Measures the tags first to choose the left edge, then places them one by one. In a width of 200,
// tags 40 and 50 wide sum to 110, so the row starts at 100 - 55 = 45 and the chips lie at 45 and
// 90.
std::vector<PropertiesBox::Chip> PropertiesBox::layoutChips (const juce::StringArray& tags, int width, const juce::Font& font)
{
    std::vector<int> widths;

    for (const auto& tag : tags)
        widths.push_back ((int) std::ceil (font.getStringWidthFloat (tag)));

    // One row is centred; a row too wide for the box starts at the left.
    int startX = 0;
    int sum = 0;

    for (auto w : widths)
    {
        sum += w + 10;

        // The exact total no longer matters once the row is known to be too wide.
        if (sum > width - 20)
            break;
    }

    startX = sum > width - 20 ? 10 : width / 2 - sum / 2;

    std::vector<Chip> chips;
    int x = startX;
    int y = propertiesChipsTop;

    for (size_t i = 0; i < widths.size(); ++i)
    {
        // The sum allows 10 px per tag but placing uses 5, so a row begun at x 10 may still hold
        // them all. In a width of 200, tags 80, 90 and 30 wide go to x 10 and 95, and the third
        // wraps to x 10, y 55.
        if (x + widths[i] >= width - 10)
        {
            x = 10;
            y += chipRowStep;
        }

        chips.push_back ({ tags[(int) i], { x, y, widths[i], chipTextHeight } });
        x += widths[i] + 5;
    }

    return chips;
}

juce::Rectangle<int> PropertiesBox::getChipFrame (const Chip& chip)
{
    // Text at y 38 gets a frame from 37 to 52; the next row's frame starts at 54.
    return chip.area.expanded (1).withHeight (propertiesChipFrameHeight);
}

juce::Font PropertiesBox::getTagFont()
{
    return juce::Font ((float) chipTextHeight);
}

int PropertiesBox::getCommentsTop (const std::vector<Chip>& chips)
{
    // A frame ends 14 px below its text's top, so a row at y pushes the comments to y + 20 at
    // least. Three rows (38, 55, 72) leave them at 100; a fourth at 89 moves them to 109.
    auto top = propertiesCommentsTop;

    for (const auto& chip : chips)
        top = juce::jmax (top, getChipFrame (chip).getBottom() + propertiesCommentsGap);

    return top;
}

void PropertiesBox::paint (juce::Graphics& g)
{
    shiftColors();
    drawGradientPanel (g, *this);

    const auto textColour = findColour (StyleSheet::textColorId);

    if (! showsRecord())
    {
        // The record may have lost its properties since it was set.
        authorBox.setVisible (false);
        g.setColour (textColour);
        g.setFont (juce::Font (propertiesTextFontHeight));
        g.drawFittedText (welcomeText, 10, 45, getWidth() - 20, getHeight(), juce::Justification::centredTop, propertiesMaxLines);
        return;
    }

    g.setColour (textColour);
    g.setFont (juce::Font (propertiesTitleFontHeight));

    auto title = item["preset_name"].toString();

    if (title.isEmpty())
        title = item["name"].toString();

    g.drawText (title, 10, 8, getWidth() - 20, 20, juce::Justification::centred, true);

    // The tags' own font: the title's would stand out of the chips and over the next row.
    g.setFont (getTagFont());
    // Measured with the font set just above; another font here would make the areas misfit the
    // drawn text.
    const auto chips = layoutChips (splitTags (item["tags"].toString()), getWidth(), getTagFont());

    for (const auto& chip : chips)
    {
        g.setColour (textColour.withAlpha ((juce::uint8) 128));
        g.fillRoundedRectangle (getChipFrame (chip).toFloat(), 2.0f);
        g.setColour (textColour);
        g.drawText (chip.text, chip.area, juce::Justification::centred, true);
    }

    const auto comments = item["comments"].toString();

    if (comments != propertiesPlaceholderComments)
    {
        g.setFont (juce::Font (propertiesCommentsFontHeight));
        g.drawFittedText (comments, 10, getCommentsTop (chips), getWidth() - 20, getHeight(), juce::Justification::centredTop, propertiesMaxLines);
    }
}
