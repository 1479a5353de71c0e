/*
 * Runs on a timer: each tick syncs the enable button and repaints, and each paint takes the pad's
 * pending hit, moves the fill colour one step and draws the coefficients from a copy made under
 * the pad's lock. The pad is looked up by index at each use and checked for null. Clicks select
 * the pad first and clear it only once it is selected. The fade counts paints, not time, so extra
 * repaints speed it up.
 */
#include "ui/editor/FingerprintBox.h"

#include "ui/look/StyleSheet.h"
#include "ui/sampler/SampleDrop.h"

#include <cmath>

namespace
{
StyleSheet* fingerprintBoxStyle()
{
    // Null when the default look and feel is another class; the box then does without its icons.
    return dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel());
}

constexpr juce::uint32 fingerprintBoxPlaceholder = 0xffd3d3d3;
} // namespace

FingerprintBox::FingerprintBox (KettlerunProc* processorToUse, int padIndex)
    : processor (processorToUse), pad (padIndex), sharedData (MySharedData::getInstance())
{
    // The images serve as the off and on states. DrawableButton keeps its own copies, so the style
    // sheet's icons are not tied to this button.
    if (auto* style = fingerprintBoxStyle())
        enableButton.setImages (&style->powerIcon, nullptr, nullptr, nullptr, &style->powerOnIcon);

    // JUCE flips the toggle before it calls onClick, so the handler below reads the new state.
    enableButton.setClickingTogglesState (true);

    // Without notification, or taking over the pad's state would run onClick as though the user
    // had pressed.
    if (auto* p = processor->correlator.getPad (pad))
        enableButton.setToggleState (p->enabled.load(), juce::dontSendNotification);

    enableButton.onClick = [this]
    {
        if (auto* p = processor->correlator.getPad (pad))
            p->enabled = enableButton.getToggleState();
    };

    addAndMakeVisible (enableButton);
    // JUCE does not paint what lies behind an opaque component, so paint has to cover the whole
    // area.
    setOpaque (true);
    startTimer (timerMs);
}

FingerprintBox::~FingerprintBox()
{
    stopTimer();
}

void FingerprintBox::resized()
{
    enableButton.setBounds (4, getHeight() - 27, 25, 25);
}

void FingerprintBox::timerCallback()
{
    // The argument counts child components as well: without it, moving onto the button would hide
    // it from under the mouse.
    enableButton.setVisible (isMouseOver (true));

    // A restored project may switch the pad while the box is shown.
    if (auto* p = processor->correlator.getPad (pad))
        enableButton.setToggleState (p->enabled.load(), juce::dontSendNotification);

    repaint();
}

// A hit replaces the fill; otherwise it darkens by a tenth per paint until brightness is 0.4 or
// less. From 1 that takes nine paints (0.43 after eight, 0.39 after nine). The saturation cut is
// applied to the stored colour each time, so it compounds: 0.5 becomes 0.17, then 0.05. Only the
// next hit on an enabled pad brings the colour back.
juce::Colour FingerprintBox::nextFillColour (juce::Colour fill, juce::Colour padColour, bool hit, bool enabled, bool learned)
{
    if (enabled && hit)
    {
        const auto flash = juce::Colour::fromHSL (padColour.getHue(), padColour.getSaturationHSL(), 0.9f,
                                                  padColour.isTransparent() ? 0.0f : 1.0f);
        fill = flash.withSaturation (0.5f);
    }
    else if (fill.getBrightness() > 0.4f)
    {
        fill = fill.withMultipliedBrightness (0.9f);
    }

    if (! learned || ! enabled)
        fill = fill.withMultipliedSaturation (0.33f);

    return fill;
}

// Holds padLock just for the copy, so the drawing happens without it. The values come from
// windowedFrame, while learnedFrame only decides whether there is something to show. A drawable
// picture has at least one coefficient and a finite nonzero deviation, and paint divides by both
// without further tests.
FingerprintBox::PadPicture FingerprintBox::copyPadPicture (PadFingerprint& p) const
{
    PadPicture picture;
    const juce::ScopedLock sl (p.padLock);

    const auto sourceSpread = p.learnedFrame.cepstrum[0].stats.stdDev;
    const auto& row = p.windowedFrame.cepstrum[0];
    picture.numCoefficients = juce::jmin ((int) row.coefficients.size(), (int) std::size (picture.coefficients));
    std::copy_n (row.coefficients.begin(), picture.numCoefficients, picture.coefficients);
    picture.norm = row.stats.norm;
    picture.stdDev = row.stats.stdDev;

    // A row without spread has no standard scores: the placeholder stands in.
    picture.drawGrid = p.learned.load() && sourceSpread > 0.0f && std::isfinite (sourceSpread)
                       && picture.stdDev != 0.0f && std::isfinite (picture.stdDev) && std::isfinite (picture.norm)
                       && picture.numCoefficients > 0;
    return picture;
}

void FingerprintBox::paint (juce::Graphics& g)
{
    shiftColors();

    const int w = getWidth(), h = getHeight();
    auto* p = processor->correlator.getPad (pad);

    if (p == nullptr)
        return;

    // Reads and resets in one atomic step, so a hit that arrives between the two is not lost.
    // Several hits since the last paint make one flash, and a disabled pad's hit is used up
    // without any.
    const bool hit = p->newHit.exchange (false);
    const bool enabled = p->enabled.load();
    const bool learned = p->learned.load();
    const auto padColour = juce::Colour (p->colour.load());

    // Stepped before the grid is drawn, because the cells take their tint from the new fill.
    fillColour = nextFillColour (fillColour, padColour, hit, enabled, learned);
    g.fillAll (fillColour);

    g.setColour (learned || enabled ? padColour : juce::Colour (0xff555555));
    g.drawLine (1.5f, 0.0f, 1.5f, (float) h, 3.0f);

    const int side = (int) (h - 8);
    const int x0 = (int) (w - side - 4);
    const auto picture = copyPadPicture (*p);

    if (picture.drawGrid)
    {
        const int n = picture.numCoefficients;
        // The largest full square: 64 values give 8 by 8, while 50 give 7 by 7 and leave the last
        // one out.
        const int k = (int) std::sqrt ((double) n);
        // The cell size may be fractional. With h = 60 and k = 8 it is 6.5: columns start at 0, 6
        // and 13 with cells 6 wide, which leaves a one-pixel gap here and there.
        const float z = (float) (h - 8) / (float) k;
        const int xg = (int) ((float) w - (float) k * z - 4.0f);
        const float m = picture.norm / (float) n;
        const float d = picture.stdDev;

        for (int i = 0; i < k * k; ++i)
        {
            const int column = i % k, row = i / k;
            const float v = i < n ? picture.coefficients[i] : 0.0f;
            const float u = (v - m) / d;
            // Brightness shows the distance from the mean and hue its direction: scores of 1 and
            // -1 are equally bright but turned opposite ways.
            g.setColour (fillColour.withBrightness (std::abs (u)).withRotatedHue (0.02f * u));
            g.fillRect (xg + (int) ((float) column * z), 4 + (int) ((float) row * z), (int) z, (int) z);
        }
    }
    else
    {
        g.setColour (juce::Colour (fingerprintBoxPlaceholder).withAlpha ((juce::uint8) 64));
        g.fillRect (w - (h - 8) - 4, 4, h - 8, h - 8);
    }

    g.setColour (juce::Colours::black);
    g.drawText (p->getLabel(), 8, 4, (int) (w / 2 - 4), 20, juce::Justification::centredLeft, true);

    if (processor->selectedPad.load() == p)
    {
        g.setColour (findColour (StyleSheet::accentColorId).withAlpha ((juce::uint8) 191));
        g.drawRect (0, 0, w, h, 2);
    }

    // The darkened icon covers the side of the box where a click on the selected pad clears it.
    if (hasKeyboardFocus (true) && isMouseOver (true) && getMouseXYRelative().x > w / 2)
    {
        g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 168));
        g.fillRect (x0, 4, side, side);

        if (auto* style = fingerprintBoxStyle())
        {
            const auto inner = (float) juce::jmax (side - 12, 0);
            style->refreshIcon.drawWithin (g, { (float) (x0 + 6), 10.0f, inner, inner },
                                           juce::RectanglePlacement::centred, 0.66f);
        }
    }
}

void FingerprintBox::mouseDown (const juce::MouseEvent& e)
{
    auto* p = processor->correlator.getPad (pad);

    if (p == nullptr)
        return;

    // A first click anywhere only selects; a further one in the right half clears. In a box 100
    // wide, x = 51 clears and x = 50 does not.
    if (processor->selectedPad.load() != p)
        processor->selectPad (pad);
    else if (juce::roundToInt (e.position.x) > getWidth() / 2)
        p->clear();
}

SamplePlayer* FingerprintBox::getPlayer() const
{
    return processor->players[pad];
}

bool FingerprintBox::isInterestedInDragSource (const SourceDetails& details)
{
    return SampleDrop::isInterested (details);
}

void FingerprintBox::itemDropped (const SourceDetails& details)
{
    // Without a player for this pad the drop is ignored.
    if (auto* player = getPlayer())
        SampleDrop::drop (*player, details);

    setMouseCursor (juce::MouseCursor::NormalCursor);
    repaint();
}

void FingerprintBox::filesDropped (const juce::StringArray& files, int, int)
{
    if (auto* player = getPlayer())
        SampleDrop::dropFiles (*player, files);

    repaint();
}
