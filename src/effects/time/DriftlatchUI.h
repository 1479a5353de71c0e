// The impulse-response echo's editor, 920 x 460: a picture of the space behind
// everything; over it the parameter knobs and the output meter ("Show
// Controls"), the preset and audio browser with "Load IR" ("Show Browser"),
// and a full-size feedback warning. Choosing a response file loads it and
// renames the current preset after it; choosing a picture shows it and makes
// it the store clip's thumbnail.
//
// Message thread only. The clip look-up and the thumbnail upload run on the web
// client's thread, so the editor (and the host's UI) keeps turning while they
// wait; the look-up's reply comes back as the client's change message. Levels
// and the feedback flag are read without a lock from timers and paint calls;
// the response file is looked at from a timer only.
#pragma once

#include "browser/ImageBox.h"
#include "ui/look/ColorShiftingComponent.h"
#include "ui/look/LevelIndicators.h"
#include "ui/look/TH_Slider.h"
#include "web/API_Adaptor.h"

#include <memory>

class DriftlatchProcessor;
class DynamicsCurveGraph;
class MySharedData;
class SearchLayout;

class DriftlatchUI : public ColorShiftingComponent,
                     public juce::Button::Listener,
                     public juce::ChangeListener,
                     private juce::Timer
{
public:
    // The warning over the whole editor. It paints and takes clicks only while
    // the effect reports feedback; a click clears the flag and hides it.
    class FeedbackAlert : public juce::Component,
                          private juce::Timer
    {
    public:
        explicit FeedbackAlert (DriftlatchProcessor* effect);
        ~FeedbackAlert() override;

        void paint (juce::Graphics& g) override;
        void mouseDown (const juce::MouseEvent&) override;
        bool hitTest (int x, int y) override;

        static constexpr int timerMs = 333;

    private:
        void timerCallback() override;

        DriftlatchProcessor* const effect;
        bool shownFeedback = false; // the flag as last painted

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FeedbackAlert)
    };

    // One knob per parameter of the effect, in parameter order, on a framed panel.
    // The last one ("Out") is not placed: the meter's fader operates it.
    class ParamPanel : public ColorShiftingComponent
    {
    public:
        explicit ParamPanel (DriftlatchProcessor* effect);
        ~ParamPanel() override;

        void paint (juce::Graphics& g) override;
        void resized() override;

        juce::OwnedArray<TH_Slider> sliders;

    private:
        DriftlatchProcessor* const effect;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParamPanel)
    };

    explicit DriftlatchUI (DriftlatchProcessor* effect);
    ~DriftlatchUI() override;

    void resized() override;
    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;
    void buttonClicked (juce::Button* button) override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    // What the file choosers hand back (an empty path does nothing).
    void loadImpulseResponseFile (const juce::String& path);
    void loadPictureFile (const juce::String& path);

    // The picture of the preset's store clip: its thumbnail (the local copy when
    // it lies in the downloads folder, else the link), else the media folder's
    // picture named after the preset, else none. With a clip, the picture is
    // chosen once the clip's look-up is answered (or has failed); a refresh
    // for another clip replaces a look-up still under way, one for the same
    // clip waits for it.
    void refreshPicture();
    // A clip look-up is under way.
    bool isLookingUp() const noexcept { return ! pendingLookup.isEmpty(); }

    juce::FileChooser* getFileChooser() const noexcept { return chooser.get(); }
    // Whether "-= Not Loaded =-" shows: the effect holds a response path whose file
    // is gone. Polled with the warning's period, so paint touches no file.
    bool isNotLoadedShown() const noexcept { return responseMissing; }

    static constexpr int defaultWidth = 920;
    static constexpr int defaultHeight = 460;

private:
    DriftlatchProcessor* const effect; // outlives its editor
    std::shared_ptr<MySharedData> sharedData;

public:
    juce::DrawableButton loadButton { "load", juce::DrawableButton::ImageOnButtonBackground };
    juce::DrawableButton pictureButton { "art", juce::DrawableButton::ImageOnButtonBackground };
    AudioLevelIndicator meter;
    juce::DrawableButton controlsButton { "controls", juce::DrawableButton::ImageOnButtonBackground };
    juce::DrawableButton browserButton { "controls", juce::DrawableButton::ImageOnButtonBackground };
    ImageBox picture;
    API_Adaptor webClient;
    std::unique_ptr<SearchLayout> browser;
    FeedbackAlert alert;
    ParamPanel panel;
    juce::GlowEffect glow;
    // Built only for a maintainer account.
    std::unique_ptr<DynamicsCurveGraph> curveView;
    std::unique_ptr<juce::Component> equaliserEditor;

private:
    void openChooser (const juce::String& patterns, std::function<void (const juce::String&)> onChosen);
    void timerCallback() override;
    void pollResponseFile();
    void handleLookUpReply();
    void showPictureFor (const juce::ValueTree& clipRecord);

    std::unique_ptr<juce::FileChooser> chooser;
    bool responseMissing = false;
    juce::URL pendingLookup; // the clip look-up whose reply is awaited
    int pendingClipId = -1;  // the clip it asks for

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DriftlatchUI)
};

// The effect's editor, made by its create-UI hook.
juce::Component* createDriftlatchUI (DriftlatchProcessor* effect);
