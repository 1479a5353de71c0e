/*
 * Shows the picture of the current space behind a column of knobs, a browser and an output meter,
 * and lets the user load another response file. Two timers poll the effect: one watches its
 * feedback flag, the other whether the response file is still there. The picture follows the
 * preset's asset: a change message from the effect starts a look-up, the web client's change
 * message announces the reply, and the reply's link or else the preset's name picks the image. The
 * toggle buttons only re-run the layout, which also decides what is visible. The effect must
 * outlive the editor.
 */
#include "effects/time/DriftlatchUI.h"

#include "browser/SearchLayout.h"
#include "core/OutsideFiles.h"
#include "core/WebLinks.h"
#include "effects/dynamics/DynamicsCurveGraph.h"
#include "effects/time/DriftlatchProcessor.h"
#include "plugin/Defaults.h"
#include "plugin/MySharedData.h"
#include "ui/look/StyleSheet.h"
#include "ui/look/ViewPainters.h"
#include "web/ServiceAddress.h"

namespace
{
const juce::Colour driftlatchWarningText { 0xffff8c00 };
const juce::Colour driftlatchGlowColour { 0xffffa500 };
// The store's media folder of this effect's pictures, and the endings tried in order.
const char* const driftlatchMediaSize = "30";
// ".JPG" has its own entry because a case-sensitive file system would not find such a file under
// ".jpg".
const char* const driftlatchPictureEndings[] = { ".png", ".jpeg", ".jpg", ".JPG" };

// The response files and pictures the choosers offer, in either case: the
// editor accepts both.
const char* const driftlatchResponsePatterns = "*.wav;*.aif;*.aiff;*.mp3;*.WAV;*.AIF;*.AIFF;*.MP3";
const char* const driftlatchPicturePatterns = "*.png;*.jpeg;*.jpg;*.PNG;*.JPEG;*.JPG";

// Null when the application's default look is of another class, so callers must test the result
// before taking icons from it.
StyleSheet* driftlatchStyleSheet()
{
    return dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel());
}

// A name from a preset or a reply that must stay one plain file name in its folder.
bool driftlatchIsPlainName (const juce::String& name)
{
    // A separator or a dot name would let getChildFile step out of the folder: "Hall" passes,
    // while "a/b", ".." and an empty name do not.
    return name.isNotEmpty() && ! name.containsAnyOf ("/\\") && name != "." && name != ".."
           && ! holdsControlCharacters (name);
}

bool driftlatchIsWebLink (const juce::String& link)
{
    return link.startsWithIgnoreCase ("https://") || link.startsWithIgnoreCase ("http://");
}

void driftlatchSetUpButton (juce::DrawableButton& button, juce::Drawable* icon, juce::Colour colour,
                            const juce::String& tooltip, juce::Button::Listener* listener)
{
    // The button keeps its own copy of the drawable, so the style sheet's icon can be shared.
    // Without an icon the button still works but has no image.
    if (icon != nullptr)
        button.setImages (icon);

    button.setColour (juce::TextButton::buttonColourId, colour);
    button.setTooltip (tooltip);
    button.setWantsKeyboardFocus (false);
    button.addListener (listener);
}
} // namespace

//==============================================================================
DriftlatchUI::FeedbackAlert::FeedbackAlert (DriftlatchProcessor* effectToWatch)
    : effect (effectToWatch)
{
    startTimer (timerMs);
}

DriftlatchUI::FeedbackAlert::~FeedbackAlert()
{
    stopTimer();
}

void DriftlatchUI::FeedbackAlert::timerCallback()
{
    const bool feedback = effect->feedbackDetected.load (std::memory_order_relaxed);

    // A click hides the component, so the next feedback has to show it again. The timer keeps
    // running while it is hidden.
    if (feedback && ! isVisible())
        setVisible (true);

    // The warning lies over the whole editor: its repaint brings the meter's mark too.
    if (feedback != shownFeedback)
    {
        // Remembers the state last asked to be painted, so the whole editor is repainted when the
        // flag flips and not on every tick.
        shownFeedback = feedback;
        repaint();
    }
}

void DriftlatchUI::FeedbackAlert::paint (juce::Graphics& g)
{
    if (! effect->feedbackDetected.load (std::memory_order_relaxed))
        return;

    g.fillAll (findColour (StyleSheet::backgroundColorId).withAlpha (178.0f / 255.0f));
    g.setColour (driftlatchWarningText);
    g.setFont (22.0f);
    g.drawText ("-= Feedback Detected =-", getLocalBounds(), juce::Justification::centred, true);
}

bool DriftlatchUI::FeedbackAlert::hitTest (int, int)
{
    // Idle, the warning paints nothing and leaves clicks to the controls beneath.
    return effect->feedbackDetected.load (std::memory_order_relaxed);
}

// Reached only while the flag is set, because hitTest refuses clicks otherwise. Clearing the flag
// ends the effect's silence. shownFeedback is cleared with it so that the next feedback counts as
// a change, and hiding the warning repaints the editor beneath, where paintOverChildren takes the
// glow off the meter.
void DriftlatchUI::FeedbackAlert::mouseDown (const juce::MouseEvent&)
{
    effect->feedbackDetected = false;
    shownFeedback = false;
    setVisible (false);
}

//==============================================================================
DriftlatchUI::ParamPanel::ParamPanel (DriftlatchProcessor* effectToShow)
    : effect (effectToShow)
{
    hueShift = 0.01f;
    saturationFactor = 1.01f;
    brightnessFactor = 0.95f;
    baseHueShift = 0.02f;

    // One slider per parameter, in parameter order: resized places them by index, so a slider's
    // position in the array must stay equal to its ParameterIndex.
    for (int i = 0; i < effect->getParameterCount(); ++i)
    {
        auto* slider = sliders.add (new TH_Slider (effect->getParameterById (i)));
        slider->forceKnob = true; // a knob even in the panel's tall slots
        addAndMakeVisible (slider);
    }
}

DriftlatchUI::ParamPanel::~ParamPanel() = default;

void DriftlatchUI::ParamPanel::paint (juce::Graphics& g)
{
    shiftColors();
    drawFramedPanel (g, getLocalBounds().toFloat(), findColour (StyleSheet::backgroundColorId).withAlpha (230.0f / 255.0f));
}

// The first three knobs (mix, push, pre-delay) get tall slots and the four equaliser bands share
// the height left. With eight sliders and a height of 368, a is 360 / 6 = 60, so the tall knobs
// start at 0, 60 and 120 and are 56 high. The third ends at 176, b is 180 and c is (368 - 180 - 8)
// / 4 = 45, which puts the bands at 180, 225, 270 and 315. The divisor 4 counts the bands, so a
// new parameter needs a new layout.
void DriftlatchUI::ParamPanel::resized()
{
    const int k = sliders.size();

    if (k < 3)
        return;

    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    const auto a = (h - 8.0f) / (float) (k - 2);

    for (int i = 0; i < 3; ++i)
        sliders[i]->setBounds (4, (int) ((float) i * a), (int) (w - 8.0f), (int) (a - 4.0f));

    const auto b = (float) sliders[2]->getBottom() + 4.0f;
    const auto c = (h - b - 8.0f) / 4.0f;

    for (int i = 3; i < k - 1; ++i)
        sliders[i]->setBounds (4, (int) (b + (float) (i - 3) * c), (int) (w - 8.0f), (int) (c - 4.0f));

    // A knob keeps 10 x 10 at least: unplaced, it would sit over the first one.
    sliders[k - 1]->setBounds ({});
    // The last slider is the output volume, which the editor attaches to its level meter instead.
    sliders[k - 1]->setVisible (false);
}

//==============================================================================
DriftlatchUI::DriftlatchUI (DriftlatchProcessor* effectToEdit)
    : effect (effectToEdit),
      sharedData (MySharedData::getInstance()),
      meter (&effectToEdit->outputLevels[0], &effectToEdit->outputLevels[1]),
      alert (effectToEdit),
      panel (effectToEdit)
{
    hueShift = 0.01f;
    saturationFactor = 1.01f;
    brightnessFactor = 0.95f;
    baseHueShift = 0.02f;

    auto* sheet = driftlatchStyleSheet();

    driftlatchSetUpButton (loadButton, sheet != nullptr ? &sheet->folderIcon : nullptr, juce::Colour (0xff000000),
                           "Load IR\nLoad your own impulse responses!", this);
    driftlatchSetUpButton (pictureButton, sheet != nullptr ? &sheet->cameraIcon : nullptr, juce::Colour (0xff008000),
                           "Image\nAdd an image of the space", this);
    driftlatchSetUpButton (controlsButton, sheet != nullptr ? &sheet->slidersIcon : nullptr, juce::Colour (0xff008000),
                           "Show Controls", this);
    driftlatchSetUpButton (browserButton, sheet != nullptr ? &sheet->searchIcon : nullptr, juce::Colour (0xffffa500),
                           "Show Browser", this);
    controlsButton.setColour (StyleSheet::controlColorId, juce::Colour (0xff008000));
    browserButton.setColour (StyleSheet::controlColorId, juce::Colour (0xffffa500));
    // The button flips its own state before listeners hear of the click, so buttonClicked only has
    // to lay out again.
    controlsButton.setClickingTogglesState (true);
    browserButton.setClickingTogglesState (true);

    picture.setFolder (downloadsDir.getFullPathName());
    picture.setOpaque (true);

    browser = std::make_unique<SearchLayout> (effect);
    browser->setAlpha (0.9f);
    browser->table.setColumns ({ "name", "user_name", "pack_name" });

    panel.setAlpha (0.85f);

    // Both views stay null for other users, which is why later code tests the pointers. The
    // account is looked at once, so an editor already open does not gain them.
    if (sharedData->isAdminUser())
    {
        curveView = std::make_unique<DynamicsCurveGraph> (&effect->compressor);
        equaliserEditor.reset (effect->equaliser.createUI());
    }

    // Back to front: the warning covers the picture, the panel, the browser and
    // "Show Controls"; the meter and the other buttons lie over it.
    addAndMakeVisible (picture);
    addAndMakeVisible (panel);
    addAndMakeVisible (*browser);
    addAndMakeVisible (controlsButton);
    addAndMakeVisible (alert);
    addAndMakeVisible (meter);
    // Added hidden, as are the two maintainer views: resized decides whether they show.
    addChildComponent (pictureButton);

    if (curveView != nullptr)
        addChildComponent (*curveView);

    if (equaliserEditor != nullptr)
        addChildComponent (*equaliserEditor);

    addAndMakeVisible (loadButton);
    addAndMakeVisible (browserButton);

    meter.attachSlider (&effect->param (DriftlatchProcessor::outIndex), false);

    // Listening starts before the first look-up, so that its reply cannot be missed.
    webClient.addChangeListener (this);
    refreshPicture();
    pollResponseFile();
    // Triggers resized, which dereferences the browser and positions the children, so it must come
    // after they are built and added.
    setSize (defaultWidth, defaultHeight);
    effect->addChangeListener (this);
    startTimer (FeedbackAlert::timerMs);
}

// Timer and listeners go first, so that no callback reaches an editor being taken apart. The meter
// must let go of the glow, since a component only points at its effect and does not own it.
DriftlatchUI::~DriftlatchUI()
{
    stopTimer();
    effect->removeChangeListener (this);
    webClient.removeChangeListener (this);
    chooser.reset();
    meter.setComponentEffect (nullptr);

    for (auto* button : { &loadButton, &pictureButton, &controlsButton, &browserButton })
        button->removeListener (this);
}

// Runs on toggle clicks as well as on size changes, so it sets visibility along with bounds. The
// order matters: the browser is placed from its button, the load button from the browser, and the
// meter from the panel. At a width of 800 the browser starts at 560 and is 240 wide.
void DriftlatchUI::resized()
{
    const int w = getWidth();
    const int h = getHeight();

    picture.setBounds (0, 0, w, h);
    picture.toBack();

    controlsButton.setBounds (4, 4, 25, 25);
    const bool controlsShown = controlsButton.getToggleState();
    panel.setVisible (controlsShown);
    meter.setVisible (controlsShown);
    panel.setBounds (4, controlsButton.getBottom() + 4, w / 8, h - 37);

    browserButton.setBounds (w - 24, 4, 20, 20);
    browserButton.toFront (false);

    const bool browserShown = browserButton.getToggleState();
    browser->setBounds (juce::roundToInt (0.7 * w), browserButton.getBottom() + 4, juce::roundToInt (0.3 * w), h - 32);
    loadButton.setBounds (browser->getX(), browser->getY() - 24, 20, 20);
    loadButton.toFront (false);
    browser->setVisible (browserShown);
    loadButton.setVisible (browserShown);

    // debugMode is read at each layout, so a change to it shows at the next resize or toggle
    // click.
    const bool maintaining = sharedData->isAdminUser() && sharedData->debugMode;
    pictureButton.setBounds (w / 2 - 140, h - 34, 30, 30);
    pictureButton.setVisible (maintaining);

    if (maintaining)
        pictureButton.toFront (false);

    if (curveView != nullptr)
    {
        curveView->setBounds (100, h - 100, 100, 100);
        curveView->setVisible (maintaining);
    }

    if (equaliserEditor != nullptr)
    {
        equaliserEditor->setBounds (300, 50, 300, 300);
        equaliserEditor->setVisible (maintaining);
    }

    alert.setSize (w, h);

    // At a height of 600 the meter starts at 400 and is 196 high, leaving a margin of 4 below.
    meter.setBounds (panel.getRight() + 4, (2 * h) / 3, 25, h / 3 - 4);
    meter.toFront (false);
}

void DriftlatchUI::paint (juce::Graphics& g)
{
    g.setColour (findColour (StyleSheet::backgroundColorId).withAlpha (128.0f / 255.0f));
    g.fillRect (0, 0, 70, getHeight());
}

// Besides drawing the notices over the children, this switches the meter's glow on and off. It
// therefore relies on the repaints that the warning's timer, or the click on the warning, brings
// about when the flag changes.
void DriftlatchUI::paintOverChildren (juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();

    if (responseMissing)
    {
        const juce::Rectangle<int> box (w / 2 - 200, h / 2 - 20, 400, 40);
        g.setColour (findColour (StyleSheet::backgroundColorId).withAlpha (178.0f / 255.0f));
        g.fillRect (box);
        g.setColour (driftlatchWarningText);
        g.setFont (22.0f);
        g.drawText ("-= Not Loaded =-", box, juce::Justification::centred, true);
    }

    if (effect->feedbackDetected.load (std::memory_order_relaxed))
    {
        glow.setGlowProperties (3.0f, driftlatchGlowColour);

        // Attached once per feedback: asking for a repaint on each paint would keep the editor
        // painting without end.
        if (meter.getComponentEffect() == nullptr)
        {
            meter.setComponentEffect (&glow);
            meter.repaint();
        }

        // resized hides the meter while the controls are off, so feedback has to force it into
        // view here.
        meter.setVisible (true);
        g.setColour (driftlatchGlowColour);
        g.setFont (juce::Font (14.0f));
        g.drawText ("Volume lowered", meter.getRight() + 4, meter.getBottom() - 20, 100, 20,
                    juce::Justification::centredLeft, true);
    }
    else if (meter.getComponentEffect() != nullptr)
    {
        meter.setComponentEffect (nullptr);
        // Back to the visibility resized would give it.
        meter.setVisible (controlsButton.getToggleState());
        meter.repaint();
    }

    // The meter's label, over it while it shows.
    if (meter.isVisible())
    {
        g.setColour (findColour (StyleSheet::textColorId));
        g.setFont (juce::Font (10.0f, juce::Font::italic));
        g.drawText ("Gain", meter.getX() - 20, meter.getY() - 14, meter.getWidth() + 40, 12,
                    juce::Justification::centred, true);
    }
}

void DriftlatchUI::buttonClicked (juce::Button* button)
{
    if (button == &loadButton)
        openChooser (driftlatchResponsePatterns, [this] (const juce::String& path) { loadImpulseResponseFile (path); });
    else if (button == &pictureButton)
        openChooser (driftlatchPicturePatterns, [this] (const juce::String& path) { loadPictureFile (path); });
    else if (button == &controlsButton || button == &browserButton)
        resized();
}

// The chooser is a member because it must stay alive while its dialog is open. The callbacks
// passed in capture the editor, so they run only after the SafePointer shows that it still exists.
void DriftlatchUI::openChooser (const juce::String& patterns, std::function<void (const juce::String&)> onChosen)
{
    chooser = std::make_unique<juce::FileChooser> ("Load Impulse Response", juce::File(), patterns);
    const auto chooserFlags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles
                       | juce::FileBrowserComponent::canSelectDirectories;

    chooser->launchAsync (chooserFlags, [safe = juce::Component::SafePointer<DriftlatchUI> (this), onChosen] (const juce::FileChooser& fc)
                          {
                              // Cancelling gives an empty path, which both load methods ignore.
                              if (safe != nullptr)
                                  onChosen (fc.getResult().getFullPathName());
                          });
}

void DriftlatchUI::timerCallback()
{
    pollResponseFile();
}

// Acts only when the state flips, so polling costs no repaint while nothing changes. When the file
// comes back the notice goes, but the picture is not restored here.
void DriftlatchUI::pollResponseFile()
{
    const bool missing = effect->isImpulseResponseMissing();

    if (missing == responseMissing)
        return;

    responseMissing = missing;

    // A picture of a space whose response is gone would mislead.
    if (missing)
        picture.setImageSource ({});

    repaint();
}

void DriftlatchUI::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == effect)
        refreshPicture();
    else if (source == &webClient)
        handleLookUpReply();
}

void DriftlatchUI::loadImpulseResponseFile (const juce::String& path)
{
    if (path.isEmpty())
        return;

    // True means the name was accepted as a response, so the picture of the previous space no
    // longer fits.
    if (effect->chooseImpulseResponseFile (path))
        picture.setImageSource ({});

    // Updates the notice at once instead of at the next timer tick.
    pollResponseFile();
}

void DriftlatchUI::loadPictureFile (const juce::String& path)
{
    if (path.isEmpty() || ! DriftlatchProcessor::isPictureName (path))
        return;

    picture.setImageSource (path);

    // The picture is shown in any case, but uploaded only when the preset has an "id" and an asset
    // to attach it to. The path must be absolute because juce::File does not accept relative ones.
    if (effect->getStateTree().hasProperty ("id") && effect->getAssetId() != -1
        && juce::File::isAbsolutePath (path))
        webClient.setAudioThumbnail (effect->getAssetId(), juce::File (path), false);
}

// Keeps at most one look-up awaited. If the asset changes from clip 12 to clip 15 before the
// reply, pendingLookup is replaced and the reply for 12 is dropped in handleLookUpReply.
void DriftlatchUI::refreshPicture()
{
    const auto clipId = effect->getAssetId();

    if (clipId < 0)
    {
        // With no look-up pending, a late reply for the former asset is ignored and cannot bring
        // its picture back.
        pendingLookup = juce::URL();
        picture.setImageSource ({});
        return;
    }

    // A look-up of the same clip under way answers this refresh too.
    if (isLookingUp() && clipId == pendingClipId)
        return;

    // Asked on the client's thread: the reply comes back as its change message.
    pendingClipId = clipId;
    pendingLookup = webClient.getAudioInfo (clipId, false, false);
}

void DriftlatchUI::handleLookUpReply()
{
    if (pendingLookup.isEmpty())
        return;

    const auto reply = webClient.getReply (pendingLookup);

    // No reply for us yet: the look-up stays pending until a later change message.
    if (reply.url.isEmpty())
        return;

    // Taken out before the comparison, so that an outdated reply does not stay in the client.
    webClient.removeReply (reply);

    // The answer to an earlier look-up: the newer one is still awaited.
    if (requestTextOf (reply.url) != requestTextOf (pendingLookup))
        return;

    pendingLookup = juce::URL();
    showPictureFor (reply.tree);
}

// A link in the record decides alone: the downloaded copy first, then the web address, else no
// picture. The media folder is searched by preset name only when the record has no link.
void DriftlatchUI::showPictureFor (const juce::ValueTree& clipRecord)
{
    const auto link = clipRecord.getProperty ("thumb_link").toString();

    if (link.isNotEmpty())
    {
        // A link whose path would leave the downloads folder names no local file.
        const auto local = localFileForUrl (juce::URL (link));

        if (local != juce::File() && local.existsAsFile())
        {
            picture.setImage (local);
            effect->getStateTree().setProperty ("thumb_fileName", DriftlatchProcessor::fileNameOf (local.getFullPathName()), nullptr);
        }
        else if (driftlatchIsWebLink (link))
        {
            picture.setImageSource (link);
        }
        else
        {
            // The box would read a path from the reply as a local file.
            picture.setImageSource ({});
        }

        return;
    }

    // The pictures are looked up under the preset's name without spaces or tabs: "Stone Hall"
    // tries "StoneHall.png" first, then the other endings.
    const auto name = effect->getStateTree().getProperty ("preset_name").toString().removeCharacters (" \t");

    if (driftlatchIsPlainName (name))
    {
        const auto folder = apiMediaDir.getChildFile (driftlatchMediaSize).getChildFile ("Driftlatch");

        for (const auto* ending : driftlatchPictureEndings)
        {
            const auto candidate = folder.getChildFile (name + ending);

            if (candidate.isAChildOf (folder) && candidate.existsAsFile())
            {
                picture.setImageSource (candidate.getFullPathName());
                return;
            }
        }
    }

    picture.setImageSource ({});
}

//==============================================================================
juce::Component* createDriftlatchUI (DriftlatchProcessor* effect)
{
    // The caller gets the only pointer to the new editor and must delete it before the effect
    // goes.
    return new DriftlatchUI (effect);
}
