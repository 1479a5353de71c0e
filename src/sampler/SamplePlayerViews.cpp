// What the player gives its views: its panel, its pad icon and colour, and the
// icons of its button parameters. Message thread.
#include "sampler/SamplePlayer.h"

#include "plugin/MySharedData.h"
#include "ui/look/StyleSheet.h"
#include "ui/sampler/SamplePlayerUI.h"

namespace
{
// Through the shared data: the constructor copies the icons before any editor,
// when the desktop, which connects to the display, is not to be asked.
StyleSheet* samplePlayerViewsStyleSheet()
{
    return MySharedData::findStyleSheet();
}

juce::Colour samplePlayerViewsPalette (int id)
{
    return juce::LookAndFeel::getDefaultLookAndFeel().findColour (id);
}
} // namespace

juce::Component* SamplePlayer::createUI()
{
    return new SamplePlayerUI (this);
}

void SamplePlayer::setParameterIcons()
{
    // How the transport parameters act as buttons: momentary (2) or toggles (1).
    const std::pair<int, int> modes[] = { { launchIndex, 2 }, { playIndex, 2 }, { stopIndex, 2 },
                                          { recordIndex, 1 }, { stackIndex, 1 } };

    // The modes are set before the style sheet is looked up, so the buttons behave correctly even
    // when there is no sheet to take icons from.
    for (const auto& [index, mode] : modes)
        if (index < parameters.size())
            parameters.getUnchecked (index)->buttonMode = mode;

    auto* sheet = samplePlayerViewsStyleSheet();

    if (sheet == nullptr)
        return;

    struct IconOf
    {
        int index;
        juce::DrawablePath* icon;
        juce::DrawablePath* onIcon;
    };

    // A null onIcon leaves the parameter's own "on" icon untouched. The pointers lead into the
    // shared sheet and are used only during this call.
    const IconOf icons[] = {
        { launchIndex, &sheet->playIcon, &sheet->playIcon },
        { recordIndex, &sheet->recordIcon, &sheet->recordIcon },
        { playIndex, &sheet->playIcon, &sheet->playIcon },
        { stopIndex, &sheet->stopIcon, &sheet->stopIcon },
        { stackIndex, &sheet->stackIcon, nullptr },
        { sliceTriggerIndex, &sheet->stepDownIcon, nullptr },
        { syncLockIndex, &sheet->lockIcon, nullptr },
    };

    for (const auto& entry : icons)
    {
        // The parameter list may be shorter than the highest index, so entries beyond its end are
        // skipped.
        if (entry.index >= parameters.size())
            continue;

        if (auto* value = parameters.getUnchecked (entry.index)->getValueObject())
        {
            value->setIcon (*entry.icon);

            if (entry.onIcon != nullptr)
                value->setOnIcon (*entry.onIcon);
        }
    }
}

juce::Path SamplePlayer::getPadIcon()
{
    auto* sheet = samplePlayerViewsStyleSheet();

    if (sheet == nullptr)
        return {};

    const bool playing = isPlaying();
    const bool rec = recording.load();
    const bool layering = launchState.load() == layeringState;

    // Tested before recording, so a pad without audio shows the record icon or the ring according
    // to armToRec, even during its first recording.
    if (! hasAudio())
        return (armToRec ? sheet->recordIcon : sheet->ringIcon).getPath();

    if (isLooping())
    {
        // Layering counts only while the pad plays; a layering loop that stands still falls
        // through to the plain loop icon.
        if (rec || (layering && playing))
            return sheet->recordOnIcon.getPath();

        return (playing ? sheet->loopOnIcon : sheet->loopIcon).getPath();
    }

    if (rec)
        return sheet->recordOnIcon.getPath();

    if (layering && playing)
    {
        // Kept as the pad view draws it: the shared icon's fill stays dark red.
        sheet->loopOnIcon.setFill (juce::Colour (0xff8b0000));
        return sheet->loopOnIcon.getPath();
    }

    if (playing)
        return (isTrack() ? sheet->playIcon : sheet->playOnIcon).getPath();

    return sheet->playOffIcon.getPath();
}

// The first matching state picks the tint: recording or layering, then playing, loaded, busy and
// downloading. Busy and downloading can therefore show only on a pad that has no audio yet.
juce::Colour SamplePlayer::getStatusColour()
{
    auto colour = samplePlayerViewsPalette (StyleSheet::backgroundColorId);
    const bool playing = isPlaying();

    if (recording.load() || (launchState.load() == layeringState && playing))
    {
        colour = colour.interpolatedWith (juce::Colour (0xffff0000), 0.66f);
    }
    else if (playing && (int) getPlayPosition() < getClipLength())
    {
        const auto base = isLooping() ? juce::Colour (0xff9acd32) : juce::Colour (0xff008000);
        // Keeps hue and saturation and lets the level drive the brightness, so the pad pulses with
        // the sound: silence gives 0.2 and a level of 0.5 gives 0.35.
        colour = juce::Colour (base.getHue(), base.getSaturation(), 0.2f + 0.3f * node.getAverageLevel(), base.getFloatAlpha());
    }
    else if (hasAudio())
    {
        colour = colour.interpolatedWith (samplePlayerViewsPalette (StyleSheet::panelColorId), 0.66f);
    }
    else if (isBusyOrRestoring())
    {
        colour = colour.interpolatedWith (juce::Colour (0xffffa500), 0.66f);
    }
    else if (isDownloading())
    {
        colour = colour.interpolatedWith (juce::Colour (0xff87ceeb), 0.66f);
    }

    // Each state, idle included, is blended one third towards a half-bright panel colour, so the
    // pads stay in tune with the current theme.
    return colour.interpolatedWith (samplePlayerViewsPalette (StyleSheet::panelColorId).withBrightness (0.5f), 0.33f);
}
