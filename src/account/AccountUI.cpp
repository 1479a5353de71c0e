/*
 * Shows one of three pages beside a row selector while a user is logged in, and only the log-in
 * form otherwise. The selector, the log-in form and the profile page report changes to one
 * callback, which lays the view out again. The layout reads the user id and the selected row
 * afresh each time and keeps no copy of the log-in state, so a change shows only after a new
 * layout.
 */
#include "account/AccountUI.h"

#include "account/NewsList.h"
#include "account/UserProfileLayout.h"
#include "browser/SearchLayout.h"
#include "plugin/MySharedData.h"
#include "ui/look/StyleSheet.h"

namespace
{
constexpr int accountColumnX = 20, accountColumnWidth = 200;
constexpr float accountSelectorFontHeight = 17.0f;
} // namespace

AccountUI::SectionSelector::~SectionSelector() = default;

const juce::StringArray& AccountUI::SectionSelector::getSectionNames()
{
    static const juce::StringArray names { "NEWS", "MY ACCOUNT", "LATEST PRESETS" };
    return names;
}

void AccountUI::SectionSelector::mouseDown (const juce::MouseEvent& e)
{
    const auto rowHeight = getHeight() / 3;

    // Under three pixels high there are no rows to pick.
    if (rowHeight <= 0)
        return;

    // At the laid-out height of 352 a row is 117 pixels high: y 116 gives 0, y 117 gives 1 and y
    // 351 gives 3.
    selectedIndex = juce::roundToInt (e.position.y) / rowHeight;
    repaint();
    sendChangeMessage();
}

void AccountUI::SectionSelector::paint (juce::Graphics& g)
{
    const auto rowHeight = getHeight() / 3;
    const auto fullWidth = getWidth();
    g.setFont (juce::Font (accountSelectorFontHeight, juce::Font::plain));

    for (int i = 0; i < getSectionNames().size(); ++i)
    {
        const auto y = i * rowHeight;

        if (i == selectedIndex)
        {
            g.setColour (findColour (StyleSheet::controlColorId).withAlpha ((juce::uint8) 128));
            g.fillRect (4, y, fullWidth, rowHeight);
            g.setColour (findColour (StyleSheet::accentColorId));
            // The line is 10 pixels thick about x 4, so it spans x -1 to 9 and the component's
            // edge clips the first pixel. The accent colour stays set for the row's text below.
            g.drawLine (4.0f, (float) y, 4.0f, (float) (y + rowHeight), 10.0f);
        }
        else
        {
            g.setColour (findColour (StyleSheet::textColorId));
        }

        g.drawText (getSectionNames()[i], 24, y, fullWidth, rowHeight, juce::Justification::centredLeft, true);
    }
}

AccountUI::AccountUI (InternalPlugin* p)
    : sharedData (MySharedData::getInstance()),
      processor (p)
{
    addAndMakeVisible (selector);
    addAndMakeVisible (loginForm);

    // The order of the adds must match PageIndex, since both the selected row and getProfilePage
    // use it as the index.
    pages.add (new NewsList());
    auto* profile = new UserProfileLayout();
    pages.add (profile);
    profile->addChangeListener (this);
    pages.add (new SearchLayout (processor));

    addAndMakeVisible (viewport);
    viewport.setScrollBarsShown (true, false, false, false);

    selector.addChangeListener (this);
    loginForm.addChangeListener (this);

    // Comes last because the size change calls resized at once, which needs the pages; it replaces
    // 400 × 300 by the fixed size.
    setSize (400, 300);
}

AccountUI::~AccountUI()
{
    selector.removeChangeListener (this);
    loginForm.removeChangeListener (this);

    // Null if the page has already been deleted elsewhere, as the array holds safe pointers.
    if (auto* profile = getProfilePage())
        profile->removeChangeListener (this);

    // The viewport only shows the pages.
    viewport.setViewedComponent (nullptr, false);

    for (auto& page : pages)
        delete page.getComponent();
}

UserProfileLayout* AccountUI::getProfilePage() const
{
    return dynamic_cast<UserProfileLayout*> (getPage (profilePage));
}

void AccountUI::paint (juce::Graphics& g)
{
    g.fillAll (findColour (StyleSheet::backgroundColorId));
}

void AccountUI::resized()
{
    // The size is fixed: any other one is undone here (the nested call lays out).
    if (getWidth() != pageWidth || getHeight() != pageHeight)
    {
        setSize (pageWidth, pageHeight);
        return;
    }

    const auto loggedOut = sharedData->getUserId() == -1;
    const auto w = getWidth(), h = getHeight();

    loginForm.setVisible (loggedOut);
    selector.setVisible (! loggedOut);
    viewport.setVisible (! loggedOut);

    loginForm.setBounds (accountColumnX, 140, accountColumnWidth, h - 100);
    selector.setBounds (accountColumnX, 50, accountColumnWidth, h - 70);

    if (loggedOut)
        return;

    if (auto* page = getPage (selector.selectedIndex))
    {
        // Passing false leaves ownership with the pages array, so the page being replaced survives
        // and can be shown again.
        if (viewport.getViewedComponent() != page)
            viewport.setViewedComponent (page, false);

        // The page becomes 380 × 382 in a viewport of 380 × 372. Placing it at 0, 0 also scrolls
        // it back to the top on each layout.
        page->setBounds (0, 0, w - 260, h - 40);
        page->setVisible (true);
        viewport.setBounds (250, 40, w - 260, h - 50);
    }
}

void AccountUI::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    auto* profile = getProfilePage();

    if (source != &selector && source != &loginForm && (profile == nullptr || source != profile))
        return;

    // Called directly because a log-in or a new row leaves the size as it is, so JUCE would not
    // call it.
    resized();
    repaint();
    selector.repaint();
}
