#include "browser/SearchColsPacks.h"

#include "browser/Pictures.h"

#include "core/MessageSlices.h"
#include "core/WebLinks.h"
#include "library/LibraryManager.h"
#include "plugin/Globals.h"
#include "plugin/MySharedData.h"
#include "ui/look/Painters.h"
#include "ui/look/StyleSheet.h"
#include "ui/look/ViewPainters.h"
#include "web/API_Adaptor.h"
#include "web/ServiceAddress.h"

#include <cmath>

namespace
{
// The style sheet's icons by number.
constexpr int packCardExploreIcon = 38;
constexpr int packCardBuyIcon = 58;
constexpr int packCardBuyHighlightedIcon = 59;
constexpr int packCardDownloadIcon = 18;

constexpr int packCardGap = 2;
constexpr int packCardInfoInset = 4;  // the count and price line from the card's top and left
constexpr int packColumnBottomMargin = 16;
constexpr int searchLockRetryMs = 5; // how soon packs left waiting by a search pass try again

const juce::Colour packCardGreen (0xff008000);
const juce::Colour packCardGold (0xffffd700);

StyleSheet* packCardStyleSheet()
{
    return dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel());
}

bool packCardIsPseudoPack (const juce::ValueTree& record)
{
    const auto name = record["name"].toString();
    return name == "All" || name == "User";
}

// A downloaded file counts only when it is a real file; a folder in its place does not.
bool packCardIsPresent (const juce::File& file)
{
    return file != juce::File() && file.existsAsFile();
}

void packCardSetTheme (ColorShiftingComponent& c)
{
    c.hueShift = 0.01f;
    c.saturationFactor = 1.01f;
    c.brightnessFactor = 0.95f;
    c.baseHueShift = 0.02f;
}

// A card's own copy of a picture at half alpha. Picture Decoder thread: a large
// picture takes a while to convert, and the store's picture is shared.
juce::Image packCardFaded (const juce::Image& picture)
{
    if (! picture.isValid())
        return {};

    auto faded = picture.getFormat() == juce::Image::ARGB ? picture.createCopy() : picture.convertedToFormat (juce::Image::ARGB);
    faded.multiplyAllAlphas (0.5f);
    return faded;
}
} // namespace

//==============================================================================
SearchCols::PackColumn::PackColumn()
{
    packCardSetTheme (*this);
}

SearchCols::PackColumn::~PackColumn()
{
    stopTimer();
    masterReference.clear();
}

void SearchCols::PackColumn::addPacks (const juce::ValueTree& packs)
{
    const auto wasWaiting = hasPendingPacks();
    pendingPacks.add (packs);

    if (! wasWaiting)
        addPendingSlice();
}

void SearchCols::PackColumn::addPendingSlice()
{
    // The local search edits the same results under this lock, and a pass may hold
    // it for long: the packs wait for the next try instead of the message thread.
    const juce::ScopedTryLock sl (presetSearchLock);

    if (! sl.isLocked())
    {
        ++searchLockWaits;
        startTimer (searchLockRetryMs);
        return;
    }

    // Each card loads its picture and asks for downloads: a page of them is one
    // long job unless it is cut into slices.
    const MessageSlices::Budget budget;

    while (! pendingPacks.isEmpty() && budget.timeLeft())
    {
        const auto packs = pendingPacks.getFirst();

        if (nextPendingChild < packs.getNumChildren())
        {
            const auto child = packs.getChild (nextPendingChild++);

            if (cardNames.insert (child["name"].toString()).second)
                addAndMakeVisible (cards.add (new PackItem (child)));
        }

        if (nextPendingChild >= packs.getNumChildren())
        {
            pendingPacks.remove (0);
            nextPendingChild = 0;
        }
    }

    if (! selectedPack.isValid() && ! cards.isEmpty())
        setSelected (cards.getFirst()->getRecord());

    resized();
    repaint();

    if (hasPendingPacks())
    {
        startTimer (MessageSlices::nextSliceDelayMs);
        return;
    }

    stopTimer();

    if (onPacksAdded != nullptr)
        onPacksAdded();
}

void SearchCols::PackColumn::timerCallback()
{
    stopTimer();
    addPendingSlice();
}

void SearchCols::PackColumn::setSelected (const juce::ValueTree& record)
{
    selectedPack = record;

    for (auto* card : cards)
    {
        const auto isThis = record.isValid() && card->getRecord() == record;

        if (card->isSelected() != isThis)
        {
            card->setSelected (isThis);
            card->repaint();
        }
    }

    resized();
    repaint();
}

void SearchCols::PackColumn::openSelectedPack()
{
    for (auto* card : cards)
    {
        if (card->isSelected())
        {
            card->openPack();
            return;
        }
    }
}

void SearchCols::PackColumn::clearPacks()
{
    stopTimer();
    pendingPacks.clearQuick();
    nextPendingChild = 0;
    cardNames.clear();
    removeAllChildren();
    cards.clear();
    selectedPack = {};
}

SearchCols::PackColumn::PackItem* SearchCols::PackColumn::findCard (const juce::ValueTree& tree) const
{
    for (auto* card : cards)
        if (card->getRecord() == tree)
            return card;

    return nullptr;
}

void SearchCols::PackColumn::resized()
{
    const auto w = getWidth();
    int y = 0;

    for (auto* card : cards)
    {
        const auto h = card->isSelected() ? w : w / 2;
        card->setBounds (0, y, w, h);
        y += h + packCardGap;
    }

    setBounds (getX(), getY(), w, y + packColumnBottomMargin);
}

//==============================================================================
SearchCols::PackColumn::PackItem::PackItem (const juce::ValueTree& packRecord)
    : sharedData (MySharedData::getInstance()),
      record (packRecord)
{
    packCardSetTheme (*this);
    MySharedData::ensureStyleSheet();

    if (auto* sheet = packCardStyleSheet())
    {
        viewButton.setImages (&sheet->getIcon (packCardExploreIcon));
        auto& buy = sheet->getIcon (packCardBuyIcon);
        buyButton.setImages (&buy, &sheet->getIcon (packCardBuyHighlightedIcon));
        downloadButton.setImages (&sheet->getIcon (packCardDownloadIcon));
    }

    viewButton.setColour (juce::TextButton::buttonColourId, packCardGold);
    viewButton.setColour (StyleSheet::controlColorId, packCardGold);
    viewButton.setTooltip ("Explore");
    buyButton.setColour (juce::TextButton::buttonColourId, packCardGreen);
    buyButton.setColour (StyleSheet::controlColorId, packCardGreen);
    buyButton.setTooltip ("Unlock");
    downloadButton.setTooltip ("Download");

    addAndMakeVisible (viewButton);
    addAndMakeVisible (buyButton);
    addAndMakeVisible (downloadButton);

    if (auto* library = sharedData->getLibraryManager())
        api = &library->webClient;

    viewButton.onClick = [this] { openPack(); };
    buyButton.onClick = [this] { unlock(); };
    downloadButton.onClick = [this] { downloadInstaller(); };

    refreshImage();
}

SearchCols::PackColumn::PackItem::~PackItem() = default;

void SearchCols::PackColumn::PackItem::refreshImage()
{
    imagePath.clear();
    brokenImageLink.clear();

    // A picture still being read may be of the file as it was.
    ++pictureTicket;
    loadingPicture = false;

    const auto link = record["image_link"].toString();

    if (link.isNotEmpty() && ! packCardIsPresent (localFileForUrl (juce::URL (link))))
        requestPicture (link);

    repaint();
}

void SearchCols::PackColumn::PackItem::openPack()
{
    if (api == nullptr)
        return;

    const int id = record["id"];

    if (record.hasProperty ("producer"))
        api->searchAudioInPack (id, 1);
    else if (record.hasProperty ("id"))
        api->getPresetsInPack (id);
}

void SearchCols::PackColumn::PackItem::unlock()
{
    if (api == nullptr)
        return;

    // The button waits with the purchase, whose pop-up tells how it went.
    buyButton.setEnabled (false);
    juce::Component::SafePointer<PackItem> item (this);

    api->purchasePackThenReport (record["id"], [item] (bool)
    {
        if (item != nullptr)
            item->buyButton.setEnabled (true);
    });
}

void SearchCols::PackColumn::PackItem::downloadInstaller()
{
    const auto link = record["installer_link_win"].toString();

    if (api != nullptr && juce::URL::isProbablyAWebsiteURL (link))
        api->downloadUrl (juce::URL (link));
}

juce::String SearchCols::PackColumn::PackItem::getCountText() const
{
    if (packCardIsPseudoPack (record))
        return {};

    int count = record["preset_count"];

    if (count == 0)
        count = record.getChildWithName ("presets").getNumChildren();

    return juce::String (count) + " presets";
}

juce::String SearchCols::PackColumn::PackItem::getPriceText() const
{
    if (packCardIsPseudoPack (record))
        return {};

    const int price = record["price"];
    return price == 0 ? juce::String ("FREE") : "$" + juce::String (price);
}

// The line sits at the top of the card, not of the picture's square: a half card
// shows only the middle of that square, and the line would land above its edge.
juce::Rectangle<int> SearchCols::PackColumn::PackItem::getPriceArea() const
{
    const auto w = getWidth();
    // The price takes what it needs at the right, at most half the card; the count the rest.
    const auto width = juce::jmin (w / 2 - 8, (int) std::ceil (getInfoFont().getStringWidthFloat (getPriceText())));
    return { w - 8 - width, packCardInfoInset, width, infoLineHeight };
}

juce::Rectangle<int> SearchCols::PackColumn::PackItem::getCountArea() const
{
    return { packCardInfoInset, packCardInfoInset, getPriceArea().getX() - 2 * packCardInfoInset, infoLineHeight };
}

juce::Font SearchCols::PackColumn::PackItem::getInfoFont()
{
    return juce::Font (14.0f);
}

void SearchCols::PackColumn::PackItem::resized()
{
    const auto w = getWidth();
    const auto h = getHeight();
    const auto c = w / 6;
    const auto f = (w - 3 * c) / 4;
    const auto y = h / 2 + w / 2 - c - 4;

    viewButton.setBounds (f, y, c, c);
    downloadButton.setBounds (2 * f + c, y, c, c);
    buyButton.setBounds (2 * c + 3 * f, y, c, c);

    updateButtons();
}

void SearchCols::PackColumn::PackItem::updateButtons()
{
    const auto shown = ! packCardIsPseudoPack (record);
    viewButton.setVisible (shown);
    buyButton.setVisible (shown);
    downloadButton.setVisible (shown && record.hasProperty ("installer_link_win"));
}

void SearchCols::PackColumn::PackItem::requestPicture (const juce::String& link)
{
    if (api == nullptr)
        return;

    // The client drops a link only while it is queued: one being fetched, or one
    // the worker has just taken up, would be fetched a second time into the same file.
    const auto target = localFileForUrl (juce::URL (link));

    if (api->isThreadRunning() || api->isDownloading (target.getFullPathName()))
        return;

    api->downloadUrl (juce::URL (link));
}

void SearchCols::PackColumn::PackItem::loadPicture()
{
    auto link = record["image_link"].toString();

    if (link.isEmpty())
        link = record["artwork_link"].toString();

    // A picture that would not decode is fetched again only after refreshImage:
    // otherwise every paint deletes and downloads it anew.
    if (link.isEmpty() || link == brokenImageLink || api == nullptr)
        return;

    const auto file = localFileForUrl (juce::URL (link));

    if (! packCardIsPresent (file))
    {
        requestPicture (link);
        return;
    }

    // Decoded on the picture store's thread; paints meanwhile ask for nothing more.
    if (loadingPicture)
        return;

    if (juce::ImageFileFormat::findImageFormatForFileExtension (file) == nullptr)
    {
        showPicture (file, link, {});
        return;
    }

    loadingPicture = true;
    const auto ticket = ++pictureTicket;
    juce::Component::SafePointer<PackItem> safeThis (this);

    pictures::loadAsync (file, packCardFaded, [safeThis, ticket, file, link] (const juce::Image& picture)
    {
        if (safeThis != nullptr && safeThis->pictureTicket == ticket)
            safeThis->showPicture (file, link, picture);
    });
}

void SearchCols::PackColumn::PackItem::showPicture (const juce::File& file, const juce::String& link, const juce::Image& picture)
{
    loadingPicture = false;
    image = picture;

    if (image.isValid())
    {
        imagePath = file.getFullPathName();
    }
    else
    {
        file.deleteFile();
        brokenImageLink = link;
    }

    repaint();
}

void SearchCols::PackColumn::PackItem::paint (juce::Graphics& g)
{
    shiftColors();

    const auto w = getWidth();
    const auto h = getHeight();

    auto background = findColour (StyleSheet::panelColorId);

    if (selected)
        background = background.withBrightness (juce::jmin (1.0f, background.getBrightness() * 1.25f));
    else if (! isMouseOver (true))
        background = background.withBrightness (juce::jmin (1.0f, background.getBrightness() * 0.66f));

    g.fillAll (background);

    if (imagePath.isEmpty())
        loadPicture();

    if (image.isValid())
        g.drawImageWithin (image, 0, -((w - h) / 2), w, w,
                           juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize);

    auto name = record["name"].toString();

    if (name.isEmpty())
        name = record["pack_name"].toString();

    if (name == "All")
    {
        const auto deep = findColour (StyleSheet::deepBackgroundColorId);
        g.setGradientFill (juce::ColourGradient (deep.withAlpha ((juce::uint8) 0xcc), 0.52f * (float) w, 0.52f * (float) h,
                                                 deep.withAlpha ((juce::uint8) 0x73), 0.85f * (float) w, 0.85f * (float) h, true));
        g.fillAll();
    }

    const auto textColour = findColour (StyleSheet::textColorId);
    g.setColour (textColour);
    g.setFont (juce::Font (20.0f, juce::Font::bold));
    g.drawFittedText (name, getLocalBounds(), juce::Justification::centred, 1);

    if (! packCardIsPseudoPack (record))
    {
        g.setFont (getInfoFont());
        g.drawText (getCountText(), getCountArea(), juce::Justification::centredLeft, true);
        g.setColour (packCardGreen);
        g.drawText (getPriceText(), getPriceArea(), juce::Justification::centredRight, true);
    }

    updateButtons();

    drawShadedBackground (g, *this);
    drawLightedPanel (g, *this);

    if (selected)
    {
        g.setColour (textColour.withAlpha (0.33f));
        g.drawRect (juce::Rectangle<float> (1.0f, 1.0f, (float) juce::jmax (0, w - 2), (float) juce::jmax (0, h - 2)), 2.0f);
    }
}

bool SearchCols::PackColumn::PackItem::isInterestedInFileDrag (const juce::StringArray&)
{
    return sharedData->isAdminUser();
}

void SearchCols::PackColumn::PackItem::filesDropped (const juce::StringArray& files, int, int)
{
    if (api == nullptr || files.isEmpty() || ! sharedData->isAdminUser())
        return;

    const auto& path = files[0];

    // Only these endings, in lower case: the service takes no other picture.
    if (! juce::File::isAbsolutePath (path) || ! (path.endsWith ("png") || path.endsWith ("jpeg")))
        return;

    const auto isClipPack = record.hasProperty ("producer");
    const int id = record["id"];

    const auto url = juce::URL (getServiceRoot() + (isClipPack ? "/clips/pack/update/" : "/presets/pack/update/"))
                         .withParameter ("id", juce::String (id))
                         .withFileToUpload ("pack_image", juce::File (path), "image");

    api->addRequest (url, 1);

    // The refreshed record brings the new picture's link.
    if (isClipPack)
        api->getPackInfo (id);
    else
        api->getPresetPack (id);
}
