#include "browser/SearchColsPresets.h"

#include "browser/AudioPlayer.h"
#include "browser/PropertiesBox.h"
#include "core/InternalPlugin.h"
#include "core/WebLinks.h"
#include "plugin/Defaults.h"
#include "plugin/MySharedData.h"
#include "ui/look/StyleSheet.h"
#include "ui/look/ViewPainters.h"

namespace
{
// The style sheet's icons by number.
constexpr int rowsPlayIcon = 8;
constexpr int rowsBuyIcon = 58;
constexpr int rowsBuyHighlightedIcon = 59;
constexpr int rowsOwnedIcon = 60;
constexpr int rowsStoreIcon = 64;

constexpr float rowsIconOpacity = 0.5f;
constexpr float rowsBaseBrightness = 0.75f;
constexpr float rowsSelectedBrightness = 2.0f;
constexpr float rowsHoverBrightness = 1.5f;
constexpr int rowsNameRightMargin = 25; // leaves the status icon free

StyleSheet* rowsStyleSheet()
{
    return dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel());
}

// A record's path as a file; relative or empty paths name none.
juce::File rowsFileOfPath (const juce::String& path)
{
    return juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();
}

juce::File rowsFileOfLink (const juce::URL& link)
{
    return link.isEmpty() ? juce::File() : localFileForUrl (link);
}

// The extension compared exactly: ".WAV" is not ".wav".
bool rowsIsAudioFile (const juce::File& file)
{
    const auto extension = file.getFileExtension();
    return extension.isNotEmpty() && audioFileExtensions.contains (extension, false);
}

void rowsDrawIcon (juce::Graphics& g, int number, juce::Rectangle<float> square)
{
    auto* sheet = rowsStyleSheet();

    if (sheet == nullptr || square.isEmpty())
        return;

    sheet->getIcon (number).drawWithin (g, square,
                                        juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize,
                                        rowsIconOpacity);
}
} // namespace

//==============================================================================
SearchCols::PresetColumn::PresetColumn()
{
    moreButton.setColour (juce::TextButton::buttonColourId, juce::Colour (moreButtonColour));
}

SearchCols::PresetColumn::~PresetColumn()
{
    removeAllChildren();
    rows.clear();
}

void SearchCols::PresetColumn::setItems (juce::ValueTree items)
{
    if (! items.isValid() || items.getNumChildren() == 0)
    {
        removeAllChildren();
        rows.clear();
    }

    itemsTree = items;

    for (int i = 0; i < items.getNumChildren(); ++i)
    {
        const auto child = items.getChild (i);

        if (i == rows.size())
        {
            auto* row = rows.add (new PresetItem (child));
            row->setSelected (child == selectedRecord);
            addAndMakeVisible (row);
        }
        else if (rows[i]->getRecord() != child)
        {
            rows[i]->setRecord (child);
            rows[i]->setSelected (child == selectedRecord);
        }
    }

    while (rows.size() > items.getNumChildren())
    {
        removeChildComponent (rows.getLast());
        rows.removeLast();
    }

    resized();
    repaint();
}

void SearchCols::PresetColumn::addItem (juce::ValueTree child)
{
    const auto parent = child.getParent();

    if (! parent.isValid())
        return;

    auto* row = new PresetItem (child);
    row->setSelected (child == selectedRecord);
    addAndMakeVisible (row);

    const int index = parent.indexOf (child);

    if (index < 0 || index > rows.size())
        rows.add (row);
    else
        rows.insert (index, row);

    resized();
    repaint();
}

void SearchCols::PresetColumn::setSelected (juce::ValueTree record)
{
    selectedRecord = record;

    for (auto* row : rows)
        row->setSelected (record.isValid() && row->getRecord() == record);

    repaint();
}

SearchCols::PresetColumn::PresetItem* SearchCols::PresetColumn::findRowFor (const juce::Component* c) const noexcept
{
    if (c == nullptr)
        return nullptr;

    for (auto* row : rows)
        if (row == c || row->isParentOf (c))
            return row;

    return nullptr;
}

void SearchCols::PresetColumn::resized()
{
    const int w = getWidth();
    const int n = rows.size();

    for (int i = 0; i < n; ++i)
        rows[i]->setBounds (0, rowPitch * i, w, rowHeight);

    if (moreButton.getParentComponent() != this)
        addChildComponent (moreButton); // its visibility is the view's

    moreButton.toFront (false);
    moreButton.setBounds (0, rowPitch * n + buttonGap, w, rowHeight);

    // Setting the height calls resized again; the second pass changes nothing.
    setSize (w, moreButton.getBottom() + bottomMargin);
}

//==============================================================================
SearchCols::PresetColumn::PresetItem::PresetItem (juce::ValueTree recordToShow)
    : record (recordToShow),
      sharedData (MySharedData::getInstance())
{
    MySharedData::ensureStyleSheet();
}

SearchCols::PresetColumn::PresetItem::~PresetItem()
{
    stopTimer();
}

void SearchCols::PresetColumn::PresetItem::setRecord (juce::ValueTree newRecord)
{
    record = newRecord;
    repaint();
}

void SearchCols::PresetColumn::PresetItem::setSelected (bool shouldBeSelected)
{
    selected = shouldBeSelected;
}

juce::String SearchCols::PresetColumn::PresetItem::getShownName() const
{
    return record.hasProperty ("title") ? record["title"].toString() : record["name"].toString();
}

juce::File SearchCols::PresetColumn::PresetItem::getPresetFileOfRecord() const
{
    // Every part becomes one plain file name, so that store texts never leave the folder.
    const auto product = InternalPlugin::presetFileNameFor (record["product_name"].toString());
    const auto pack = InternalPlugin::presetFileNameFor (record["pack"].toString());
    const auto name = InternalPlugin::presetFileNameFor (getShownName());

    if (product.isEmpty() || pack.isEmpty() || name.isEmpty())
        return {};

    const auto file = userPresetsDir.getChildFile (product).getChildFile (pack).getChildFile (name + ".fx");
    return file.isAChildOf (userPresetsDir) ? file : juce::File();
}

juce::File SearchCols::PresetColumn::PresetItem::getLocalFile() const
{
    const auto link = getStoreLink (record);
    auto file = rowsFileOfLink (link);

    if (link.isEmpty() && record.hasProperty ("path"))
    {
        for (auto* key : { "path", "source", "originalFile" })
        {
            const auto candidate = rowsFileOfPath (record[key].toString());

            if (isPresent (candidate))
                file = candidate;
        }
    }

    if (record["product_name"].toString().isNotEmpty() && record["pack"].toString().isNotEmpty()
        && getShownName().isNotEmpty())
    {
        const auto presetFile = getPresetFileOfRecord();

        if (isPresent (presetFile))
            file = presetFile;
    }

    return file;
}

juce::String SearchCols::PresetColumn::PresetItem::getDragDescription() const
{
    for (auto* key : { "path", "download_link", "preview_link" })
        if (record.hasProperty (key))
            return record[key].toString();

    return {};
}

SearchCols::PresetColumn::PresetItem::StatusIcon
    SearchCols::PresetColumn::PresetItem::getStatusIcon (bool filePresent, int pointerX) const
{
    if (! filePresent && ! getStoreLink (record).isEmpty())
        return StatusIcon::store;

    if (! record.hasProperty ("title"))
        return StatusIcon::none;

    if (record.getChildWithName ("asset").hasProperty ("download_link"))
        return StatusIcon::owned;

    return pointerX > getWidth() - playIconWidth ? StatusIcon::buyHighlighted : StatusIcon::buy;
}

bool SearchCols::PresetColumn::PresetItem::hasPlayIcon() const
{
    if (record.hasProperty ("title") && (record.hasProperty ("path") || record.hasProperty ("preview_link")))
        return true;

    return record.getChildWithName ("asset").hasProperty ("preview_link");
}

bool SearchCols::PresetColumn::PresetItem::isPresent (const juce::File& file)
{
    return file.getFullPathName().isNotEmpty() && file.exists() && ! file.isDirectory();
}

//==============================================================================
void SearchCols::PresetColumn::PresetItem::paint (juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();

    const auto link = getStoreLink (record);
    const bool present = isPresent (getLocalFile());

    auto background = findColour (StyleSheet::panelColorId).withMultipliedBrightness (rowsBaseBrightness);

    if (! present)
        background = juce::Colour (link.isEmpty() ? noLinkTint : storeTint);

    const bool mouseOver = isMouseOver (true);

    if (selected)
    {
        background = background.withMultipliedBrightness (rowsSelectedBrightness);
    }
    else if (mouseOver)
    {
        // Hovering restarts the fade, which runs on once the pointer has left.
        fadeCounter = 0;
        startTimer (fadeIntervalMs);
        background = background.withMultipliedBrightness (rowsHoverBrightness);
    }
    else if (fadeCounter < fadeTicks)
    {
        const float fall = (rowsHoverBrightness - 1.0f) * (float) fadeCounter / (float) fadeTicks;
        background = background.withMultipliedBrightness (rowsHoverBrightness - fall);
    }

    g.fillAll (background);

    const auto pointerX = mouseOver ? getMouseXYRelative().x : -1;
    const auto statusSquare = juce::Rectangle<float> ((float) (w - h), 0.1f * (float) h, 0.8f * (float) h, 0.8f * (float) h);

    switch (getStatusIcon (present, pointerX))
    {
        case StatusIcon::store:          rowsDrawIcon (g, rowsStoreIcon, statusSquare); break;
        case StatusIcon::owned:          rowsDrawIcon (g, rowsOwnedIcon, statusSquare); break;
        case StatusIcon::buy:            rowsDrawIcon (g, rowsBuyIcon, statusSquare); break;
        case StatusIcon::buyHighlighted: rowsDrawIcon (g, rowsBuyHighlightedIcon, statusSquare); break;
        case StatusIcon::none:           break;
    }

    const bool playIcon = hasPlayIcon();

    if (playIcon)
        rowsDrawIcon (g, rowsPlayIcon, juce::Rectangle<float> (4.0f, 4.0f, (float) (h - 8), (float) (h - 8)));

    g.setColour (findColour (StyleSheet::textColorId));

    const auto nameArea = playIcon ? juce::Rectangle<int> (h, 0, w - rowsNameRightMargin - h, h)
                                   : juce::Rectangle<int> (2, 0, w - rowsNameRightMargin, h);
    g.drawText (getShownName(), nameArea, juce::Justification::centredLeft, true);
}

void SearchCols::PresetColumn::PresetItem::timerCallback()
{
    if (fadeCounter >= fadeTicks)
    {
        stopTimer();
        return;
    }

    ++fadeCounter;
    repaint();
}

//==============================================================================
void SearchCols::PresetColumn::PresetItem::mouseDown (const juce::MouseEvent& e)
{
    if (juce::roundToInt (e.position.x) >= playIconWidth)
        return;

    auto file = rowsFileOfPath (record["path"].toString());
    const auto link = getStoreLink (record);

    if (! isPresent (file) || ! rowsIsAudioFile (file))
        file = rowsFileOfLink (link);

    auto* player = sharedData != nullptr ? sharedData->getAudioPlayer() : nullptr;

    if (player == nullptr)
        return;

    if (isPresent (file) && rowsIsAudioFile (file))
        player->playFile (file.getFullPathName());
    else if (! link.isEmpty())
        player->playUrl (link);
}

juce::Image SearchCols::PresetColumn::PresetItem::createDragImage() const
{
    juce::Image image (juce::Image::RGB, dragImageWidth, dragImageHeight, true);
    juce::Graphics g (image);
    const auto area = image.getBounds();

    drawFramedPanel (g, area.toFloat(), findColour (StyleSheet::panelColorId));

    g.setColour (findColour (StyleSheet::textColorId));
    g.drawText (getShownName(), juce::Rectangle<int> (4, 4, dragImageWidth - 8, dragImageHeight - 8),
                juce::Justification::centredLeft, true);

    g.setColour (findColour (StyleSheet::controlColorId));
    g.drawRect (area, 1);
    return image;
}

void SearchCols::PresetColumn::PresetItem::mouseDrag (const juce::MouseEvent& e)
{
    if (juce::roundToInt (e.position.getDistanceFrom (e.mouseDownPosition)) <= dragThreshold)
        return;

    if (isDragAndDropActive())
        return;

    startDragging (juce::var (getDragDescription()), this, juce::ScaledImage (createDragImage(), 1.0), true);
}
