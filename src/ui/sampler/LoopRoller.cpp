/*
 * Turns presses on a row of cells, each twice as long as the one to its left, into a length and an
 * on/off trigger, and lays that row out beside sliders and buttons. A press raises the trigger and
 * writes the length, a drag rewrites the length and a release clears the trigger. The strip holds
 * no copy of these values: paint reads them back from the parameters, whose change messages ask
 * for a repaint. Its own state is baseLength, the length of the leftmost cell, which the arrow
 * zones halve or double. Hit test and painting share the same geometry methods, so they must
 * change together.
 */
#include "ui/sampler/LoopRoller.h"

#include "core/MidiParam.h"
#include "sampler/SamplePlayer.h"
#include "ui/look/StyleSheet.h"

namespace
{
constexpr int loopRollerMaxCells = 11;
constexpr int loopRollerMinCellWidth = 30;
constexpr int loopRollerToggleMode = 1;

// Lets the controls be built without a player: they then get a null parameter, which the strip
// tests for before each use.
MidiParam* loopRollerParam (SamplePlayer* player, int index)
{
    return player != nullptr ? player->parameters[index] : nullptr;
}
} // namespace

//==============================================================================
TrackLoopControl::TrackLoopControl (MidiParam* length, MidiParam* trigger)
    : lengthParam (length), triggerParam (trigger)
{
    setOpaque (true);
    setRepaintsOnMouseActivity (true);

    for (auto* p : { lengthParam, triggerParam })
        if (p != nullptr)
            p->addChangeListener (this);
}

// The parameters are held as plain pointers and are used again here, so they must outlive the
// strip.
TrackLoopControl::~TrackLoopControl()
{
    for (auto* p : { lengthParam, triggerParam })
        if (p != nullptr)
            p->removeChangeListener (this);
}

int TrackLoopControl::getNumCells() const
{
    // Integer division drops a partial cell: 305 pixels wide gives (305 - 20) / 30 = 9 cells, and
    // anything under 50 gives none. The cap of eleven is reached at 350 pixels.
    return juce::jmin ((getWidth() - 2 * arrowZone) / loopRollerMinCellWidth, loopRollerMaxCells);
}

float TrackLoopControl::getCellWidth() const
{
    const int cells = getNumCells();
    // Cells share the whole space between the arrows, so they are usually wider than the minimum:
    // 285 / 9 is about 31.7 pixels. Zero stands for no cells and must not be used as a divisor.
    return cells > 0 ? (float) (getWidth() - 2 * arrowZone) / (float) cells : 0.0f;
}

// Callers check that there are cells first, since the cell width is the divisor. With 9 cells in
// 305 pixels, x = 80 gives 70 / 31.7, so cell 2, and a base of 1/64 yields 1/16. x is not clamped,
// so a drag past the last cell keeps doubling the length.
float TrackLoopControl::lengthAt (float x) const
{
    const int cell = (int) ((x - (float) arrowZone) / getCellWidth());
    return baseLength * std::pow (2.0f, (float) cell);
}

juce::String TrackLoopControl::labelFor (float length)
{
    const struct
    {
        float length;
        const char* text;
    } labels[] = { { 1.0f / 64, "1/64" }, { 1.0f / 32, "1/32" }, { 1.0f / 16, "1/16" }, { 1.0f / 8, "1/8" },
                   { 1.0f / 4, "1/4" }, { 1.0f / 2, "1/2" }, { 1.0f, "1" }, { 2.0f, "2" },
                   { 4.0f, "4" }, { 8.0f, "8" }, { 16.0f, "16" } };

    // An exact float comparison works because the base is only halved or doubled and the cells are
    // powers of two times it, all of which a float holds without rounding. A value read back from
    // a parameter would not be certain to match.
    for (const auto& l : labels)
        if (l.length == length)
            return l.text;

    return {};
}

void TrackLoopControl::mouseDown (const juce::MouseEvent& e)
{
    const float x = e.position.x;
    const int cells = getNumCells();

    // The arrows move the visible range and leave both parameters alone. With 9 cells the last one
    // starts at 1/64 x 256 = 4, so two presses on the right arrow bring it to 16 with a base of
    // 1/16, and a third does nothing.
    if (x < (float) arrowZone)
    {
        if (baseLength > shortestLength)
            baseLength *= 0.5f;
    }
    else if (x > (float) (getWidth() - arrowZone))
    {
        // The last cell still shows less than the longest length. Without cells there is nothing to shift.
        if (cells > 0 && baseLength * std::pow (2.0f, (float) (cells - 1)) < longestLastCell)
            baseLength *= 2.0f;
    }
    else if (cells > 0)
    {
        // The trigger first: the player may see it with the previous length for one block.
        if (triggerParam != nullptr)
            triggerParam->setPlainValue (1.0f);

        if (lengthParam != nullptr)
            lengthParam->setPlainValue (lengthAt (x));
    }

    // Needed for the arrows: baseLength is not a parameter, so no change message would redraw the
    // labels.
    repaint();
}

// Rewrites the length only; the trigger stays as mouseDown left it. The early return keeps
// lengthAt from dividing by a zero cell width.
void TrackLoopControl::mouseDrag (const juce::MouseEvent& e)
{
    if (getNumCells() <= 0)
        return;

    if (lengthParam != nullptr)
        lengthParam->setPlainValue (lengthAt (e.position.x));

    repaint();
}

// Clears the trigger on every release, also after a press on an arrow, where it was not raised.
void TrackLoopControl::mouseUp (const juce::MouseEvent&)
{
    if (triggerParam != nullptr)
        triggerParam->setPlainValue (0.0f);
}

void TrackLoopControl::paint (juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();

    if (w < 30 || h < 30)
        return;

    const auto text = findColour (StyleSheet::textColorId);
    const auto accent = findColour (StyleSheet::accentColorId);
    const float mid = (float) (h / 2);

    // The component is declared opaque, so JUCE paints nothing behind it, and this fill has to
    // come before the other drawing.
    g.fillAll (findColour (StyleSheet::backgroundColorId));

    g.setColour (text);
    g.drawArrow ({ (float) arrowZone, mid, 0.0f, mid }, 0.0f, 10.0f, 10.0f);
    g.drawArrow ({ (float) (w - arrowZone), mid, (float) w, mid }, 0.0f, 10.0f, 10.0f);

    // Without a length parameter t is 0, which matches no cell because cell lengths are above
    // zero.
    const float t = lengthParam != nullptr ? lengthParam->getPlainValue() : 0.0f;
    const bool triggered = triggerParam != nullptr && triggerParam->getPlainValue() != 0.0f;
    const bool over = isMouseOver (false);

    if (over)
    {
        const int mouseX = getMouseXYRelative().x;
        g.setColour (text.withAlpha ((juce::uint8) 0x4c));

        if (mouseX > w - arrowZone)
            g.fillRect (w - arrowZone, 0, arrowZone, h);
        else if (mouseX <= arrowZone)
            g.fillRect (0, 0, arrowZone, h);
    }

    const int cells = getNumCells();
    const float cellWidth = getCellWidth();
    g.setFont (11.0f);

    for (int i = 0; i < cells; ++i)
    {
        const float length = baseLength * std::pow (2.0f, (float) i);
        // Positions are cut to whole pixels from the exact width, so the error does not add up
        // along the row: at 31.67 pixels per cell, cell 2 starts at 10 + 63.3, drawn at 73.
        const int x = (int) ((float) arrowZone + (float) i * cellWidth);
        const juce::Rectangle<float> cell ((float) x, 4.0f, (float) (int) cellWidth, (float) (h - 8));
        auto labelColour = text;

        // The parameter keeps its value normalised, so the length it gives back
        // differs from the cell's in the last bits.
        if (std::abs (t - length) <= length * 1.0e-4f)
        {
            // The current length's cell has three looks: filled and outlined in the accent colour
            // while triggered, a faint fill while the mouse is over the strip, and otherwise a
            // faint outline.
            if (triggered)
            {
                g.setColour (accent.withBrightness (0.1f));
                g.fillRoundedRectangle (cell, 6.0f);
                g.setColour (accent.withBrightness (1.0f));
                g.drawRoundedRectangle (cell, 6.0f, 1.0f);
                labelColour = accent;
            }
            else if (over)
            {
                g.setColour (text.withAlpha ((juce::uint8) 0x4c));
                g.fillRoundedRectangle (cell, 6.0f);
            }
            else
            {
                g.setColour (text.withAlpha ((juce::uint8) 0x4c));
                g.drawRoundedRectangle (cell, 6.0f, 1.0f);
            }
        }

        g.setColour (labelColour);
        g.drawFittedText (labelFor (length), x, 0, (int) cellWidth, h, juce::Justification::centred, 1, 1.0f);
    }

    g.setColour (findColour (StyleSheet::outlineColorId));
    g.drawRect (0, 0, w, h, 1);
}

//==============================================================================
LoopRoller::LoopRoller (SamplePlayer* playerToShow)
    : player (playerToShow),
      speedSliderSmall (loopRollerParam (playerToShow, SamplePlayer::speedIndex)),
      lengthSlider (loopRollerParam (playerToShow, SamplePlayer::sliceLengthIndex)),
      triggerButton (loopRollerParam (playerToShow, SamplePlayer::sliceTriggerIndex)),
      cueButton (loopRollerParam (playerToShow, SamplePlayer::firstCueIndex)),
      syncButton (loopRollerParam (playerToShow, SamplePlayer::resyncIndex)),
      syncLockButton (loopRollerParam (playerToShow, SamplePlayer::syncLockIndex))
{
    setName ("Loop Roll");
    setComponentID ("LoopRoll" + juce::String (player != nullptr ? player->instanceNumber : 0));
    setRepaintsOnMouseActivity (true);
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);
    setWantsKeyboardFocus (false);
    // The section itself lets clicks through; its child controls still receive them.
    setInterceptsMouseClicks (false, true);

    speedSlider = std::make_unique<TH_Slider> (loopRollerParam (player, SamplePlayer::speedIndex));
    addAndMakeVisible (speedSlider.get());
    speedSlider->sliderStyle = 1; // vertical fader
    speedSlider->setSliderName ("Speed");
    speedSlider->showNameLabel();

    addAndMakeVisible (speedSliderSmall);

    // Never given bounds. Toggle mode also changes how MIDI drives the first cue, for every view of the player.
    addAndMakeVisible (cueButton);

    if (auto* cue = cueButton.getMidiParam())
        cue->buttonMode = loopRollerToggleMode;

    loopStrip = std::make_unique<TrackLoopControl> (loopRollerParam (player, SamplePlayer::sliceLengthIndex),
                                                    loopRollerParam (player, SamplePlayer::sliceTriggerIndex));
    addAndMakeVisible (loopStrip.get());

    addAndMakeVisible (syncButton);
    syncButton.setName ("sync");
    syncButton.setTooltip ("Sync\nResync this turntables pitch, tempo and position");
    syncButton.setColour (juce::TextButton::textColourOnId, juce::Colours::goldenrod);
    syncButton.setSquare (1);

    addAndMakeVisible (syncLockButton);
    syncLockButton.setTooltip ("Slip Mode\nAutomatically resync this turntable whenever not scratching or looping");
    syncLockButton.setSquare (1);

    addAndMakeVisible (lengthSlider);
    lengthSlider.setSliderName ("length");
    lengthSlider.showNameLabel();

    addAndMakeVisible (triggerButton);

    // Must stay after the controls are created: setSize calls resized, which uses loopStrip and
    // speedSlider without a null test.
    setSize (350, 200);
}

LoopRoller::~LoopRoller() = default;

void LoopRoller::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    int a = 0;

    if (header != nullptr)
    {
        header->setBounds (0, 0, w - 45, 14);
        a = header->getHeight() + 2;
    }

    // At the initial 350 x 200 the strip gets 305 x 155, which leaves the right edge to the speed
    // fader and the bottom to the row of small controls.
    loopStrip->setBounds (0, a, w - 45, h - 45);
    lengthSlider.setBounds (0, h - 27, w / 4, 25);
    triggerButton.setBounds (lengthSlider.getRight() + 2, h - 27, 25, 25);
    speedSlider->setBounds (w - 40, 0, 40, h);
    speedSlider->showNameLabel();
    speedSliderSmall.setBounds (speedSlider->getX() - 65, h - 25, 60, 20);
    speedSliderSmall.showNameLabel();
    speedSliderSmall.toFront (false);
    // Hides both sync buttons on every layout, so making one visible elsewhere lasts only until
    // the next resize.
    syncButton.setVisible (false);
    syncLockButton.setVisible (false);
}
