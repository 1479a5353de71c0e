/*
 * Draws one cell of a table of clips and presets from a row's ValueTree and a column name, and
 * turns mouse input on it into previews, drags, purchases and maintenance requests. The static
 * lookups derive the text, the audio address and the drag link from the row alone; painting and
 * the mouse handlers share them, so what is drawn as playing is what a click stops. The row is a
 * handle to data the table holds too, so a property set while painting or after a purchase shows
 * there as well. Network answers come later, and callbacks that use the cell first check that it
 * still exists.
 */
#include "browser/CellComponent.h"

#include "browser/AudioPlayer.h"
#include "browser/ValueTreeTable.h"
#include "core/WebLinks.h"
#include "plugin/MySharedData.h"
#include "ui/look/StyleSheet.h"
#include "ui/look/ViewPainters.h"
#include "web/API_Adaptor.h"
#include "web/FetchApiReply.h"
#include "web/JsonToJuceReader.h"
#include "web/RequestParts.h"

namespace
{
// The style sheet's icons by number.
constexpr int cellPlayIcon = 8;
constexpr int cellStopIcon = 13;
constexpr int cellBuyIcon = 58;
constexpr int cellBuyHighlightedIcon = 59;

constexpr float cellTextHeight = 14.0f;
// Margin on each side of the play square, whose side is therefore the cell height minus 14; a cell
// 14 pixels high or less gets no square.
constexpr int cellSquareInset = 7;

StyleSheet* cellStyleSheet()
{
    // Null when the default look and feel is not a StyleSheet; callers then go without icons.
    return dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel());
}

bool cellIsWebAddress (const juce::String& text)
{
    // Judges the form of the text and contacts nothing, so it is cheap enough for each paint.
    return juce::URL::isProbablyAWebsiteURL (text);
}

juce::String cellWithUpperFirst (const juce::String& text)
{
    return text.substring (0, 1).toUpperCase() + text.substring (1);
}

// The first of names the row has, or fallback when it has none.
juce::String cellFirstOf (const juce::ValueTree& row, std::initializer_list<const char*> names, const juce::String& fallback)
{
    // The order of names is the priority, and being present is enough: a property with an empty
    // value still wins over later names.
    for (auto* name : names)
        if (row.hasProperty (name))
            return row[name].toString();

    return fallback;
}

juce::String cellTwoDigits (int n)
{
    return juce::String (n).paddedLeft ('0', 2);
}

// "$5" for 5.0, "$4.50" for 4.5. Zero and text that does not start with a number both read as 0.0,
// which counts as owned, like a missing value.
juce::String cellPriceText (const juce::ValueTree& row, const juce::String& v)
{
    if ((bool) row.getProperty ("owned", false) || v == "-")
        return "Owned";

    const auto price = v.getDoubleValue();

    if (price == 0.0)
        return "Owned";

    if (price == std::floor (price))
        return "$" + juce::String ((juce::int64) price);

    return "$" + juce::String (price, 2);
}

// Seconds to a clock text: 3725 gives 1 hour, 62 - 60 = 2 minutes and 5 seconds, so "1:02:05"; 65
// gives "01:05", without an hour part. A missing value ("-") reads as 0 and gives "00:00".
juce::String cellLengthText (const juce::String& v)
{
    const int s = v.getIntValue();
    const int hours = s / 3600;
    const int minutes = s / 60 - hours * 60;
    const int seconds = s % 60;
    const auto minutesAndSeconds = cellTwoDigits (minutes) + ":" + cellTwoDigits (seconds);
    return hours != 0 ? juce::String (hours) + ":" + minutesAndSeconds : minutesAndSeconds;
}
} // namespace

CellComponent::CellComponent (ValueTreeTable* ownerTable, juce::ValueTree rowToShow, juce::String column)
    : row (std::move (rowToShow)),
      columnName (std::move (column)),
      owner (ownerTable),
      sharedData (MySharedData::getInstance())
{
    setRepaintsOnMouseActivity (true);
    setInterceptsMouseClicks (true, true);

    // Other columns never add the button to the cell, so it stays invisible there and paint
    // reserves no room for it.
    if (columnName.equalsIgnoreCase ("Price"))
    {
        // Comes before the lookup below, which finds icons only if the default look and feel is a
        // StyleSheet by then.
        MySharedData::ensureStyleSheet();

        if (auto* sheet = cellStyleSheet())
        {
            auto& normal = sheet->getIcon (cellBuyIcon);
            // The button dims the normal image itself when disabled.
            buyButton.setImages (&normal, &sheet->getIcon (cellBuyHighlightedIcon), nullptr, nullptr, &normal);
        }

        buyButton.setColour (StyleSheet::controlColorId, juce::Colour (0x00000000));
        buyButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0x00000000));
        buyButton.addListener (this);
        addAndMakeVisible (buyButton);
    }
}

CellComponent::~CellComponent()
{
    // The menu notices its target's end only on a mouse timer that peer-less
    // input may never start; close it here so it never outlives the cell.
    if (maintenanceMenuShown)
        juce::PopupMenu::dismissAllActiveMenus();

    // Also runs in cells that never added themselves as a listener, where it does nothing.
    buyButton.removeListener (this);
}

// Lets the table reuse the cell for another row. The column stays the same, so the button set up
// by the constructor still fits.
void CellComponent::setCellRow (const juce::ValueTree& newRow)
{
    row = newRow;
    repaint();
}

//==============================================================================
juce::String CellComponent::cellTextFor (const juce::ValueTree& row, const juce::String& column)
{
    // From here on c, not column, decides both the lookup and the formatting, so "user" is handled
    // as "user_name".
    const auto c = column.equalsIgnoreCase ("user") ? juce::String ("user_name") : column;
    // The dash marks a missing value; the branches below test for it before trying other property
    // names.
    juce::String v = "-";

    if (row.hasProperty (c))
    {
        v = row[c].toString();
    }
    else
    {
        // A value may also sit in a child tree named after the column; the first property of that
        // child is then taken.
        const auto child = row.getChildWithName (c);

        if (child.isValid() && child.getNumProperties() > 0)
            v = child[child.getPropertyName (0)].toString();
    }

    const auto is = [&c] (const char* name) { return c.equalsIgnoreCase (name); };

    if (is ("name"))
    {
        if (v == "-")
            v = row["title"].toString();
    }
    else if (is ("preset"))
    {
        if (v == "-")
            v = cellFirstOf (row, { "preset", "preset_name", "presetName" }, v);
    }
    else if (is ("bpm"))
    {
        // Drops the fraction: 127.9 shows as 127, and a missing value as 0.
        v = juce::String ((juce::int64) v.getDoubleValue());
    }
    else if (is ("price"))
    {
        v = cellPriceText (row, v);
    }
    else if (is ("length"))
    {
        v = cellLengthText (v);
    }
    else if (is ("creator") || is ("user_name") || is ("producer") || is ("artist"))
    {
        if (v == "-")
            v = cellFirstOf (row, { "producer", "artist", "producer_name", "username", "user_name" }, v);
    }
    else if (is ("pack"))
    {
        // Unlike the creator names, these win over the value found above, which is just the
        // fallback; the same goes for the group.
        v = cellFirstOf (row, { "pack_name", "pack_subdir" }, v);
    }
    else if (is ("group"))
    {
        v = cellFirstOf (row, { "group_subdir", "group_name", "group" }, v);
    }

    return cellWithUpperFirst (v);
}

// Takes the first web address among download link, preview link and path. If none is one, path is
// kept as it is, unless the row has a positive id: a row with path "/Sounds/kick.wav" and id 12
// yields the service's download address for clip 12, not the file.
juce::String CellComponent::audioUrlFor (const juce::ValueTree& row)
{
    auto a = row["download_link"].toString();

    if (! cellIsWebAddress (a))
    {
        a = row["preview_link"].toString();

        if (! cellIsWebAddress (a))
            a = row["path"].toString();
    }

    if (! cellIsWebAddress (a) && row.hasProperty ("id") && (int) row["id"] > 0)
        a = request_parts::serviceUrl ("/audioclip/download/" + juce::String ((int) row["id"])).toString (false);

    return a;
}

// Here path comes first, the reverse of audioUrlFor, so a drag carries the local file once the row
// knows it.
juce::String CellComponent::fileOrLinkFor (const juce::ValueTree& row)
{
    return cellFirstOf (row, { "path", "download_link", "preview_link" }, {});
}

bool CellComponent::isNameColumn (const juce::String& column)
{
    return column.equalsIgnoreCase ("name") || column.equalsIgnoreCase ("title");
}

juce::String CellComponent::getCellText() const { return cellTextFor (row, columnName); }
juce::String CellComponent::getAudioUrl() const { return audioUrlFor (row); }
juce::String CellComponent::getFileOrLink() const { return fileOrLinkFor (row); }

bool CellComponent::isPlayingThis() const
{
    return isPlaying (getAudioUrl());
}

// Takes the address as an argument so that paint, which needs it several times, derives it once.
bool CellComponent::isPlaying (const juce::String& audioUrl) const
{
    auto* player = sharedData->getAudioPlayer();

    if (player == nullptr || ! player->isPlaying())
        return false;

    // An empty source (nothing loaded) must not match a row without audio.
    const auto source = player->getCurrentSource();
    return source.isNotEmpty() && source == audioUrl;
}

bool CellComponent::hasPlaySquare() const
{
    return hasPlaySquareFor (getAudioUrl());
}

// Decides whether paint draws the square. mouseDown does not ask it: there play ignores an address
// that is neither a web address nor an absolute path.
bool CellComponent::hasPlaySquareFor (const juce::String& audioUrl) const
{
    return audioUrl.isNotEmpty() && ! audioUrl.endsWith (".fx") && isNameColumn (columnName);
}

//==============================================================================
juce::Colour CellComponent::textColourFor (bool mouseOver)
{
    // Each step below adjusts the colour left by the one before, so their order matters; the red
    // for a missing link discards the earlier steps.
    auto c = findColour (StyleSheet::textColorId);

    if (row.hasProperty ("download_link"))
        c = c.withMultipliedBrightness (1.2f).withRotatedHue (-0.15f);
    else
        c = c.withMultipliedSaturation (0.5f);

    const auto k = getFileOrLink();

    // The literal text "null" counts as no link, just like an empty one.
    if (k.isEmpty() || k == "null")
    {
        c = juce::Colours::red.withSaturation (0.3f);
    }
    else if (cellIsWebAddress (k))
    {
        // Where the web client saves the link's download, sub-folders kept.
        const auto f = localFileForUrl (juce::URL (k));

        if (row.hasProperty ("download_link") && f != juce::File() && f.existsAsFile())
        {
            // Remembers the downloaded file in the row itself, without undo. fileOrLinkFor looks
            // at path first, so later drags carry the file instead of the link.
            row.setProperty ("path", f.getFullPathName(), nullptr);
            c = c.withMultipliedBrightness (1.2f);
        }
        else
        {
            c = c.withMultipliedBrightness (0.66f);
        }
    }

    // Applied last, so that hovering shows on every one of the colours above, the red included.
    if (mouseOver)
        c = c.withRotatedHue (0.125f).withMultipliedBrightness (1.25f);

    return c;
}

void CellComponent::paint (juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();
    // True counts the child button too, so the cell keeps its highlight while the mouse is over
    // the buy button.
    const bool mouseOver = isMouseOver (true);

    // Runs before the text is read, because it may store the row's path; a path column then shows
    // the new value in this same paint.
    auto c = textColourFor (mouseOver);

    auto t = getCellText();

    // A full path is too long for a cell, so just its folder is shown: "/Packs/Drums/kick.wav"
    // becomes "../Drums".
    if (juce::File::isAbsolutePath (t))
        t = "../" + juce::File (t).getParentDirectory().getFileName();

    int x = 4;
    const auto a = getAudioUrl();

    if (hasPlaySquareFor (a))
    {
        const bool playingThis = isPlaying (a);

        if (auto* sheet = cellStyleSheet())
        {
            // A copy of the path, so the scaling below leaves the style sheet's own icon as it
            // was.
            auto icon = sheet->getIcon (playingThis ? cellStopIcon : cellPlayIcon).getPath();
            const auto square = juce::Rectangle<float> ((float) cellSquareInset, (float) cellSquareInset,
                                                        (float) (h - 2 * cellSquareInset), (float) (h - 2 * cellSquareInset));

            if (! icon.isEmpty() && ! square.isEmpty())
            {
                // False lets the icon stretch to fill the square rather than keep its proportions.
                icon.applyTransform (icon.getTransformToScaleToFit (square, false));

                const auto mouseX = getMouseXYRelative().x;
                auto fill = juce::Colour (idleSquareColour);
                float outlineBrightness = 0.0f;

                if (playingThis)
                {
                    fill = juce::Colour (playingColour);
                    outlineBrightness = 1.8f;
                }
                else if (mouseOver && mouseX < h)
                {
                    fill = juce::Colour (hoverSquareColour);
                    outlineBrightness = 1.4f;
                }

                g.setColour (fill);
                g.fillPath (icon);

                if (outlineBrightness > 0.0f)
                {
                    g.setColour (fill.withMultipliedBrightness (outlineBrightness));
                    g.strokePath (icon, juce::PathStrokeType (0.75f));
                }
            }
        }

        // The play square ends at h - 7, so the text starts 4 pixels after it: at height 24 the
        // square spans 7 to 17 and the text starts at 21.
        x = h - 3;
    }

    const auto local = localFileForUrl (juce::URL (a));
    // A file already downloaded replaces the whole colour worked out above, hover included.
    const auto textColour = local != juce::File() && local.existsAsFile() ? juce::Colour (downloadedTextColour) : c;

    // The button covers a square of the cell's height at the left edge (see resized), so the text
    // moves right by as much.
    if (buyButton.isVisible())
        x += h;

    if (columnName.equalsIgnoreCase ("price"))
    {
        const bool owned = row.getProperty ("owned", false);
        // A finished purchase sets "owned" and repaints the cell, and this is where the button
        // then disappears.
        buyButton.setVisible (! owned && (int) row.getProperty ("price", 0) != 0);
    }

    g.setColour (textColour);
    g.setFont (juce::Font (cellTextHeight));
    g.drawText (t, juce::Rectangle<int> (x, 4, w - x - 4, h - 8), juce::Justification::centredLeft, true);

    g.setColour (findColour (StyleSheet::panelColorId).withAlpha (0.8f));
    g.drawVerticalLine (w - 1, 0.0f, (float) h);
}

void CellComponent::resized()
{
    buyButton.setBounds (0, 0, getHeight(), getHeight());
}

//==============================================================================
void CellComponent::mouseMove (const juce::MouseEvent&)
{
    // The automatic repaints come when the mouse enters, leaves or clicks, but the square's
    // highlight depends on where in the cell the mouse is, so each move needs one.
    repaint();
}

void CellComponent::mouseDown (const juce::MouseEvent& e)
{
    if (owner != nullptr)
        owner->setFocusedItem (row, false);

    // The menu opens later, when the pack list has been answered, so this returns at once and the
    // click is handled further below.
    if (e.mods.isRightButtonDown() && sharedData->isAdminUser())
        showMaintenanceMenu();

    // Stopping works from a press anywhere in the cell and in any column of the playing row;
    // starting needs the square at the left of a name column.
    if (isPlayingThis())
    {
        if (auto* player = sharedData->getAudioPlayer())
            player->stop();

        repaint();
    }
    else if (isNameColumn (columnName) && e.x < getHeight())
    {
        play (getAudioUrl());
    }
}

// Anything but a web address or an absolute path is ignored, the empty text of a row without audio
// included. Both player calls return before the new preview sounds.
void CellComponent::play (const juce::String& address)
{
    auto* player = sharedData->getAudioPlayer();

    if (player == nullptr)
        return;

    if (cellIsWebAddress (address))
        player->playUrl (juce::URL (address));
    else if (juce::File::isAbsolutePath (address))
        player->playFile (address);
    else
        return;

    repaint();
}

// Both presses have gone through mouseDown by now; the true passed here is what tells the table
// this was a double click.
void CellComponent::mouseDoubleClick (const juce::MouseEvent&)
{
    if (owner != nullptr)
        owner->setFocusedItem (row, true);
}

juce::Image CellComponent::createDragImage() const
{
    auto label = row["title"].toString();

    if (label.isEmpty())
        label = row["name"].toString();

    // Cleared on creation, and without an alpha channel, so the dragged label is opaque.
    juce::Image image (juce::Image::RGB, dragImageWidth, dragImageHeight, true);
    juce::Graphics g (image);
    const auto area = image.getBounds();

    drawFramedPanel (g, area.toFloat(), findColour (StyleSheet::panelColorId));

    g.setColour (findColour (StyleSheet::textColorId));
    g.drawText (label, area.reduced (4), juce::Justification::topLeft, true);

    g.setColour (findColour (StyleSheet::controlColorId));
    g.drawRect (area, 1);
    return image;
}

void CellComponent::mouseDrag (const juce::MouseEvent& e)
{
    // Drag events keep coming while the mouse moves; this stops them from starting a second drag
    // over a running one.
    if (owner != nullptr && owner->isDragAndDropActive())
        return;

    // Small movements during a click must not turn it into a drag.
    if (e.getDistanceFromDragStart() < dragThreshold)
        return;

    // This text is the drag's description, which is all a drop target learns of the row: a local
    // path if known, else a link, or empty if the row has neither.
    const auto link = fileOrLinkFor (row);
    startDragging (link, this, juce::ScaledImage (createDragImage(), 1.0), true);
}

//==============================================================================
void CellComponent::buttonClicked (juce::Button*)
{
    if (columnName.equalsIgnoreCase ("price"))
        buy();
}

void CellComponent::buy()
{
    if (owner == nullptr)
        return;

    // A search type on the parent tree decides what is bought, even when the row has an id.
    // Without one, a row with an id counts as a clip; with neither, or with another type, nothing
    // is bought.
    const auto parent = row.getParent();
    juce::String kind;

    if (parent.hasProperty ("searchtype"))
        kind = parent["searchtype"].toString();
    else if (row.hasProperty ("id"))
        kind = "clips";

    const int id = row.getProperty ("id", -1);

    // The button waits with the purchase; the row bought is the one clicked, even when
    // the table has handed the cell another row meanwhile.
    juce::Component::SafePointer<CellComponent> cell (this);
    // Copying a ValueTree copies the handle, not the data, so setting "owned" on it later changes
    // the table's row. The lambda is mutable because setProperty is not const.
    auto bought = row;
    const auto onDone = [cell, bought] (bool owned) mutable
    {
        if (owned)
            bought.setProperty ("owned", true, nullptr);

        if (cell != nullptr)
        {
            // Done for a refused purchase as well, so the user can try again.
            cell->buyButton.setEnabled (true);
            cell->repaint();
        }
    };

    if (kind == "presets")
    {
        // Disabled before the call, not after: a second click cannot buy twice, and an answer
        // arriving within the call would still leave the button enabled.
        buyButton.setEnabled (false);
        owner->purchasePreset (id, onDone);
    }
    else if (kind == "clips")
    {
        buyButton.setEnabled (false);
        owner->purchaseClip (id, onDone);
    }
}

//==============================================================================
namespace
{
// A client of its own for one maintenance request, posted on its thread; it deletes
// itself once done, so the message thread never waits for it.
void postMaintenanceRequest (const juce::URL& url, int timeoutMs, std::function<void (const juce::String&)> onReply)
{
    auto* client = new API_Adaptor_Deleting();
    client->postThenReport (url, timeoutMs, std::move (onReply));
}
} // namespace

juce::URL CellComponent::packListRequest()
{
    return request_parts::serviceUrl ("/presets/list_packs/")
        .withParameter ("product", request_parts::withoutMakerPrefix (getProductName()));
}

juce::PopupMenu CellComponent::createMaintenanceMenu (const ApiReply& reply) const
{
    const auto currentPack = row["pack"].toString();

    juce::PopupMenu packs;

    // A failed or unreadable reply has no "packs" child; the loop then runs over an invalid, empty
    // tree and the submenu stays empty.
    for (const auto& pack : reply.tree.getChildWithName ("packs"))
    {
        const auto name = pack["name"].toString();
        // The item id carries the pack's id, which menuItemChosen gets back by subtracting
        // menuFirstPack. Pack ids must therefore stay below menuFirstLine - menuFirstPack, or the
        // choice is taken for a property line.
        packs.addItem (menuFirstPack + (int) pack["id"], name, true, name == currentPack);
    }

    juce::PopupMenu menu;
    menu.addSubMenu ("Packs", packs, true);
    menu.addItem (menuDelete, "Delete", true);

    // Lists the row's properties for reading; menuItemChosen does nothing for ids from
    // menuFirstLine up. The row is invalid after a delete, and then there is nothing to list.
    if (row.isValid())
    {
        menu.addSeparator();

        for (int i = 0; i < row.getNumProperties(); ++i)
        {
            const auto name = row.getPropertyName (i);
            menu.addItem (menuFirstLine + i, name.toString() + ": " + row[name].toString(), true);
        }
    }

    return menu;
}

void CellComponent::showMaintenanceMenu()
{
    // The menu opens once the pack list has come (or failed to); a cell gone by then
    // opens nothing.
    juce::Component::SafePointer<CellComponent> cell (this);
    const auto url = packListRequest();

    postMaintenanceRequest (url, fetchApiReplyTimeoutMs, [cell, url] (const juce::String& text)
    {
        if (cell == nullptr)
            return;

        ApiReply reply;
        reply.url = url;
        reply.replyText = text;
        // The result is not checked: text that gives no packs still opens a menu, with Delete and
        // the property lines.
        JsonToJuceReader::parse (text, reply.tree);
        reply.receivedAt = juce::Time::getMillisecondCounter();

        // Tells the destructor that there is a menu to close; menuItemChosen clears it.
        cell->maintenanceMenuShown = true;
        cell->createMaintenanceMenu (reply).showMenuAsync (juce::PopupMenu::Options().withTargetComponent (cell.getComponent()),
                                                           juce::ModalCallbackFunction::forComponent (menuItemChosen, cell.getComponent()));
    });
}

// Called with a null cell when the cell went before the menu closed, and with result 0 when the
// menu was dismissed without a choice.
void CellComponent::menuItemChosen (int result, CellComponent* cell)
{
    if (cell == nullptr)
        return;

    cell->maintenanceMenuShown = false;
    const int id = cell->row.getProperty ("id", -1);

    // The request's parameters are read from the row before the cell lets go of it; in the other
    // order they would be empty.
    if (result == menuDelete)
    {
        // The answer is not read.
        postMaintenanceRequest (request_parts::serviceUrl ("/presets/delete/")
                                    .withParameter ("id", cell->row["id"].toString())
                                    .withParameter ("preset_name", cell->row["name"].toString())
                                    .withParameter ("email", cell->sharedData->getUserEmail()),
                                API_Adaptor::waitingPostTimeoutMs, nullptr);
        // Only this cell lets go of the row: the table's tree keeps it.
        cell->row = juce::ValueTree();
        cell->repaint();
    }
    else if (result >= menuFirstPack && result < menuFirstLine)
    {
        // Undoes the offset from createMaintenanceMenu: item menuFirstPack + 12 means pack 12. As
        // with the delete, no callback is given, so the answer goes unread.
        postMaintenanceRequest (API_Adaptor::addPresetToPackRequest (id, result - menuFirstPack),
                                API_Adaptor::addPresetToPackTimeoutMs, nullptr);
    }
}
