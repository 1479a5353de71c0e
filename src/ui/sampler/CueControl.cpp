/*
 * Shows a clip's waveform with its cue markers above a row of paired set and clear buttons, and
 * edits the cues through the player. A press on the waveform either selects a marker or notes a
 * pending position; the "+" and "-" buttons then store or erase that cue. Pending positions and
 * the visible range in paint are in samples, while the player's cue points are fractions of the
 * clip, so each crossing needs the clip's length. resized doubles as the refresh after an edit, as
 * it updates the buttons' enabled state and the markers.
 */
#include "ui/sampler/CueControl.h"

#include "sampler/SamplePlayer.h"
#include "ui/look/StyleSheet.h"

namespace
{
MidiParam* cueControlParam (SamplePlayer* player, int index)
{
    return player != nullptr ? player->parameters[index] : nullptr;
}

// Marks both an empty cue slot and the lack of a pending position. Real values of either start at
// 0, so -1 can't be mistaken for one.
constexpr float cueControlUnset = -1.0f;
constexpr int cueControlCompactHeight = 30;
constexpr int cueControlMinWidth = 70;
} // namespace

//==============================================================================
CueButton::CueButton (MidiParam* parameter)
    : TH_Button (parameter)
{
}

void CueButton::paint (juce::Graphics& g)
{
    TH_Button::paint (g);

    if (! isSet)
        return;

    // Brightness and saturation are fixed, so the tint stands out equally on dark and light button
    // colours. At alpha 0x66, or 40 percent, the button painted beneath stays visible under the
    // opaque frame.
    const auto c = findColour (juce::TextButton::buttonColourId).withBrightness (0.5f).withSaturation (0.6f);
    g.setColour (c.withAlpha ((juce::uint8) 0x66));
    g.fillAll();
    g.setColour (c.withAlpha (1.0f));
    g.drawRect (getLocalBounds().toFloat(), 1.0f);
}

//==============================================================================
CueWaveform::CueWaveform (SamplePlayer* playerToShow)
    : WaveformViewer (playerToShow)
{
    setName ("Cues");

    addCueButton.setColour (juce::TextButton::buttonColourId, findColour (StyleSheet::accentColorId));
    addCueButton.setColour (juce::TextButton::buttonOnColourId, findColour (StyleSheet::accentColorId));
    addCueButton.addListener (this);
    addAndMakeVisible (addCueButton);

    removeCueButton.setColour (juce::TextButton::buttonColourId, findColour (StyleSheet::textColorId));
    removeCueButton.setColour (juce::TextButton::buttonOnColourId, findColour (StyleSheet::textColorId));
    removeCueButton.addListener (this);
    addAndMakeVisible (removeCueButton);

    setWantsKeyboardFocus (true);
    // True includes nested children, so the listener also hears presses on the markers.
    addMouseListener (&markerPresses, true);
    // Sets the buttons' bounds and enabled state now, without waiting for a size change.
    resized();
}

CueWaveform::~CueWaveform()
{
    removeMouseListener (&markerPresses);
    addCueButton.removeListener (this);
    removeCueButton.removeListener (this);
}

// Keeps selection and pending position exclusive: a marker press sets the first and clears the
// second, and a press on the waveform does the opposite. A press on another child changes neither,
// so pressing "+" doesn't lose the position it is about to store.
void CueWaveform::mouseDown (const juce::MouseEvent& e)
{
    if (! isClipLoaded())
        return;

    const int len = getNumClipSamples();

    if (e.eventComponent != this)
    {
        for (auto* marker : cueMarkers)
        {
            if (marker == e.eventComponent)
            {
                selectedCue = marker->index;
                pendingCuePosition = cueControlUnset;
            }
        }
    }
    else
    {
        selectedCue = -1;
        // Goes from pixels through the visible range to samples. At x = 50 of 200, with
        // visibleStart 0.25 and visibleWidth 0.5, the fraction is 0.375, or sample 18000 of 48000.
        // The lower bound of 1 avoids dividing by a zero width.
        const float fraction = e.position.x / (float) juce::jmax (1, getWidth()) * visibleWidth + visibleStart;
        pendingCuePosition = (float) ((double) len * (double) fraction);
    }

    // Without this "+" or "-" would stay disabled after the press until the player's next change message.
    addCueButton.setEnabled (pendingCuePosition != cueControlUnset);
    removeCueButton.setEnabled (selectedCue != -1);
}

void CueWaveform::buttonClicked (juce::Button* button)
{
    if (player == nullptr)
        return;

    if (button == &addCueButton)
    {
        if (pendingCuePosition < 0.0f)
            return;

        // A clip still loading counts as empty, as its length can't be used yet.
        const int len = (player->clip != nullptr && ! player->clip->loading.load()) ? getNumClipSamples() : 0;

        // A cleared clip has no length to place a cue in.
        if (len <= 0)
            return;

        // Takes the first free slot. When all are in use nothing is stored and the pending
        // position is kept.
        for (int i = 0; i < SamplePlayer::numCues; ++i)
        {
            if (player->getCuePoint (i) == cueControlUnset)
            {
                player->setCuePoint (i, pendingCuePosition / (float) len);
                // The new cue becomes the selection, so "-" can remove it straight away.
                selectedCue = i;
                pendingCuePosition = cueControlUnset;
                resized();
                return;
            }
        }
    }
    else if (button == &removeCueButton)
    {
        if (selectedCue == -1)
            return;

        player->setCuePoint (selectedCue, cueControlUnset);
        // Cleared before resized, which disables "-" when nothing is selected.
        selectedCue = -1;
        resized();
    }
}

void CueWaveform::resized()
{
    if (player == nullptr)
        return;

    const int w = getWidth();
    const int h = getHeight();

    loadButton.setVisible (false);

    if (overview != nullptr)
        overview->setBounds (1, (3 * h) / 4, w - 2, h / 4);

    const bool showButtons = h > cueControlCompactHeight;
    addCueButton.setVisible (showButtons);
    removeCueButton.setVisible (showButtons);
    // The two buttons touch and end 4 pixels from the right edge; paint relies on this when it
    // fills one backdrop behind both.
    addCueButton.setBounds (w - 44, 4, 20, 20);
    removeCueButton.setBounds (w - 24, 4, 20, 20);
    addCueButton.setEnabled (pendingCuePosition != cueControlUnset);
    removeCueButton.setEnabled (selectedCue != -1);

    for (int i = cueMarkers.size(); --i >= 0;)
        cueMarkers.getUnchecked (i)->updatePosition (visibleStart, visibleWidth);
}

// Traces the upper half of the waveform from right to left, then adds its mirror image below. It
// reads player without a null check, so paint calls it only after isClipLoaded has passed.
juce::Path CueWaveform::buildCuePath (int w, int h) const
{
    juce::Path path;
    const int len = getNumClipSamples();
    const float half = (float) (h / 2);

    path.startNewSubPath ((float) w, half);

    for (int x = w - 2; x > 1; --x)
    {
        const float span = (float) len * visibleWidth;

        if (span == 0.0f)
            break;

        const float t = (float) x / (float) w * visibleWidth + visibleStart;
        float level = player->getLevelAt ((int) ((float) len * t), (int) (span / (float) w), -1);

        if (level != 0.0f)
            level = (std::log2 (level) + 9.0f) / 15.0f;

        if (level < 0.0f)
            level = 0.0f;

        // A skipped column adds no point, so the line joins its neighbours; a NaN in the path
        // would spoil the whole shape.
        if (std::isnan (level) || level > 100000.0f)
            continue;

        path.lineTo ((float) x, half - half * level);
    }

    path.lineTo (0.0f, half);

    auto mirror = path;
    mirror.applyTransform (juce::AffineTransform::verticalFlip ((float) h));
    path.addPath (mirror);

    // Shrinks the finished shape to leave a 4 pixel margin on each side.
    path.applyTransform (juce::AffineTransform::scale ((float) (w - 8) / (float) w, (float) (h - 8) / (float) h)
                             .translated (4.0f, 4.0f));
    return path;
}

void CueWaveform::paint (juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();

    if (w < cueControlMinWidth)
        return;

    // Too low for a waveform, so a centre line with end marks and one line for the play progress
    // stand in for it.
    if (h < cueControlCompactHeight)
    {
        const float p = player != nullptr ? (float) player->getPlayProgress() : 0.0f;
        g.setColour (findColour (StyleSheet::controlColorId));
        g.drawLine (0.0f, (float) h / 2.0f, (float) w, (float) h / 2.0f);
        g.drawLine (0.0f, 0.0f, 0.0f, (float) h);
        g.drawLine ((float) w, 0.0f, (float) w, (float) h);
        g.setColour (findColour (StyleSheet::accentColorId));
        g.drawLine ((float) w * p, 0.0f, (float) w * p, (float) h);
        return;
    }

    shiftColors();
    g.fillAll (findColour (StyleSheet::backgroundColorId));

    if (! isClipLoaded())
    {
        for (auto* marker : cueMarkers)
            marker->setVisible (false);

        paintOverlay (g);
        return;
    }

    // Repeated here because the visible range can differ from the one used at the last resize.
    for (int i = cueMarkers.size(); --i >= 0;)
        cueMarkers.getUnchecked (i)->updatePosition (visibleStart, visibleWidth);

    // Under the waveform: opaque black, whatever the context's colour was.
    g.setColour (juce::Colours::black);
    g.fillAll();

    const int len = getNumClipSamples();
    // First and last visible samples: 48000 samples with start 0.25 and width 0.5 give 12000 and
    // 36000.
    const int s = (int) ((float) len * visibleStart);
    const int e = (int) ((float) len * visibleWidth + (float) s);

    const auto path = buildCuePath (w, h);
    g.setColour (findColour (StyleSheet::panelColorId));
    g.fillPath (path);

    if (w - 8 > 4)
        g.fillRect (4, h / 2, w - 12, 1);

    g.setColour (findColour (StyleSheet::controlColorId));
    g.strokePath (path, juce::PathStrokeType (1.2f));

    paintPlayPosition (g, path, s, e, (float) w, (float) h);

    if (e > s)
    {
        // The pending position's place in the view: sample 18000 between 12000 and 36000 gives
        // 0.25. The unset value -1 comes out negative, so the range test hides the line without a
        // separate check.
        const float m = (pendingCuePosition - (float) s) / (float) (e - s);

        if (0.0f < m && m < 1.0f && h - 6 > 6)
        {
            g.setColour (findColour (StyleSheet::accentColorId));
            g.fillRect ((int) ((float) w * m), 6, 1, h - 12);
        }
    }

    const auto plus = addCueButton.getBounds();
    g.setColour (findColour (StyleSheet::backgroundColorId));
    g.fillRect (plus.getX() - 1, plus.getY() - 1, 2 * plus.getWidth() + 2, plus.getHeight() + 2);

    paintOverlay (g);
}

// Draws a fading tail behind the play or record position, first as a band over the full height and
// then brighter inside the waveform.
void CueWaveform::paintPlayPosition (juce::Graphics& g, const juce::Path& envelope, int s, int e, float w, float h)
{
    // Read once, so the position, colour and strength below agree even if recording starts or
    // stops during the paint.
    const bool recording = player->recording.load();

    if (! (player->isPlaying() || recording) || e <= s)
        return;

    const int pos = (int) (recording ? player->getRecordPosition() : player->getPlayPosition());

    if (pos < s || pos > e)
        return;

    const float xp = (float) (pos - s) / (float) (e - s) * w;
    // Signed with the playback rate, so the tail trails the motion: at rate 1 the band covers the
    // 20 pixels left of the position, at -1 the 20 pixels right of it.
    const float trail = 10.0f * player->getPlaybackRate();
    const bool stackingNow = player->launchState.load() == SamplePlayer::layeringState && player->isPlaying();
    const bool marking = recording || stackingNow;

    auto c1 = marking ? juce::Colours::red
                      : juce::Colours::yellowgreen.withRotatedHue (trail / 200.0f).withAlpha ((juce::uint8) 0x66);
    const bool looping = player->shifter.getParameter (BPMShifter::loopingIndex).getPlainValue() != 0.0f;
    // Looping, recording and layering show at full strength; otherwise the tail follows the
    // envelope. A level of 0.5 halves the alpha and rotates the hue by 0.15.
    const float k = (looping || marking) ? 1.0f : player->shifter.envelope.getLevel();
    const auto c2 = c1.withRotatedHue ((1.0f - k) * 0.3f).withMultipliedAlpha (juce::jmax (0.0f, k));

    juce::ColourGradient tail (juce::Colours::transparentBlack, xp - 2.0f * trail, 0.0f, c2, xp, 0.0f, false);
    // This stop lands after c2 at the same place, so the colour drops to nothing ahead of the
    // position. Without it, filling the whole envelope below would colour everything in front too.
    tail.addColour (1.0, juce::Colours::transparentBlack);
    g.setGradientFill (tail);

    // A rectangle needs a positive width, so reverse playback starts at the position and extends
    // to the right.
    if (trail > 0.0f)
        g.fillRect (xp - 2.0f * trail, 0.0f, 2.0f * trail, h);
    else
        g.fillRect (xp, 0.0f, -2.0f * trail, h);

    // Clamped before narrowing to 8 bits: a level of 1.2 gives 306, which would wrap round to a
    // faint 50.
    const auto alpha = (juce::uint8) juce::jlimit (0, 255, (int) (k * 255.0f));
    tail.point1 = { xp - 5.0f * trail, 0.0f };
    // Index 1 is the c2 stop; the transparent one after it stays in place.
    tail.setColour (1, juce::Colours::blanchedalmond.withAlpha (alpha));
    g.setGradientFill (tail);
    g.fillPath (envelope);
}

//==============================================================================
CueControl::CueControl (SamplePlayer* playerToShow)
    : player (playerToShow)
{
    setName ("Sampler Cues");

    waveform = std::make_unique<CueWaveform> (player);
    addAndMakeVisible (waveform.get());

    for (int i = 0; i < numSlots; ++i)
    {
        // Both buttons of slot i use parameters offset by the same i, which keeps each clear
        // button paired with its cue.
        auto* cue = cueButtons.add (new CueButton (cueControlParam (player, SamplePlayer::firstCueIndex + i)));
        auto* clear = clearButtons.add (new CueButton (cueControlParam (player, SamplePlayer::firstClearCueIndex + i)));
        addAndMakeVisible (cue);
        addAndMakeVisible (clear);
        cue->setSquare (1);
        clear->setSquare (1);
    }

    if (player != nullptr)
        player->addChangeListener (this);

    updateCueButtons();
    setSize (350, 150);
}

CueControl::~CueControl()
{
    // Done first, so the player no longer holds this listener while the children are deleted.
    if (player != nullptr)
        player->removeChangeListener (this);

    waveform.reset();

    while (! clearButtons.isEmpty())
        clearButtons.removeLast();

    while (! cueButtons.isEmpty())
        cueButtons.removeLast();
}

void CueControl::updateCueButtons()
{
    if (player == nullptr)
        return;

    for (int i = 0; i < cueButtons.size(); ++i)
    {
        // Both buttons of a slot share one state, so an occupied slot lights the pair.
        const bool set = player->getCuePoint (i) != cueControlUnset;

        for (auto* button : { cueButtons[i], clearButtons[i] })
        {
            if (button != nullptr)
            {
                button->isSet = set;
                button->repaint();
            }
        }
    }
}

void CueControl::resized()
{
    const int w = getWidth();
    const int h = getHeight();

    waveform->setBounds (0, 0, w, (2 * h) / 3);

    // Each slot is an eighth of the width, split between its two buttons with a gap of 4. At 350 ×
    // 150 the step is 43 and b is 39, so slot 1 has its cue button at 43 and its clear button at
    // 62, each 19 wide. The waveform ends at 100 and the row runs from 104 to 150.
    const float b = (float) (w / 8) - 4.0f;
    const int y = (int) ((float) ((2 * h) / 3) + 4.0f);
    const int height = (int) ((float) (h / 3) - 4.0f);
    const int width = (int) (b * 0.5f);

    for (int i = 0; i < numSlots && i < cueButtons.size(); ++i)
    {
        cueButtons[i]->setBounds ((int) ((float) i * (b + 4.0f)), y, width, height);
        clearButtons[i]->setBounds ((int) ((float) i * (b + 4.0f) + b * 0.5f), y, width, height);
    }
}
