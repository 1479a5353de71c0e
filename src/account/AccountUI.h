// The "My Account" hub of a processor: a section selector on the left and the
// selected page (news, the user's profile, the latest presets) in a viewport on the
// right; while nobody is logged in, only the log-in form. Always 640 × 422.
// Message thread only.
#pragma once

#include "account/AutoUpdater.h"
#include "account/LoginLayout.h"
#include "ui/look/ColorShiftingComponent.h"

#include <memory>

class InternalPlugin;
class MySharedData;
class UserProfileLayout;

// Not deleted at shutdown on its own: the settings window that shows it owns it.
class AccountUI : public ColorShiftingComponent,
                  public juce::ChangeListener
{
public:
    explicit AccountUI (InternalPlugin* processor);
    ~AccountUI() override;

    // The three sections as rows of equal height; a press selects the row under it
    // and announces the change.
    class SectionSelector : public juce::Component,
                            public juce::ChangeBroadcaster
    {
    public:
        SectionSelector() = default;
        ~SectionSelector() override;

        void mouseDown (const juce::MouseEvent& e) override;
        void paint (juce::Graphics& g) override;

        static const juce::StringArray& getSectionNames();

        // Rows counted from 0; the last pixel row of a height that is no multiple of
        // three gives 3, which selects no page.
        int selectedIndex = 0;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SectionSelector)
    };

    enum PageIndex
    {
        newsPage = 0,
        profilePage = 1,
        latestPresetsPage = 2
    };

    void paint (juce::Graphics& g) override;
    void resized() override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    juce::Component* getPage (int index) const { return pages[index].getComponent(); }
    UserProfileLayout* getProfilePage() const;
    juce::Viewport& getViewport() noexcept { return viewport; }
    SectionSelector& getSelector() noexcept { return selector; }
    LoginLayout& getLoginForm() noexcept { return loginForm; }

    static constexpr int pageWidth = 640, pageHeight = 422;

private:
    AutoUpdater updater;
    // Owned here, but a page that is deleted at shutdown by itself is not deleted twice.
    juce::Array<juce::Component::SafePointer<juce::Component>> pages;
    juce::Viewport viewport;
    SectionSelector selector;
    LoginLayout loginForm;
    std::shared_ptr<MySharedData> sharedData;
    InternalPlugin* processor = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AccountUI)
};
