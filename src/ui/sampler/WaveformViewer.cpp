/*
 * Shows one player's clip as a cached outline and turns mouse gestures on it into transport, cue
 * and load calls. Change messages from the player and from the overview lead to
 * updateFromPlayer(), which takes the visible range, then calls resized() to place the children
 * and rebuild the outline; paint() mostly just fills what was built. visibleStart and visibleWidth
 * are fractions of the clip, shared by the outline, the markers and the mapping from mouse to
 * sample, so they must be set before any of these run. Scrubbing is split: the mouse handlers only
 * store scrubTarget, and the timer steers the playback speed towards it.
 */
#include "ui/sampler/WaveformViewer.h"

#include "plugin/MySharedData.h"
#include "sampler/SamplePlayer.h"
#include "ui/look/StyleSheet.h"
#include "ui/look/ViewPainters.h"
#include "ui/sampler/SampleDrop.h"

#include <cmath>

namespace
{
// Sizes below which the view draws nothing, and the compact form's height.
constexpr int waveformViewerMinWidth = 70;
constexpr int waveformViewerMinHeight = 10;
// At or below this height paint() swaps the waveform for a thin bar with a dot at the play
// progress.
constexpr int waveformViewerCompactHeight = 30;
// Fewer visible samples than this give no envelope.
constexpr double waveformViewerMinVisibleSamples = 100.0;
// Pressed this far (pixels) and outside the view, a drag takes the clip's file out.
constexpr int waveformViewerExternalDragDistance = 200;
// Scrub speeds: beyond this many quarter seconds the voice jumps instead.
constexpr int waveformViewerJumpDistance = 32;

// Maps a gain to a share of the half height on a decibel scale: -60 dB and below give 0, +3 dB and
// above give 1. A level of 1.0 is 0 dB and gives 60 / 63 = 0.95; 0.5 is about -6 dB and gives
// 0.86, so quiet parts stay visible.
float waveformViewerLevelToHeight (float level)
{
    // Zero has no finite logarithm, so it takes the -100 dB floor, which the limit below turns
    // into height 0.
    const auto db = level > 0.0f ? juce::jmax (-100.0f, 20.0f * std::log10 (level)) : -100.0f;
    return juce::jlimit (0.0f, 1.0f, (db + 60.0f) / 63.0f);
}

void waveformViewerDrawText (juce::Graphics& g, juce::Component& c, const juce::String& text)
{
    g.setColour (c.findColour (StyleSheet::textColorId).withAlpha ((juce::uint8) 128));
    g.setFont (juce::Font (11.0f, juce::Font::italic));
    g.drawText (text, 0, c.getHeight() / 2, c.getWidth(), c.getHeight() / 2, juce::Justification::centred, false);
}

// What an empty pad says about a file its state named and it could not load.
juce::String waveformViewerUnloadedText (const AudioClip& clip)
{
    const auto path = clip.getUnloadedPath();

    // Samples in the clip mean the pad is not empty, so a path left from a failed load is not
    // reported over them.
    if (path.isEmpty() || clip.getNumSamples() > 0)
        return {};

    const auto name = juce::File (path).getFileName();

    switch (clip.getUnloadedReason())
    {
        case AudioClip::Unloaded::missing: return "missing: " + name;
        case AudioClip::Unloaded::refused: return "not loaded: " + name;
        case AudioClip::Unloaded::none:    break;
    }

    return {};
}

// Drawn brighter than the hints: it tells of the user's own file.
void waveformViewerDrawUnloaded (juce::Graphics& g, juce::Component& c, const juce::String& text)
{
    g.setColour (c.findColour (StyleSheet::textColorId));
    g.setFont (juce::Font (13.0f));
    // Unlike the hints, this has a 4 pixel inset and may be cut with an ellipsis, as file names
    // can be long.
    g.drawText (text, 4, c.getHeight() / 2, c.getWidth() - 8, c.getHeight() / 2, juce::Justification::centred, true);
}
} // namespace

//==============================================================================
WaveformViewer::WaveformViewer (SamplePlayer* playerToShow)
    : sharedData (MySharedData::getInstance())
{
    setName ("WaveformViewer");

    // Added without being made visible, unlike the load button below.
    addChildComponent (refreshButton);
    refreshButton.setColour (StyleSheet::controlColorId, juce::Colour (0xffff0000));
    refreshButton.addListener (this);

    addAndMakeVisible (loadButton);
    // All four edge flags together (1 + 2 + 4 + 8).
    loadButton.setConnectedEdges (15);
    loadButton.addListener (this);
    setLoadButtonImages();
    loadButton.setWantsKeyboardFocus (false);
    loadButton.setTooltip ("Load\nLoad a sample, or manage the library");
    loadButton.setColour (juce::TextButton::buttonColourId, findColour (StyleSheet::backgroundColorId));
    loadButton.setColour (juce::TextButton::buttonOnColourId, findColour (StyleSheet::backgroundColorId));
    loadButton.setColour (StyleSheet::textColorId, juce::Colour (0xffff0000));

    setMouseCursor (juce::MouseCursor::DraggingHandCursor);
    setSamplePlayer (playerToShow);
    visibleStart = 0.0f;
    visibleWidth = 1.0f;
    startTimer (timerMs);
    setOpaque (true);

    // No change message has come yet, so the first state is read by hand.
    if (player != nullptr)
        updateFromPlayer();
}

WaveformViewer::~WaveformViewer()
{
    // The player is not owned here and may live on, so it must drop its pointer to this listener
    // before the viewer goes.
    if (player != nullptr)
        player->removeChangeListener (this);

    if (overview != nullptr)
        overview->removeChangeListener (this);

    // The markers and the overview are child components that are also owned by members; they are
    // deleted here while the viewer is still whole.
    cueMarkers.clear();
    overview.reset();
    stopTimer();
}

void WaveformViewer::setLoadButtonImages()
{
    // The icons belong to the style sheet. The folder shows while the toggle is off (nothing
    // loaded), the close icon while it is on; under another look and feel the button keeps the
    // images it has.
    if (auto* sheet = dynamic_cast<StyleSheet*> (&getLookAndFeel()))
        loadButton.setImages (&sheet->folderIcon, nullptr, nullptr, nullptr, &sheet->closeIcon);
}

// Rebinds in a fixed order: children of the old player are detached, its listener is removed, and
// only then is the pointer replaced. Markers and overview hold a player pointer of their own, so
// they are made anew rather than repointed.
void WaveformViewer::setSamplePlayer (SamplePlayer* newPlayer)
{
    // updateFromPlayer() calls this with the current player on each update; without this exit
    // every change message would rebuild the markers and the overview.
    if (newPlayer == player && (player == nullptr || overview != nullptr))
        return;

    for (auto* marker : cueMarkers)
        removeChildComponent (marker);

    cueMarkers.clear();

    if (overview != nullptr)
    {
        // Only detached here: the old overview is deleted further down, when its pointer is
        // replaced or reset.
        overview->removeChangeListener (this);
        removeChildComponent (overview.get());
    }

    if (player != nullptr)
        player->removeChangeListener (this);

    player = newPlayer;

    if (player != nullptr)
    {
        player->addChangeListener (this);
        loadButton.setToggleState (player->hasAudio(), juce::dontSendNotification);

        for (int i = 0; i < SamplePlayer::numCues; ++i)
        {
            // cueMarkers owns the marker; the component tree only refers to it.
            auto* marker = cueMarkers.add (new PositionIndicator (player, i));
            addAndMakeVisible (marker);
            // Must follow the adding, as the position is worked out from the parent's size. It
            // also hides a marker whose cue is not set.
            marker->updatePosition (visibleStart, visibleWidth);
        }

        overview = std::make_unique<WaveNavigator> (player);
        // Stays hidden until updateFromPlayer() finds that the player is a track.
        addChildComponent (overview.get());
        overview->addChangeListener (this);
    }
    else
    {
        overview.reset();
    }

    resized();
}

int WaveformViewer::getNumClipSamples() const
{
    return player != nullptr ? player->getClipLength() : 0;
}

// Gate for the mouse handlers and for the waveform branch of paint(): while a clip loads, its
// length and levels are not used there.
bool WaveformViewer::isClipLoaded() const
{
    return player != nullptr && player->clip != nullptr && ! player->clip->loading.load() && getNumClipSamples() > 0;
}

// Scales the column to the visible range, then to the clip. With 48000 samples, a width of 200, x
// = 50, start 0.5 and visible width 0.25: 0.25 * 0.25 + 0.5 = 0.5625, sample 27000. x is not
// clamped, so a drag outside the view gives samples beyond the visible range, negative ones left
// of the clip's start.
double WaveformViewer::sampleAtX (float x) const
{
    // At least 1, so that a view with no size yet does not divide by zero.
    const auto w = (float) juce::jmax (1, getWidth());
    return (double) getNumClipSamples() * (double) (x / w * visibleWidth + visibleStart);
}

void WaveformViewer::updateFromPlayer()
{
    if (player == nullptr)
        return;

    setSamplePlayer (player);
    const bool track = player->isTrack();

    // Set before resized() below, because the outline is squeezed only when the overview is
    // visible.
    if (overview != nullptr)
        overview->setVisible (track);

    if (! player->isLooping())
        for (auto* marker : cueMarkers)
        {
            marker->setVisible (true);
            marker->updatePosition (visibleStart, visibleWidth);
        }

    // Only a track can be zoomed, by its overview; any other clip is shown whole.
    if (track && overview != nullptr)
    {
        visibleStart = (float) overview->start;
        visibleWidth = (float) overview->width;
    }
    else
    {
        visibleStart = 0.0f;
        visibleWidth = 1.0f;
    }

    // All are hidden first; resized() below then runs updatePosition() on each with the new range,
    // which brings back the set cues that fall inside it.
    for (auto* marker : cueMarkers)
        marker->setVisible (false);

    loadButton.setToggleState (player->hasAudio(), juce::dontSendNotification);
    setLoadButtonImages();
    // Kept as text so that paint() need not ask the clip for it on each repaint.
    unloadedText = waveformViewerUnloadedText (*player->clip);

    resized();
    repaint();
}

void WaveformViewer::resized()
{
    const auto w = getWidth(), h = getHeight();

    const auto panel = findColour (StyleSheet::panelColorId).withRotatedHue (0.1f);
    waveformColour = panel.withSaturation (juce::jmin (1.0f, panel.getSaturation() * 0.33f));
    // The gradient runs from the right edge (position 0) to the left edge (position 1);
    // buildWaveformPath() places its colour stops in that direction.
    columnGradient = juce::ColourGradient (waveformColour, (float) w, (float) h / 2.0f,
                                           waveformColour, 0.0f, (float) h / 2.0f, false);

    if (player == nullptr)
        return;

    if (player->hasAudio())
    {
        // With audio loaded the button is a small one in the top right corner, where a click
        // clears the sample.
        loadButton.setBounds (w - 20, 2, 18, 18);
    }
    else
    {
        // Empty, it sits centred just above the middle, since the hint text takes the lower half.
        // A height of 200 gives a side of 50 from y = 50 to 100; low views fall back to 15.
        const int s = h / 4 < 16 ? 15 : h / 4;
        loadButton.setBounds (w / 2 - s / 2, h / 2 - s, s, s);
    }

    // The bottom quarter of the view.
    if (overview != nullptr)
        overview->setBounds (1, (3 * h) / 4, w - 2, h / 4);

    for (int i = cueMarkers.size(); --i >= 0;)
        cueMarkers.getUnchecked (i)->updatePosition (visibleStart, visibleWidth);

    // Last, because the outline's scaling reads the overview's height set above.
    buildWaveformPath();
}

// Builds one closed outline: channel 0 from right to left above the centre, then channel 1 from
// left to right below it, and finally scales it into the margins. The column gradient is refilled
// in the same pass, so outline and colours always describe the same range.
void WaveformViewer::buildWaveformPath()
{
    const auto wi = getWidth(), hi = getHeight();

    if (wi < 20 || hi < 10)
        return;

    // Cleared before the visibility test on purpose: an outline asked for while hidden stays
    // empty, and paint() builds it when it finds a path of zero length.
    waveformPath.clear();

    if (! isShowing() || player == nullptr)
        return;

    const auto w = (float) wi, h = (float) hi;
    const auto c = (float) (hi / 2);
    waveformPath.startNewSubPath (w, c);

    const auto n = (double) getNumClipSamples();

    if (n * (double) visibleWidth < waveformViewerMinVisibleSamples)
        return;

    const bool marking = player->recording.load() || player->stacking.load();
    // Samples per pixel column. 480000 samples at a visible width of 0.5 over 400 pixels give 600.
    const int step = (int) (n * (double) visibleWidth / (double) w);
    // First sample of a column. With those numbers and a start of 0.25, column 100 begins at (0.25
    // * 0.5 + 0.25) * 480000 = 180000.
    const auto startOf = [&] (int x) { return (int) (n * (double) ((float) x / w * visibleWidth + visibleStart)); };

    // Removes the stops only; the line set in resized() stays. The two end stops are put back
    // before the columns add theirs.
    columnGradient.clearColours();
    columnGradient.addColour (0.0, waveformColour);
    columnGradient.addColour (1.0, waveformColour);

    for (int x = wi - 2; x >= 1; --x)
    {
        const auto level = player->getLevelAt (startOf (x), step, 0);
        // Capped for the colour alone: the height takes the raw level, whose scale reaches 3 dB
        // above full level.
        const auto l = juce::jlimit (0.0f, 1.0f, level);
        // Louder columns come out more saturated and brighter, with less hue shift: brightness
        // runs from 0.05 in silence to 0.55 at full level.
        auto colour = waveformColour.withSaturation (l * 0.2f + 0.3f)
                                    .withBrightness (l * 0.5f + 0.05f)
                                    .withRotatedHue ((1.0f - l) * 0.1f);
        // Darkens towards both sides: 1 in the middle, 0 at the edges. At a width of 400, column
        // 100 lies 100 pixels off centre and gets 1 - 200 / 400 = 0.5.
        const auto fade = 1.0f - (float) (int) std::abs ((float) x - w / 2.0f) * 2.0f / w;
        colour = colour.withBrightness (juce::jmin (1.0f, colour.getBrightness() * fade));

        if (marking)
            colour = colour.interpolatedWith (juce::Colour (0xffff0000), 0.5f);

        // Turned round to match the gradient's direction from right to left.
        columnGradient.addColour (1.0 - (double) x / (double) w, colour);
        waveformPath.lineTo ((float) x, c - c * waveformViewerLevelToHeight (level));
    }

    for (int x = 2; x <= wi - 1; ++x)
        waveformPath.lineTo ((float) x, c + c * waveformViewerLevelToHeight (player->getLevelAt (startOf (x), step, 1)));

    waveformPath.closeSubPath();

    // Leaves 4 pixels at each side: at a width of 408, x = 408 scales to 400 and moves to 404.
    const auto sx = (w - 8.0f) / w;
    juce::AffineTransform t;

    if (overview != nullptr && overview->isVisible())
    {
        // Shrinks the outline by half the strip's height and lifts it by a quarter of that height.
        // A view 200 high with a strip of 50 gives a scale of (192 - 25) / 200 = 0.835 and an
        // offset of 4 - 12 = -8.
        const auto oh = (float) overview->getHeight();
        t = juce::AffineTransform::scale (sx, ((h - 8.0f) - (float) ((int) oh / 2)) / h)
                .translated (4.0f, 4.0f - (float) ((int) oh / 4));
    }
    else
    {
        t = juce::AffineTransform::scale (sx, (h - 8.0f) / h).translated (4.0f, 4.0f);
    }

    waveformPath.applyTransform (t);
}

// Chooses among the compact bar, the loaded waveform and a status text or pie. Order matters
// within the waveform: background, bar grid, outline, title, then the play position over them.
void WaveformViewer::paint (juce::Graphics& g)
{
    shiftColors();
    const auto wi = getWidth(), hi = getHeight();

    if (wi < waveformViewerMinWidth || hi < waveformViewerMinHeight)
        return;

    // Catches the outline that could not be built while the view was not showing.
    if (isShowing() && waveformPath.getLength() == 0.0f)
        buildWaveformPath();

    const auto w = (float) wi, h = (float) hi;

    if (hi <= waveformViewerCompactHeight)
    {
        for (auto* child : getChildren())
            child->setVisible (false);

        // This form leaves most of its area unpainted, so the parent must draw behind it.
        setOpaque (false);
        g.setColour (juce::Colour (0xff808080));
        g.fillRoundedRectangle (5.0f, h / 2.0f - 2.0f, w - 10.0f, 4.0f, 2.0f);

        const auto p = player != nullptr ? juce::jlimit (0.0, 1.0, player->getPlayProgress()) : 0.0;
        // The dot travels over the width less its own size and so stays inside: at 120 by 24 it is
        // 18 wide, and half way its left edge is at 51.
        const auto d = h * 0.75f;
        g.setColour (juce::Colours::white);
        g.fillEllipse ((w - d) * (float) p, h / 2.0f - d / 2.0f, d, d);
        return;
    }

    g.fillAll (findColour (StyleSheet::deepBackgroundColorId));

    if (player == nullptr)
    {
        waveformViewerDrawText (g, *this, "drop audio here");

        for (auto* marker : cueMarkers)
            marker->setVisible (false);
    }
    else if (isClipLoaded())
    {
        const bool recording = player->recording.load();
        const bool marking = recording || player->stacking.load();
        const bool hasAudio = player->hasAudio();
        const bool track = player->isTrack();

        // Left open what the fill of a track or a re-read file shows: opaque black.
        if (track || ! hasAudio)
        {
            g.setColour (juce::Colours::black);
            g.fillAll();
        }

        if (hasAudio && ! track)
        {
            const auto e = marking ? juce::Colour (0xff8b0000) : juce::Colours::white.withAlpha ((juce::uint8) 13);
            const auto bars = player->getPlayerParameter (SamplePlayer::syncedLengthIndex).getPlainValue();
            // Each bar line is a sharp left edge that fades out to the right. With 4 bars the
            // colour is clear at 0.24, full at 0.25 and clear again at 0.49, just before the next
            // line.
            juce::ColourGradient grid (e, 0.0f, 0.0f, juce::Colours::transparentBlack, w, 0.0f, false);

            for (int k = 1; (float) k < bars; ++k)
            {
                // The floor of 0 keeps the stop valid when there are more than 100 bars and k /
                // bars falls below 0.01.
                grid.addColour (juce::jmax (0.0, (double) k / bars - 0.01), juce::Colours::transparentBlack);
                grid.addColour ((double) k / bars, e);
            }

            g.setGradientFill (grid);
            g.fillRect (0, 0, wi, hi);
        }

        const auto outline = waveformColour.withBrightness (0.7f).withSaturation (0.4f);

        g.setGradientFill (columnGradient);
        g.fillPath (waveformPath);
        g.drawHorizontalLine (hi / 2, 4.0f, w - 8.0f);

        g.setGradientFill (juce::ColourGradient (outline, w / 2.0f, h / 2.0f,
                                                 outline.withRotatedHue (0.1f).withMultipliedBrightness (0.4f),
                                                 w / 4.0f, h, true));
        g.strokePath (waveformPath, juce::PathStrokeType (1.5f));

        if (hasAudio)
        {
            auto title = player->getTitle();

            // A player without a title is labelled with its file's name, without the extension.
            if (title.isEmpty())
                title = juce::File (player->getClipPath()).getFileNameWithoutExtension();

            // A trailing "_p" is not shown: "kick_p" reads "kick".
            if (title.endsWith ("_p"))
                title = title.dropLastCharacters (2);

            g.setColour (findColour (StyleSheet::textColorId).withAlpha (0.5f));
            g.setFont (juce::Font (12.0f, juce::Font::italic));
            g.drawText (title, 5, hi - 20, (2 * wi) / 3, 20, juce::Justification::centredLeft, true);
        }

        if (player->isPlaying() || recording)
        {
            const auto n = (double) getNumClipSamples();
            // a and b are the first and last visible samples. For 480000 samples, start 0.25 and
            // width 0.5 they are 120000 and 360000, so position 180000 is drawn at a quarter of
            // the width.
            const int a = (int) (n * (double) visibleStart);
            const int b = (int) (n * (double) visibleWidth + a);
            const int p = (int) (recording ? player->getRecordPosition() : player->getPlayPosition());

            // Nothing is drawn for a position outside the visible range; b > a also guards the
            // division below.
            if (a <= p && p <= b && b > a)
            {
                const auto x = (float) (p - a) / (float) (b - a) * w;
                // Trail length follows the playback rate, 10 pixels at normal speed. It is
                // negative when playing backwards, which puts the trail on the right of the
                // position.
                const auto tail = 10.0f * player->getPlaybackRate();
                const auto db = juce::Decibels::gainToDecibels (player->node.getAverageLevel(), -100.0f);
                const auto v = db <= -100.0f ? 0.0f : juce::jlimit (0.0f, 1.0f, juce::Decibels::decibelsToGain (db));

                auto m = marking ? juce::Colour (0xffff0000)
                                 : juce::Colour (0xff9acd32).withRotatedHue (tail / 200.0f)
                                       .withMultipliedBrightness (0.4f + 0.6f * v)
                                       .withAlpha (0.4f);
                // A one-shot fades with its envelope; loops, tracks and takes being recorded or
                // stacked stay at full strength.
                const auto f = (player->isLooping() || track || marking) ? 1.0f
                                                                          : juce::jlimit (0.0f, 1.0f, player->shifter.envelope.getLevel());
                m = m.withRotatedHue ((1.0f - f) * 0.3f).withMultipliedAlpha (f);

                juce::ColourGradient trail (juce::Colours::transparentBlack, x - 2.0f * tail, 0.0f, m, x, 0.0f, false);
                g.setGradientFill (trail);

                // A rectangle needs a positive width, so a backward trail is filled from x to the
                // right.
                if (tail > 0.0f)
                    g.fillRect (x - 2.0f * tail, 0.0f, 2.0f * tail, h);
                else
                    g.fillRect (x, 0.0f, -2.0f * tail, h);

                // Below a fifth of normal speed, at rest or backwards, a solid 2 pixel line marks
                // the position, since the trail alone may be too short to see.
                if (tail < 2.0f)
                {
                    g.setColour (m);
                    g.fillRect (x - 1.0f, 0.0f, 2.0f, h);
                }

                const auto glow = (marking ? juce::Colour (0xffff4500) : juce::Colour (0xffffebcd)).withAlpha (f);
                juce::ColourGradient lit (juce::Colours::transparentBlack, x - 5.0f * tail, 0.0f, glow, x, 0.0f, false);
                // Restores the clip region at the end of this block, so that the overlay is drawn
                // over the whole view again.
                juce::Graphics::ScopedSaveState state (g);
                // A gradient keeps its last colour past its end: playing forward, the outline
                // right of the position would otherwise be filled with the full glow.
                g.reduceClipRegion (juce::Rectangle<float> (0.0f, 0.0f, x, h).getSmallestIntegerContainer());
                g.setGradientFill (lit);
                g.fillPath (waveformPath);
            }
        }
    }
    else
    {
        // The states are tested from the most specific down: a download under way hides the
        // loading text, and the unloaded file is named only once nothing is pending.
        if (player->isDownloading())
        {
            const auto percent = juce::jlimit (0, 100, player->apiClient.downloadProgress.load());
            juce::Path pie;
            // The angle follows the percentage: 25 gives a quarter turn.
            pie.addPieSegment (w / 2.0f - 20.0f, h / 2.0f - 20.0f, 40.0f, 40.0f,
                               0.0f, (float) percent / 100.0f * juce::MathConstants<float>::twoPi, 0.0f);
            g.setColour (findColour (StyleSheet::textColorId));
            g.fillPath (pie);
        }
        else if (player->isBusyOrRestoring())
        {
            waveformViewerDrawText (g, *this, "... loading ...");
        }
        else if (unloadedText.isNotEmpty())
        {
            waveformViewerDrawUnloaded (g, *this, unloadedText);
        }
        else
        {
            waveformViewerDrawText (g, *this, "drop audio here");
        }

        for (auto* marker : cueMarkers)
            marker->setVisible (false);
    }

    // Drawn last so that the lit edges and drop frame lie over everything; the compact form
    // returns before it.
    paintOverlay (g);
}

void WaveformViewer::paintOverlay (juce::Graphics& g)
{
    drawLitEdges (g, *this);

    if (dragHover)
    {
        g.setColour (juce::Colour (0xffadff2f));
        g.drawRect (getLocalBounds(), 2);
        setMouseCursor (juce::MouseCursor::CopyingCursor);
    }
}

//==============================================================================
void WaveformViewer::mouseDown (const juce::MouseEvent& e)
{
    if (player == nullptr)
        return;

    // For admin users a right press also lists the player's state, one submenu per child.
    if (e.mods.isRightButtonDown() && sharedData != nullptr && sharedData->isAdminUser())
    {
        juce::PopupMenu menu;

        for (const auto& child : player->state)
        {
            juce::PopupMenu sub;

            for (int i = 0; i < child.getNumProperties(); ++i)
            {
                const auto name = child.getPropertyName (i);
                // Ids start at 1 because a popup menu returns 0 for no choice; the items are
                // disabled, as they only show values.
                sub.addItem (i + 1, name.toString() + ": " + child.getProperty (name).toString(), false);
            }

            menu.addSubMenu (child.getType().toString(), sub);
        }

        menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this));
    }

    if (! isClipLoaded())
        return;

    player->restartAt ((int) sampleAtX (e.position.x));
    // Speed 0 holds the voice at the pressed sample until the timer finds a scrub target.
    player->getPlayerParameter (SamplePlayer::freqIndex).setPlainValue (0.0f);
    player->scrubbing = true;
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    player->focus();
}

void WaveformViewer::mouseDrag (const juce::MouseEvent& e)
{
    if (! isClipLoaded())
        return;

    // Makes the position relative to this view, whichever component the event came from.
    const auto local = e.getEventRelativeTo (this);

    if (! getLocalBounds().contains (local.getPosition())
        && juce::roundToInt (local.position.getDistanceFrom (local.mouseDownPosition)) > waveformViewerExternalDragDistance)
    {
        const auto path = player->getClipPath();

        // The framework finds the X window through the source component.
        if (juce::File::isAbsolutePath (path) && juce::File (path).existsAsFile())
            juce::DragAndDropContainer::performExternalDragDropOfFiles ({ path }, false, this);
    }

    // Only the target is stored; timerCallback() turns it into a speed.
    scrubTarget = sampleAtX (local.position.x);

    // The voice may have stopped during the drag, and scrubbing needs one that plays.
    if (! player->isPlaying())
        player->startNote ((int) scrubTarget, 1.0f);
}

void WaveformViewer::mouseUp (const juce::MouseEvent& e)
{
    if (! isClipLoaded() || e.eventComponent != this)
        return;

    // Back to normal speed, so a voice still playing runs on from where the scrub left it.
    player->getPlayerParameter (SamplePlayer::freqIndex).setPlainValue (1.0f);
    // Negative means no target, which ends the steering in timerCallback().
    scrubTarget = -1.0;
    player->scrubbing = false;

    // With no voice left, a note is started and released at once, so the release is still heard
    // from this point.
    if (! player->isPlaying())
    {
        player->startNote ((int) sampleAtX (e.position.x), 1.0f);
        player->noteOff();
    }
}

void WaveformViewer::mouseExit (const juce::MouseEvent&)
{
    dragHover = false;
    // Undoes the cursors set by a press and by the drop frame.
    setMouseCursor (juce::MouseCursor::NormalCursor);
}

void WaveformViewer::timerCallback()
{
    if (player == nullptr || ! isVisible() || ! isShowing())
        return;

    const bool marking = player->recording.load() || player->stacking.load();

    // The levels change while recording or stacking, so the outline is rebuilt at each tick; plain
    // playback only needs the repaint for its moving position.
    if (marking)
        buildWaveformPath();

    if (player->isPlaying() || marking || player->isDownloading())
        repaint();

    if (scrubTarget >= 0.0 && sharedData->blockSize.load() != 0)
    {
        const auto rate = sharedData->sampleRate.load();
        // The distance to the target in quarter seconds doubles as the speed. At 48000 Hz a target
        // 24000 samples ahead gives 24000 / 12000 = 2, double speed; one behind gives a negative
        // speed. The speed shrinks as the voice draws near, so it settles on the target.
        const auto d = (double) ((int) scrubTarget - (int) player->getPlayPosition()) / (rate * 0.25);
        auto& freq = player->getPlayerParameter (SamplePlayer::freqIndex);

        // More than 32 quarter seconds, 8 seconds, is too far to glide: the voice restarts at the
        // target, and the limit makes the speed exactly 4 or -4.
        if (d < -waveformViewerJumpDistance || d > waveformViewerJumpDistance)
        {
            freq.setPlainValue ((float) juce::jlimit (-4.0, 4.0, d));
            player->restartAt ((int) scrubTarget);
        }
        else
        {
            // Within reach, the speed is capped at 16 either way: a target 5 seconds ahead gives
            // 20 and plays at 16.
            freq.setPlainValue ((float) juce::jlimit (-16.0, 16.0, d));
        }
    }
}

// Serves both the player and the overview. The sender does not matter, as everything is read
// again.
void WaveformViewer::changeListenerCallback (juce::ChangeBroadcaster*)
{
    buildWaveformPath();
    updateFromPlayer();
}

void WaveformViewer::buttonClicked (juce::Button* button)
{
    if (player == nullptr)
        return;

    if (button == &refreshButton)
    {
        player->requestClipInfo (false);
        return;
    }

    if (button != &loadButton)
        return;

    // One button with two roles: it clears a loaded sample, or opens the load menu on an empty
    // pad.
    if (player->hasAudio())
    {
        player->clearSample();
        loadButton.setToggleState (false, juce::dontSendNotification);
        return;
    }

    // The menu returns at once and its answer comes later, when the viewer may be gone or bound to
    // another player; the weak reference and the second player test cover both.
    juce::WeakReference<WaveformViewer> self (this);
    player->buildLoadMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&loadButton),
                                           [self] (int result)
                                           {
                                               if (self != nullptr && self->player != nullptr)
                                                   self->player->handleLoadMenuResult (result);
                                           });
    loadButton.setToggleState (player->hasAudio(), juce::dontSendNotification);
}

//==============================================================================
bool WaveformViewer::isInterestedInDragSource (const SourceDetails& details)
{
    return SampleDrop::isInterested (details);
}

void WaveformViewer::itemDragEnter (const SourceDetails&)
{
    dragHover = true;
    repaint();
}

void WaveformViewer::itemDragExit (const SourceDetails&)
{
    dragHover = false;
    repaint();
}

void WaveformViewer::itemDropped (const SourceDetails& details)
{
    if (player != nullptr)
        SampleDrop::drop (*player, details);

    // A drop ends the drag without an exit call, so the frame has to be cleared here too.
    dragHover = false;
    setMouseCursor (juce::MouseCursor::NormalCursor);
    repaint();
}

void WaveformViewer::fileDragEnter (const juce::StringArray&, int, int)
{
    dragHover = true;
    repaint();
}

void WaveformViewer::fileDragExit (const juce::StringArray&)
{
    dragHover = false;
    repaint();
}

void WaveformViewer::filesDropped (const juce::StringArray& files, int, int)
{
    if (player != nullptr)
        SampleDrop::dropFiles (*player, files);

    dragHover = false;
    repaint();
}

//==============================================================================
PositionIndicator::PositionIndicator (SamplePlayer* playerToUse, int cueIndex)
    : player (playerToUse), index (cueIndex)
{
    // Focus is what lets a marker receive the key that clears its cue.
    setWantsKeyboardFocus (true);
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);
    // The keyPressed() with two arguments belongs to the listener interface, so the marker listens
    // to itself to get its own keys.
    addKeyListener (this);
}

PositionIndicator::~PositionIndicator()
{
    removeKeyListener (this);
}

// Shows, moves or hides the marker for the given visible range. Cue points are fractions of the
// clip, like start and width, and -1 stands for a cue that is not set.
void PositionIndicator::updatePosition (float start, float width)
{
    if (player == nullptr || index >= SamplePlayer::numCues)
        return;

    const auto c = player->getCuePoint (index);

    if (c == -1.0f)
    {
        setVisible (false);
        return;
    }

    if (player->recording.load())
        setVisible (false);

    auto* parent = getParentComponent();

    if (parent == nullptr || width <= 0.0f)
        return;

    if (start <= c && c <= start + width)
    {
        // Uses the outline's 4 pixel margins and subtracts half the marker's width of 20. In a
        // parent 408 wide, cue 0.5 in a range from 0.25 of width 0.5 gives 200 + 4 - 10 = 194, so
        // the line in the marker's middle falls on 204.
        const int x = (int) ((float) (parent->getWidth() - 8) * (c - start) / width + 4.0f - 10.0f);

        // A marker that did not move is shown again all the same: a change message hides them all first.
        if (x != getX() || getHeight() != parent->getHeight() - 10)
        {
            setBounds (x, 5, 20, parent->getHeight() - 10);
            repaint();
        }

        if (! player->recording.load())
            setVisible (true);
    }
    else
    {
        setVisible (false);
    }
}

void PositionIndicator::mouseDrag (const juce::MouseEvent& e)
{
    auto* viewer = dynamic_cast<WaveformViewer*> (getParentComponent());

    if (viewer == nullptr || player == nullptr || viewer->getWidth() <= 0)
        return;

    // Measured on the screen because the marker moves under the mouse during the drag. The limit
    // keeps the cue inside the visible range.
    const auto f = juce::jlimit (0.0f, 1.0f, (e.getScreenPosition().x - viewer->getScreenX()) / (float) viewer->getWidth());
    player->setCuePoint (index, viewer->visibleStart + f * viewer->visibleWidth);
    player->sendChangeMessage();
    // Moves the marker at once rather than leaving it to the change message.
    updatePosition (viewer->visibleStart, viewer->visibleWidth);
}

bool PositionIndicator::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    const auto mods = key.getModifiers();

    // Only the bare key clears the cue; with Shift, Ctrl or Alt held it is left alone.
    if ((key.getKeyCode() == juce::KeyPress::deleteKey || key.getKeyCode() == juce::KeyPress::backspaceKey)
        && ! mods.isShiftDown() && ! mods.isCtrlDown() && ! mods.isAltDown() && player != nullptr)
        player->setCuePoint (index, -1.0f);

    // The key is reported as not used, so it passes on to other handlers.
    return false;
}

void PositionIndicator::paint (juce::Graphics& g)
{
    // Each index gets its own hue, a twelfth of the colour circle from the next. Focus raises the
    // brightness from 0.6 to full, hovering only to 0.66.
    auto colour = juce::Colour (0xff00ff00).withRotatedHue ((float) index / 12.0f).withBrightness (0.6f);

    if (hasKeyboardFocus (true))
        colour = colour.withBrightness (1.0f);
    else if (isMouseOver (true))
        colour = colour.withBrightness (juce::jmin (1.0f, colour.getBrightness() * 1.1f));

    g.setColour (colour);
    const auto w = getWidth(), h = getHeight();

    // Too low for the number above the line, so only the line is drawn.
    if (h < 31)
    {
        g.fillRect (w / 2, 0, 1, h);
        return;
    }

    g.setFont (juce::Font (12.0f));
    g.drawFittedText (juce::String (index + 1), 0, 0, w, 15, juce::Justification::centred, 1);
    g.fillRect (w / 2, 15, 1, h - 15);
}
