/*
 * Draws a symbol for the bound player's mode and passes clicks on to that player. The mode is not
 * stored here: a click changes it in the player, and paint reads it afresh after the click or
 * after a change message. The player is held weakly, so it may be deleted first; each method then
 * finds null and the field shows just its frame and caption.
 */
#include "ui/sampler/PlayModeToggle.h"

#include "sampler/SamplePlayer.h"
#include "ui/look/StyleSheet.h"

PlayModeToggle::PlayModeToggle (SamplePlayer* p)
    : player (p)
{
    setTooltip ("Play mode\nIndicates the current play mode: Track, Sample, Loop or Drum");
    setRepaintsOnMouseActivity (true);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);

    if (auto* q = player.get())
        q->addChangeListener (this);
}

PlayModeToggle::~PlayModeToggle()
{
    if (auto* q = player.get())
        q->removeChangeListener (this);
}

// Leaves the old player before the pointer is replaced, since afterwards it could no longer be
// reached to unregister. Null is accepted and unbinds the field.
void PlayModeToggle::setPlayer (SamplePlayer* newPlayer)
{
    if (auto* q = player.get())
        q->removeChangeListener (this);

    player = newPlayer;

    if (auto* q = player.get())
        q->addChangeListener (this);

    repaint();
}

SamplePlayer* PlayModeToggle::getPlayer() const
{
    return player.get();
}

void PlayModeToggle::mouseDown (const juce::MouseEvent&)
{
    auto* p = player.get();

    if (p == nullptr)
        return;

    if (p->playMode.load() == SamplePlayer::trackMode)
    {
        // The player's own step returns at once in Track mode; the mode is still applied and announced.
        p->applyPlayMode();
        p->sendChangeMessage();
    }
    else
    {
        p->cyclePlayMode();
    }

    repaint();
}

void PlayModeToggle::changeListenerCallback (juce::ChangeBroadcaster*)
{
    if (player.get() != nullptr)
        repaint();
}

void PlayModeToggle::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    // The icon takes the lower two thirds, inset by 4 pixels: at a height of 36, c is 24 and the
    // area runs from 16 to 32. The jmax calls keep its size from going negative in a very small
    // field.
    const int c = juce::jmin (h, (2 * h) / 3);
    const juce::Rectangle<float> iconArea (4.0f, (float) (h - c + 4), (float) juce::jmax (0, w - 8),
                                           (float) juce::jmax (0, c - 8));

    g.setColour (findColour (StyleSheet::controlColorId).withAlpha ((juce::uint8) 128));
    g.drawRoundedRectangle (1.0f, 1.0f, (float) w - 2.0f, (float) h - 2.0f, 4.0f, 1.5f);

    const auto text = findColour (StyleSheet::textColorId);
    g.setColour (text);
    g.setFont (juce::Font (12.0f, juce::Font::italic));
    g.drawText ("mode", 0, 0, w, 20, juce::Justification::centred, true);

    auto* p = player.get();

    if (p == nullptr)
        return;

    // The vertical centre of the icon area, 24 at a height of 36, so the drawn lines sit level
    // with the icons.
    const auto y = (float) ((2 * h) / 3);
    // The loop and track icons come from the style sheet and are left out under another look; the
    // other two symbols are drawn directly.
    auto* sheet = dynamic_cast<StyleSheet*> (&getLookAndFeel());

    switch (p->playMode.load())
    {
        case SamplePlayer::loopMode:
            if (sheet != nullptr)
                sheet->loopIcon.drawWithin (g, iconArea, juce::RectanglePlacement::stretchToFit, 1.0f);
            break;

        case SamplePlayer::drumMode:
            g.drawArrow ({ 5.0f, y, (float) w - 10.0f, y }, 4.0f, 10.0f, 10.0f);
            break;

        case SamplePlayer::sampleMode:
            g.drawLine (7.0f, y, (float) w - 7.0f, y, 2.5f);
            g.drawLine (7.0f, y - 5.0f, 7.0f, y + 5.0f, 2.5f);
            g.drawLine ((float) w - 7.0f, y - 5.0f, (float) w - 7.0f, y + 5.0f, 2.5f);
            break;

        case SamplePlayer::trackMode:
            if (sheet != nullptr)
                sheet->fourLinesAltIcon.drawWithin (g, iconArea, juce::RectanglePlacement::stretchToFit, 1.0f);
            break;

        default:
            break;
    }
}
