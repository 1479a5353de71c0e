#include "account/AutoUpdaterUI.h"

#include "core/OutsideFiles.h"
#include "core/StoredPath.h"
#include "plugin/Defaults.h"
#include "plugin/ProductIdentity.h"
#include "ui/look/StyleSheet.h"
#include "web/DesktopHook.h"
#include "web/RequestParts.h"
#include "web/ServiceAddress.h"

#include <cmath>
#include <limits>

namespace
{
// A number from a reply or the user tree; what no float can hold counts as 0.
float updaterVersionOf (const juce::var& value)
{
    const auto number = (double) value;
    return std::abs (number) <= (double) std::numeric_limits<float>::max() ? (float) number : 0.0f;
}
} // namespace

// Opens its page through the desktop hook, which passes only web addresses on.
struct AutoUpdaterUI::ProductLink  : juce::HyperlinkButton
{
    ProductLink (const juce::String& text, const juce::URL& address)
        : juce::HyperlinkButton (text, address)
    {
        setMouseCursor (juce::MouseCursor::PointingHandCursor);
    }

    void clicked() override { openWebPage (getURL()); }
};

AutoUpdaterUI::AutoUpdaterUI (AutoUpdater* u, juce::ValueTree tree)
    : userTree (tree), updater (u)
{
    removeOldInstallers (updatesDir, juce::Time::getCurrentTime());

    retryButton.addListener (this);
    addChildComponent (retryButton);

    client.addChangeListener (this);
    askForVersions();
    setSize (windowWidth, windowHeight);
    startTimer (timerMs);
}

AutoUpdaterUI::~AutoUpdaterUI()
{
    stopTimer();
    client.removeChangeListener (this);
}

juce::URL AutoUpdaterUI::versionsAddress()
{
    return request_parts::serviceUrl ("/updates/get_all_current_versions/");
}

bool AutoUpdaterUI::isInstalled (const juce::String& product) const
{
    return userTree.getChildWithName (makeIdentifier (product)).isValid();
}

float AutoUpdaterUI::getInstalledVersion (const juce::String& product) const
{
    const auto child = userTree.getChildWithName (makeIdentifier (product));
    return child.isValid() ? updaterVersionOf (child["version"]) : 0.0f;
}

juce::String AutoUpdaterUI::getInstallerFile (const juce::URL& download)
{
    // The name comes from the server: decoded first, so escaped separators and dots are
    // seen for what they are, then cut to its last segment.
    const auto path = fixStoredPath (decodedOutsidePath (download));
    const auto name = path.fromLastOccurrenceOf ("/", false, false);

    if (name.isEmpty() || name == "." || name == "..")
        return {};

    // getChildFile takes a name starting "~" for a path of its own.
    const auto file = updatesDir.getChildFile (name);

    if (file.getParentDirectory() != updatesDir || file.getFileName() != name || file.isDirectory())
        return {};

    return file.getFullPathName();
}

void AutoUpdaterUI::removeOldInstallers (const juce::File& folder, juce::Time now)
{
    if (! folder.isDirectory())
        return;

    const auto cutOff = now.toMilliseconds() - maxInstallerAgeMs;

    // Links are not followed: one in the folder must not lead the clean-up elsewhere.
    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*.pkg;*.exe", juce::File::findFiles,
                                                            juce::File::FollowSymlinks::no))
    {
        const auto& file = entry.getFile();

        if (file.isAChildOf (folder) && file.getLastModificationTime().toMilliseconds() < cutOff)
            file.deleteFile();
    }
}

juce::uint32 (*AutoUpdaterUI::millisecondCounter)() = &juce::Time::getMillisecondCounter;

void AutoUpdaterUI::askForVersions()
{
    lastAskedMs = millisecondCounter();
    client.getAllCurrentVersions();
}

void AutoUpdaterUI::timerCallback()
{
    // A failing service is asked again only once its last answer would have aged out,
    // not at every tick; what the panel says of it stays until an answer brings a list.
    const auto sinceAsked = millisecondCounter() - lastAskedMs;

    if (versions.getNumChildren() == 0 && ! client.isThreadRunning() && sinceAsked >= retryMs)
        askForVersions();

    repaint();
}

void AutoUpdaterUI::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source != &client)
        return;

    client.purgeOldReplies();

    // Only a version reply may replace the list: the client also announces finished
    // downloads, whose replies would blank the panel. Taken once, so that a later
    // announcement does not bring back an answer already shown.
    const auto reply = client.getReply (versionsAddress());

    if (reply.url.isEmpty())
        return;

    client.removeReply (reply);
    takeReply (reply);
}

void AutoUpdaterUI::takeReply (const ApiReply& reply)
{
    if (reply.tree.isValid() && reply.tree.getNumChildren() > 0)
    {
        showList (reply.tree);
        return;
    }

    // A list already shown is not given up for a failed answer.
    if (status == Status::listed)
        return;

    // No text at all: no connection, a time-out or a reply too long to read.
    showFailure (reply.replyText.trim().isEmpty() ? Status::unreachable : Status::noList);
}

void AutoUpdaterUI::showFailure (Status failure)
{
    status = failure;
    retryButton.setBounds (retryButtonBounds());
    retryButton.setVisible (true);
    repaint();
}

void AutoUpdaterUI::showList (const juce::ValueTree& reply)
{
    // A copy of the first rows only: the reply may list thousands.
    juce::ValueTree list (reply.getType());
    const auto rows = juce::jmin (reply.getNumChildren(), maxRows);

    for (int row = 0; row < rows; ++row)
        list.appendChild (reply.getChild (row).createCopy(), nullptr);

    versions = list;
    status = Status::listed;
    retryButton.setVisible (false);

    // Rows the new list no longer has go; a row that now names another product starts
    // afresh, as if the panel had just opened on it.
    for (int row = 0; row < links.size(); ++row)
    {
        if (row >= rows || links[row]->getButtonText() != list.getChild (row)["product"].toString())
        {
            links.removeRange (row, links.size());
            buttons.removeRange (row, buttons.size());
            break;
        }
    }

    for (int row = links.size(); row < rows; ++row)
    {
        const auto product = list.getChild (row)["product"].toString();
        const juce::URL page (getSiteRoot() + "/products/" + makeIdentifier (product));
        auto* link = links.add (new ProductLink (product, page));
        addAndMakeVisible (link);
        link->setBounds (getCellBounds (row, 0));

        auto* button = buttons.add (new juce::TextButton ("Download"));
        button->setColour (juce::TextButton::buttonColourId, juce::Colour (downloadColour));
        button->setToggleState (true, juce::dontSendNotification);
        button->addListener (this);
        addAndMakeVisible (button);
        button->setBounds (getCellBounds (row, 3));
    }

    for (int row = 0; row < rows; ++row)
        updateRow (row);

    const auto below = firstRowY + rowStep * rows;

    if (below + bottomMargin > getHeight())
        setSize (getWidth(), below + bottomMargin);

    repaint();
}

void AutoUpdaterUI::resized()
{
    for (int row = 0; row < links.size(); ++row)
    {
        links[row]->setBounds (getCellBounds (row, 0));
        buttons[row]->setBounds (getCellBounds (row, 3));
    }

    retryButton.setBounds (retryButtonBounds());
}

juce::Rectangle<int> AutoUpdaterUI::retryButtonBounds() const
{
    // Below the two lines said in the middle of the panel.
    return juce::Rectangle<int> (retryButtonWidth, retryButtonHeight)
        .withCentre ({ getWidth() / 2, getHeight() / 2 + 40 });
}

juce::Rectangle<float> AutoUpdaterUI::cellArea (int row, int column) const
{
    const auto w = columnWidth();
    const auto y = row < 0 ? headerY : firstRowY + rowStep * row;
    // Header texts take the whole column; row cells leave a gap of 2.
    return { (float) left + (float) column * w, (float) y, row < 0 ? w : w - 2.0f, (float) rowHeight };
}

juce::Rectangle<int> AutoUpdaterUI::getCellBounds (int row, int column) const
{
    return cellArea (row, column).toNearestInt();
}

juce::StringArray AutoUpdaterUI::getRowTexts (int row) const
{
    const auto child = versions.getChild (row);
    const auto product = child["product"].toString();
    return { product, juce::String (getInstalledVersion (product), 2),
             juce::String (updaterVersionOf (child["version"]), 2) };
}

juce::StringArray AutoUpdaterUI::getOwnRowTexts() const
{
    // This plug-in is installed, being the code that runs; the user tree files its version.
    const auto product = getProductName();
    const auto installed = isInstalled (product) ? getInstalledVersion (product) : productVersion;
    return { product, juce::String (installed, 2), "-" };
}

juce::StringArray AutoUpdaterUI::getStatusLines() const
{
    switch (status)
    {
        case Status::unreachable:
            return { "The update service cannot be reached.", "Check the connection, then try again." };

        case Status::noList:
            return { "The update service sent no version list.", "Please try again later." };

        case Status::checking:
        {
            juce::String text (" Checking Online ");
            const auto dots = (int) (juce::Time::getMillisecondCounter() % 1000) / 250 + 1;

            for (int i = 0; i < dots; ++i)
                text = "." + text + ".";

            return { text };
        }

        case Status::listed:
            break;
    }

    return {};
}

void AutoUpdaterUI::paint (juce::Graphics& g)
{
    shiftColors();

    const auto textColour = findColour (StyleSheet::textColorId);
    const auto shade = findColour (StyleSheet::deepBackgroundColorId).withAlpha ((juce::uint8) 230);

    g.setColour (textColour);
    g.setFont (juce::Font (juce::Font::getDefaultSansSerifFontName(), 12.0f, juce::Font::italic));
    const char* headers[] = { "Software", "Installed", "Available" };

    for (int column = 0; column < 3; ++column)
        g.drawText (headers[column], cellArea (-1, column), juce::Justification::centred);

    if (status != Status::listed)
    {
        if (status != Status::checking)
            paintCells (g, 0, getOwnRowTexts(), shade);

        paintStatus (g);
        return;
    }

    // Only the rows in the area being painted: an overlay or a screen shows a grown
    // panel only in part.
    const auto clip = g.getClipBounds();
    const auto rows = versions.getNumChildren();
    const auto first = juce::jmax (0, (clip.getY() - firstRowY) / rowStep);
    const auto last = juce::jmin (rows - 1, (clip.getBottom() - firstRowY) / rowStep);

    for (int row = first; row <= last; ++row)
        paintRow (g, row, shade.withRotatedHue (0.02f * (float) row));
}

void AutoUpdaterUI::paintStatus (juce::Graphics& g)
{
    const auto lines = getStatusLines();
    const auto lineHeight = 22;
    auto area = getLocalBounds().withSizeKeepingCentre (getWidth(), lineHeight * lines.size());

    g.setColour (findColour (StyleSheet::textColorId));
    g.setFont (juce::Font (15.0f));

    for (const auto& line : lines)
        g.drawText (line, area.removeFromTop (lineHeight), juce::Justification::centred);
}

void AutoUpdaterUI::paintCells (juce::Graphics& g, int row, const juce::StringArray& texts, juce::Colour shade)
{
    g.setFont (juce::Font (15.0f));

    for (int column = 0; column < texts.size(); ++column)
    {
        g.setColour (shade);
        g.fillRect (cellArea (row, column));

        // A row's link writes its own name in the first cell.
        if (column == 0 && row < links.size())
            continue;

        g.setColour (findColour (StyleSheet::textColorId));
        g.drawText (texts[column], cellArea (row, column), juce::Justification::centred);
    }
}

void AutoUpdaterUI::paintRow (juce::Graphics& g, int row, juce::Colour shade)
{
    paintCells (g, row, getRowTexts (row), shade);

    // The installer may have landed, or gone, since the last paint.
    updateRow (row);
}

void AutoUpdaterUI::updateRow (int row)
{
    const auto child = versions.getChild (row);
    const auto installerPath = getInstallerFile (juce::URL (child["download"].toString()));
    const auto installer = installerPath.isEmpty() ? juce::File() : juce::File (installerPath);

    if (auto* button = buttons[row])
        setButtonState (*button, child["product"].toString(), updaterVersionOf (child["version"]), installer);
}

void AutoUpdaterUI::setButtonState (juce::TextButton& button, const juce::String& product, float available,
                                    const juce::File& installer)
{
    const auto hasInstaller = installer != juce::File() && installer.existsAsFile();
    const auto accent = getLookAndFeel().findColour (StyleSheet::accentColorId);

    if (! isInstalled (product))
    {
        button.setButtonText (hasInstaller ? "Install" : "Download");
        button.setEnabled (true);

        if (hasInstaller)
            button.setColour (juce::TextButton::textColourOffId, accent);

        return;
    }

    const auto installed = getInstalledVersion (product);

    if (installed < available)
    {
        if (hasInstaller)
        {
            button.setButtonText ("Install");
            button.setColour (juce::TextButton::buttonColourId, juce::Colour (installColour));
            button.setColour (juce::TextButton::textColourOffId, accent);
            button.setColour (StyleSheet::controlColorId, juce::Colour (updateColour));
        }
        else
        {
            button.setButtonText ("Get Update");
            button.setColour (juce::TextButton::buttonColourId, juce::Colour (updateColour));
            button.setColour (StyleSheet::controlColorId, juce::Colour (updateControlColour));
        }

        // It may have read "Up To Date" for an earlier list.
        button.setEnabled (true);
        button.setToggleState (true, juce::dontSendNotification);
    }
    else if (installed == available)
    {
        button.setButtonText ("Up To Date");
        button.setEnabled (false);
        button.setColour (StyleSheet::controlColorId, juce::Colour (upToDateControlColour));

        // An installer of the version already here has served its purpose.
        if (hasInstaller)
            installer.deleteFile();
    }
    // A newer version than the service offers: the button keeps its state.
}

void AutoUpdaterUI::buttonClicked (juce::Button* button)
{
    if (button == &retryButton)
    {
        status = Status::checking;
        retryButton.setVisible (false);
        askForVersions();
        repaint();
        return;
    }

    const auto row = buttons.indexOf (dynamic_cast<juce::TextButton*> (button));

    if (row < 0 || row >= versions.getNumChildren())
        return;

    const juce::URL address (versions.getChild (row)["download"].toString());
    const auto installerPath = getInstallerFile (address);

    if (installerPath.isEmpty())
        return;

    const juce::File installer (installerPath);

    // A second click while the first transfer runs must not start another into the same file.
    if (! client.isDownloading (installerPath))
        client.downloadToFile (address, installer);

    if (! installer.existsAsFile())
        return;

    // Nothing downloaded is run: the user is shown the installer and decides.
    revealFile (installer);
    setVisible (false);  // its window closes and deletes this panel
}
