// A compact strip for a header area: the logged-in user's picture, name and
// balance with a log-out button ("X") and a button to the account page on the web,
// or a "Login" / "Sign Up" button while nobody is logged in. Nothing in the
// plug-in places one yet. Message thread only.
#pragma once

#include "ui/look/ColorShiftingComponent.h"

#include <juce_data_structures/juce_data_structures.h>

#include <memory>

class MySharedData;
class UserImageBox;

class UserLayoutStrip : public ColorShiftingComponent,
                        public juce::Button::Listener,
                        public juce::ValueTree::Listener
{
public:
    UserLayoutStrip();
    ~UserLayoutStrip() override;

    // Paints only at 100 × 30 or more while a user is logged in.
    void paint (juce::Graphics& g) override;
    void resized() override;
    void buttonClicked (juce::Button* button) override;
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;

    // The account page on the web: the service root + "/customer/view".
    static juce::URL getWebAccountPage();

    // "$" and the balance's whole part.
    static juce::String getBalanceText (float balance);

    UserImageBox* getImageBox() const noexcept;
    juce::Label& getNameLabel() noexcept { return nameLabel; }
    juce::TextButton& getAccountButton() noexcept { return accountButton; }
    juce::DrawableButton& getWebButton() noexcept { return webButton; }

private:
    bool isLoggedIn() const;

    // The UserImageBox, held as a component so that the strip's users need not see it.
    std::unique_ptr<juce::Component> imageBox;
    juce::Label nameLabel;
    juce::TextButton accountButton;
    juce::DrawableButton webButton { "web account", juce::DrawableButton::ImageFitted };
    std::shared_ptr<MySharedData> sharedData;
    juce::ValueTree userTree;
    juce::TextButton secondButton;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UserLayoutStrip)
};
