/*
 * Builds the transport section of a player: waveform, launch button, four small transport buttons
 * and the mode field. Clicks act through the parameters the buttons are bound to, while their look
 * is read from the player's state on each paint, so no playback state is kept here. The launch
 * button also blinks: painting it in a waiting state starts a timer, and the timer's repaints
 * advance the blink until the state moves on. The transport buttons share one paint method and
 * differ only in their parameter and two state tests.
 */
#include "ui/sampler/SamplePlayerUI.h"

#include "library/PresetSavePanel.h"
#include "plugin/MySharedData.h"
#include "sampler/SamplePlayer.h"
#include "ui/editor/Screen.h"
#include "ui/look/Painters.h"
#include "ui/look/SettingsWindow.h"
#include "ui/look/StyleSheet.h"

namespace
{
MidiParam* samplePlayerUIParameter (SamplePlayer* player, int index)
{
    // getUnchecked makes no range test of its own, so an index past the end must be caught here.
    // Buttons then get a null parameter.
    if (player == nullptr || index >= player->parameters.size())
        return nullptr;

    return player->parameters.getUnchecked (index);
}

// Red, green and blue times 5/7, truncated; alpha kept.
juce::Colour samplePlayerUIDarker (juce::Colour c)
{
    // The cast truncates: a channel of 200 gives 142.86 and becomes 142.
    constexpr float factor = 0.71428573f;
    return juce::Colour ((juce::uint8) ((float) c.getRed() * factor), (juce::uint8) ((float) c.getGreen() * factor),
                         (juce::uint8) ((float) c.getBlue() * factor), c.getAlpha());
}

// A rounded outline, inset by one pixel, whose corner radius is half the width in whole pixels: a
// 60 x 60 button gets radius 30 and looks round. JUCE measures arc angles clockwise from twelve
// o'clock, so the first arc, from 1.5 pi to 2 pi, is the top left corner, and the others follow
// clockwise. Each line ends where the next arc begins, which keeps the path one closed shape.
juce::Path samplePlayerUIOutline (float w, float h)
{
    const auto r = (float) ((int) w / 2);
    juce::Path p;
    p.startNewSubPath (1.0f, r + 1.0f);
    p.addCentredArc (r + 1.0f, r + 1.0f, r, r, 0.0f, 1.5f * juce::MathConstants<float>::pi,
                     2.0f * juce::MathConstants<float>::pi);
    p.lineTo (w - 1.0f - r, 1.0f);
    p.addCentredArc (w - 1.0f - r, r + 1.0f, r, r, 0.0f, 0.0f, 0.5f * juce::MathConstants<float>::pi);
    p.lineTo (w - 1.0f, h - 1.0f - r);
    p.addCentredArc (w - 1.0f - r, h - 1.0f - r, r, r, 0.0f, 0.5f * juce::MathConstants<float>::pi,
                     juce::MathConstants<float>::pi);
    p.lineTo (r + 1.0f, h - 1.0f);
    p.addCentredArc (r + 1.0f, h - 1.0f - r, r, r, 0.0f, juce::MathConstants<float>::pi,
                     1.5f * juce::MathConstants<float>::pi);
    p.closeSubPath();
    return p;
}
} // namespace

//==============================================================================
LaunchButton::LaunchButton (SamplePlayer* p)
    : TH_Button (samplePlayerUIParameter (p, SamplePlayer::launchIndex)),
      player (p),
      sharedData (MySharedData::getInstance())
{
    if (auto* launch = getMidiParam())
        launch->buttonMode = 2;
}

LaunchButton::~LaunchButton()
{
    if (player != nullptr)
        player->removeChangeListener (this);

    stopTimer();
}

void LaunchButton::setPlayer (SamplePlayer* newPlayer)
{
    player = newPlayer;

    if (auto* launch = samplePlayerUIParameter (player, SamplePlayer::launchIndex))
    {
        // The mode belongs to the parameter and not to the button, so it has to be set again for
        // each newly bound player.
        setMidiParam (launch);
        launch->buttonMode = 2;
    }

    repaint();
}

// The timer ends itself once the state is no longer changing. It needs no restart from outside,
// because getStateColour starts it again when a paint finds a waiting state.
void LaunchButton::timerCallback()
{
    if (player != nullptr && player->launchState.load() == SamplePlayer::changingState)
        repaint();
    else
        stopTimer();
}

// Gives the player's own status colour in a settled state and a blinking one while changing or
// armed. It has a side effect: the first call in a waiting state starts the blink timer.
juce::Colour LaunchButton::getStateColour()
{
    const auto base = findColour (StyleSheet::panelColorId);

    if (player == nullptr)
        return base;

    const auto state = player->launchState.load();

    if (state != SamplePlayer::changingState && state != SamplePlayer::armedState)
        return player->getStatusColour();

    if (! isTimerRunning())
    {
        // Restarting the count makes a blink without a play head begin unlit: elapsed time 0 gives
        // phase 0, which is even.
        blinkStart = clock();
        startTimer (blinkTimerMs);
    }

    bool on;

    if (player->getPlayHead() != nullptr)
    {
        // With a play head the blink follows the beat: position 4.7 truncates to 4 and is unlit,
        // 5.2 to 5 and is lit. A missing position counts as 0, so unlit.
        const auto ppq = sharedData->playHead.getStoredPosition().getPpqPosition().orFallback (0.0);
        // Compared with 0 and not with 1, because the remainder of a negative odd position is -1
        // in C++: -1.5 truncates to -1 and is still lit.
        on = ((juce::int64) ppq) % 2 != 0;
    }
    else
    {
        on = ((clock() - blinkStart) / blinkPhaseMs) % 2 != 0;
    }

    if (! on)
        return base;

    // Dark red when the player is recording, light green otherwise, both translucent.
    return player->recording.load() ? juce::Colour (0xff8b0000).withAlpha ((juce::uint8) 178)
                                    : juce::Colour (0xff90ee90).withAlpha ((juce::uint8) 128);
}

void LaunchButton::paint (juce::Graphics& g)
{
    shiftColors();
    const auto w = (float) getWidth(), h = (float) getHeight();
    const auto outline = samplePlayerUIOutline (w, h);

    const auto base = findColour (StyleSheet::panelColorId);
    // Two darkening steps: the fill runs from the state colour to d1 and the edge from d1 to d2,
    // so the edge stays darker than the panel colour.
    const auto d1 = samplePlayerUIDarker (base);
    const auto d2 = samplePlayerUIDarker (d1);
    auto s = getStateColour();

    if (isMouseOver (true))
        s = s.withBrightness (juce::jmin (1.0f, s.getBrightness() * 1.2f));

    g.setGradientFill (juce::ColourGradient (s, 0.0f, 0.0f, d1, w, h, false));
    g.fillPath (outline);
    g.setGradientFill (juce::ColourGradient (d1, 0.0f, 0.0f, d2, w, h, false));
    g.strokePath (outline, juce::PathStrokeType (1.5f));

    if (player == nullptr)
        return;

    auto* sheet = dynamic_cast<StyleSheet*> (&getLookAndFeel());

    if (sheet == nullptr)
        return;

    const bool playing = player->isPlaying();
    const bool recording = player->recording.load();
    const bool stacking = player->isStacking();
    juce::DrawablePath* icon = nullptr;

    // The order of the tests decides the icon. An empty player comes first, whatever else is set.
    // Looping comes before recording and stacking, so a looping player that stacks shows the
    // record icon, while one that does not loop shows the outlined loop icon below. Each branch
    // sets the pointer, so it is not null at the draw call.
    if (player->launchState.load() == SamplePlayer::emptyState)
    {
        icon = player->armToRec ? &sheet->recordIcon : &sheet->ringIcon;
    }
    else if (player->isLooping())
    {
        icon = (recording || stacking) ? &sheet->recordOnIcon : (playing ? &sheet->loopOnIcon : &sheet->loopIcon);
    }
    else if (recording)
    {
        icon = &sheet->recordOnIcon;
    }
    else if (stacking)
    {
        // The shared icon keeps this outline until the icons are rebuilt.
        sheet->loopOnIcon.setStrokeFill (juce::Colour (0xff8b0000));
        icon = &sheet->loopOnIcon;
    }
    else if (playing)
    {
        icon = player->isTrack() ? &sheet->playIcon : &sheet->playOnIcon;
    }
    else
    {
        icon = &sheet->playOffIcon;
    }

    // The icon fills the middle three fifths: in a 60 pixel button it starts at 12 and is 36 wide.
    // It is stretched, so a button that is not square distorts it.
    icon->drawWithin (g, { w / 5.0f, h / 5.0f, (3.0f * w) / 5.0f, (3.0f * h) / 5.0f },
                      juce::RectanglePlacement::stretchToFit, 1.0f);
}

//==============================================================================
TransportButton::TransportButton (SamplePlayer* p, int parameterIndex)
    : TH_Button (samplePlayerUIParameter (p, parameterIndex)),
      player (p)
{
    if (player != nullptr)
        player->addChangeListener (this);
}

TransportButton::~TransportButton()
{
    if (player != nullptr)
        player->removeChangeListener (this);
}

void TransportButton::paint (juce::Graphics& g)
{
    const bool lit = isBackgroundLit();
    paintButtonBackground (g, *this, findColour (juce::TextButton::buttonColourId), isMouseOver (false), lit);

    auto* bound = getMidiParam();
    auto* value = bound != nullptr ? bound->getValueObject() : nullptr;

    if (value == nullptr)
        return;

    // A parameter whose on icon has an empty path falls back to its plain icon, so the button does
    // not go blank when active.
    auto icon = showsOnIcon() && ! value->getOnIcon().path.isEmpty() ? value->createOnIcon() : value->createIcon();

    if (icon == nullptr)
        return;

    const auto w = (float) getWidth(), h = (float) getHeight();
    // One margin from the shorter side: a 20 x 20 button has a margin of 4 and a 12 x 12 icon,
    // which keeps its proportions when centred.
    const auto m = juce::jmin (h / 5.0f, w / 5.0f);
    icon->drawWithin (g, { m, m, w - 2.0f * m, h - 2.0f * m }, juce::RectanglePlacement::centred, 1.0f);
}

PlayButton::PlayButton (SamplePlayer* p) : TransportButton (p, SamplePlayer::playIndex) {}
bool PlayButton::isBackgroundLit() { return player != nullptr && player->isPlaying(); }
bool PlayButton::showsOnIcon() { return player != nullptr && player->isPlaying(); }

// The exact opposite of the play button: with a player, one of the two is lit at a time, and
// without one neither is.
StopButton::StopButton (SamplePlayer* p) : TransportButton (p, SamplePlayer::stopIndex) {}
bool StopButton::isBackgroundLit() { return player != nullptr && ! player->isPlaying(); }
bool StopButton::showsOnIcon() { return player != nullptr && ! player->isPlaying(); }

// Background and icon use opposite tests here, unlike play and stop: the background is lit while
// not recording and the on icon shows while recording. The stack button follows the same pattern.
RecButton::RecButton (SamplePlayer* p) : TransportButton (p, SamplePlayer::recordIndex) {}
bool RecButton::isBackgroundLit() { return player != nullptr && ! player->recording.load(); }
bool RecButton::showsOnIcon() { return player != nullptr && player->recording.load(); }

StackButton::StackButton (SamplePlayer* p) : TransportButton (p, SamplePlayer::stackIndex) {}
bool StackButton::isBackgroundLit() { return player != nullptr && ! player->isStacking(); }
bool StackButton::showsOnIcon() { return player != nullptr && player->isStacking(); }

//==============================================================================
SamplePlayerUI::SamplePlayerUI (SamplePlayer* p)
    : player (p),
      waveform (p),
      modeToggle (p),
      launchButton (p)
{
    setName ("Transport");
    setRepaintsOnMouseActivity (true);
    saveButton.setEdgeIndent (3);

    addAndMakeVisible (waveform);
    addAndMakeVisible (launchButton);

    if (auto* param = launchButton.getMidiParam())
        param->buttonMode = 2;

    launchButton.setTooltip ("Launch the current default action on the player");

    stopButton = std::make_unique<StopButton> (player);
    addAndMakeVisible (*stopButton);

    if (auto* param = stopButton->getMidiParam())
        param->buttonMode = 2;

    stopButton->setTooltip ("Stop");

    playButton = std::make_unique<PlayButton> (player);
    addAndMakeVisible (*playButton);
    playButton->setTooltip ("Play");

    recButton = std::make_unique<RecButton> (player);
    addAndMakeVisible (*recButton);
    recButton->setTooltip ("Record");

    stackButton = std::make_unique<StackButton> (player);
    addAndMakeVisible (*stackButton);
    stackButton->setTooltip ("Stack - record new audio layer");

    addAndMakeVisible (modeToggle);
    addAndMakeVisible (saveButton);

    // At this point the component has no parent, so unless it was given its own look this finds
    // the application's default one. The images are set only if that is a StyleSheet.
    if (auto* sheet = dynamic_cast<StyleSheet*> (&getLookAndFeel()))
        saveButton.setImages (&sheet->savePresetIcon);

    saveButton.setTooltip ("save preset");
    saveButton.setVisible (false);

    saveButton.addListener (this);

    if (player != nullptr)
        player->addChangeListener (this);

    // Stays last: setSize runs resized, which uses the four transport buttons without null tests.
    setSize (300, 180);
}

SamplePlayerUI::~SamplePlayerUI()
{
    if (player != nullptr)
        player->removeChangeListener (this);

    saveButton.removeListener (this);
    stackButton.reset();
    recButton.reset();
    stopButton.reset();
    playButton.reset();
}

juce::String SamplePlayerUI::getTooltip()
{
    return "Sampler \nthe basic building block of sets, this is a sample player capable of playing one-shots, loops and tracks";
}

void SamplePlayerUI::paint (juce::Graphics& g)
{
    shiftColors();
    g.setColour (findColour (StyleSheet::textColorId).withAlpha ((juce::uint8) 0x99));
    g.setFont (juce::Font (12.0f, juce::Font::italic));
    g.drawText ("mode", modeToggle.getX(), modeToggle.getY() - 12, modeToggle.getWidth(), 12,
                juce::Justification::centred, false);
}

void SamplePlayerUI::resized()
{
    const int w = getWidth(), h = getHeight();
    // At the initial 300 x 180 t is 134. The two rows of 20 pixel buttons then start at 134 and
    // 154, beside a launch button of 60 x 60 at y = 120.
    const int t = (4 * h) / 5 - 10;

    // A narrow section drops the waveform. The mode field is not hidden and keeps the bounds it
    // last had.
    if (w < 100)
    {
        waveform.setVisible (false);
    }
    else
    {
        waveform.setVisible (true);
        waveform.setBounds (0, 0, w, h / 2 + 10);
        modeToggle.setBounds ((3 * w) / 4, t, w / 4, h / 5);
    }

    launchButton.setVisible (true);
    // Both sides come from the height, so the button stays square at any width; the small buttons
    // line up from its right edge.
    launchButton.setBounds (0, (2 * h) / 3, h / 3, h / 3);

    const int x = launchButton.getRight();
    playButton->setBounds (x, t, 20, 20);
    stopButton->setBounds (playButton->getRight(), t, 20, 20);
    recButton->setBounds (x, t + 20, 20, 20);
    stackButton->setBounds (recButton->getRight(), t + 20, 20, 20);

    for (juce::Component* c : { (juce::Component*) playButton.get(), (juce::Component*) stopButton.get(),
                                (juce::Component*) recButton.get(), (juce::Component*) stackButton.get() })
        c->setVisible (true);
}

void SamplePlayerUI::buttonClicked (juce::Button* button)
{
    // The overlay owns the window, and the window the panel.
    if (button == &saveButton)
        new Screen (new SettingsWindow ("Save Preset", new PresetSavePanel (player)));
}

void SamplePlayerUI::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // Only the layout is run again. It depends on nothing but the size, so repeated messages give
    // the same bounds.
    resized();
}
