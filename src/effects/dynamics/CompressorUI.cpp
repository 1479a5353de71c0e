/*
 * Builds, lays out and paints the compressor's editor, and defines the processor's createUI. The
 * mode, routing and mid/side handlers write to the processor and then call refreshControls, which
 * reads the processor back and sets toggles, usability and visibility; a change message from the
 * processor ends in the same method. The LED and the number labels read the processor's and node's
 * levels afresh at each paint. resized gives the components one of two layouts, and paint takes
 * the section header positions from those bounds, so it depends on the full layout having run. The
 * editor keeps plain pointers into the processor, which must outlive it, as the destructor still
 * calls it.
 */
#include "effects/dynamics/CompressorUI.h"

#include "effects/dynamics/BrickWallChart.h"
#include "effects/dynamics/CompressorProcessor.h"
#include "ui/look/StyleSheet.h"

#include <cmath>

namespace
{
constexpr juce::uint32 compressorUIShaperColour = 0xffffd700;

// Converts a linear level to dB with a floor of -100, so 0.5 gives about -6.0 and 0.000001 (-120
// dB) gives -100. Zero, negative and NaN input all fail the x > 0 test and take the floor, so the
// logarithm never sees them.
float compressorUIDb (float x) noexcept
{
    return x > 0.0f ? juce::jmax (-100.0f, 20.0f * std::log10 (x)) : -100.0f;
}

// A slider the editor wants inert: its own enabled flag means "active", so it
// also stops taking the mouse, which would switch it on again.
void compressorUISetUsable (TH_Slider* s, bool usable)
{
    if (s == nullptr)
        return;

    // Both arguments are needed: the second does the same for child components, which would
    // otherwise still take clicks.
    s->setInterceptsMouseClicks (usable, usable);

    // Only the unusable case forces the flag off. When usable, the flag is taken again from the
    // parameter's held or gesturing state, so a slider that becomes usable does not turn active by
    // itself. Without a parameter the flag stays as it was.
    if (! usable)
        s->setEnabled (false);
    else if (auto* p = s->getMidiParam())
        s->setEnabled (p->isHeldOrGesturing());
}
} // namespace

juce::Component* CompressorProcessor::createUI()
{
    return new CompressorUI (this);
}

//==============================================================================
CompressorUI::ShaperLED::ShaperLED (const std::atomic<float>* valueToShow)
    : value (valueToShow)
{
    // The atomic behind value sends no notice when it changes, so the LED runs on a timer instead
    // of a listener.
    startTimer (ledPeriodMs);
}

// Keeps hue and saturation fixed and uses the shown value as HSV brightness, so 0 paints black,
// 0.5 half brightness and 1 the full colour.
void CompressorUI::ShaperLED::paint (juce::Graphics& g)
{
    const auto base = findColour (StyleSheet::accentColorId).interpolatedWith (juce::Colour (0xff90ee90), 0.33f);
    const float v = value != nullptr ? juce::jlimit (0.0f, 1.0f, value->load()) : 0.0f;
    // jlimit clamps infinities but lets NaN through, because both of its comparisons are false for
    // NaN; the isfinite test turns that case into a dark LED.
    g.setColour (juce::Colour::fromHSV (base.getHue(), base.getSaturation(), std::isfinite (v) ? v : 0.0f, base.getFloatAlpha()));
    g.fillEllipse (getLocalBounds().toFloat());
    // The cast selects the 0 to 255 overload of withAlpha, where 128 is about half opaque; the
    // float overload expects 0 to 1.
    g.setColour (findColour (StyleSheet::textColorId).withAlpha ((juce::uint8) 128));
    g.drawEllipse (1.0f, 1.0f, (float) getWidth() - 2.0f, (float) getHeight() - 2.0f, 1.2f);
}

CompressorUI::RMSLabel::RMSLabel (Level leftLevel, Level rightLevel)
    : left (std::move (leftLevel)),
      right (std::move (rightLevel))
{
    startTimer (ledPeriodMs);
}

// Splits the width into four columns of b pixels: name, left value, right value and unit. A label
// 80 wide has b = 20, with the values in 20 to 60 on a box that reaches 4 pixels further on each
// side, from 16 to 64.
void CompressorUI::RMSLabel::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    const int b = w / 4;

    g.fillAll (findColour (StyleSheet::panelColorId));
    g.setColour (findColour (StyleSheet::backgroundColorId));
    g.fillRect (b - 4, 0, 2 * b + 8, h);

    g.setFont (juce::Font (8.0f, juce::Font::plain));
    g.setColour (findColour (StyleSheet::controlColorId));
    g.drawText (getName(), 4, 0, b, h, juce::Justification::centredLeft, true);

    if (h - 4 > 4)
        g.fillRect (w / 2, 4, 1, h - 8);

    g.drawText ("dB", 3 * b, 0, b - 4, h, juce::Justification::centredRight, true);

    g.setColour (findColour (StyleSheet::textColorId));
    // An empty callable counts as level 0 and so prints -100.0. For the GR label the values are
    // the linear envelope, so 0.5 there reads -6.0.
    g.drawText (juce::String (compressorUIDb (left ? left() : 0.0f), 1), b, 0, b, h, juce::Justification::centredLeft, true);
    g.drawText (juce::String (compressorUIDb (right ? right() : 0.0f), 1), 2 * b, 0, b, h, juce::Justification::centredRight, true);
}

//==============================================================================
CompressorUI::CompressorUI (CompressorProcessor* processorToEdit)
    : processor (processorToEdit),
      historyGraph (processorToEdit),
      inputMeter (&processorToEdit->node, "In", false),
      outputMeter (&processorToEdit->node, "Out", true),
      autoReleaseButton (&processorToEdit->param (CompressorProcessor::autoReleaseIndex)),
      feedbackButton (&processorToEdit->param (CompressorProcessor::feedbackModeIndex)),
      peakButton (&processorToEdit->param (CompressorProcessor::usePeakIndex)),
      detectorFilterButton (&processorToEdit->param (CompressorProcessor::filterEnabledIndex)),
      autoMakeupButton (&processorToEdit->param (CompressorProcessor::autoMakeupIndex)),
      shaperLed (&processorToEdit->saturationAmount),
      inLabel ([n = &processorToEdit->node] { return AudioNode::loadMeter (n->inputMeters.rms[0]); },
               [n = &processorToEdit->node] { return AudioNode::loadMeter (n->inputMeters.rms[1]); }),
      outLabel ([n = &processorToEdit->node] { return AudioNode::loadMeter (n->outputMeters.rms[0]); },
                [n = &processorToEdit->node] { return AudioNode::loadMeter (n->outputMeters.rms[1]); }),
      grLabel ([p = processorToEdit] { return p->envelope[0].load(); },
               [p = processorToEdit] { return p->envelope[1].load(); }),
      ratioEdgeSlider (&processorToEdit->param (CompressorProcessor::ratioIndex)),
      thresholdEdgeSlider (&processorToEdit->param (CompressorProcessor::thresholdIndex))
{
    hueShift = 0.01f;
    saturationFactor = 1.01f;
    brightnessFactor = 0.95f;
    baseHueShift = 0.02f;

    auto& p = *processor;

    // Makes one slider per parameter in index order. This has to come before refreshControls and
    // setSize below, which both look sliders up by parameter index.
    for (int i = 0; i < p.getParameters().size(); ++i)
        sliders.add (new TH_Slider (p.getParameterById (i)));

    curveGraph = std::make_unique<DynamicsCurveGraph> (processor);
    filterChart = std::make_unique<BrickWallChart> (&processor->detectorFilter);

    inputMeter.attachSlider (&p.param (CompressorProcessor::preGainIndex), false);
    outputMeter.attachSlider (&p.param (CompressorProcessor::postGainIndex), false);

    const auto buttonColour = juce::TextButton::buttonColourId;

    auto squareButton = [&] (TH_Button& b, const juce::String& tip, juce::Colour colour, juce::Colour palette)
    {
        b.setTooltip (tip);
        b.setSquare (3);
        b.setColour (buttonColour, colour);
        b.setColour (StyleSheet::controlColorId, palette);
    };

    squareButton (autoReleaseButton, "Auto Release Mode\nAutomatically scale release time (avoids pumping)",
                  juce::Colour (0xff0000ff), juce::Colour (0xff0000ff));
    squareButton (autoMakeupButton, "Auto Makeup \nAutomatically adjust output gain", juce::Colour (0xff800080), juce::Colour (0xff800080));
    squareButton (feedbackButton, "Enable Feedback Mode\nUse detection feedback", juce::Colour (0xff008000), juce::Colour (0xff008000));

    const auto darkRed = juce::Colour (0xff8b0000);
    squareButton (peakButton, "Peak Mode\nChoose to use Peak or RMS as the trigger",
                  juce::Colour::fromHSV (darkRed.getHue(), 0.1f, darkRed.getBrightness(), (juce::uint8) 255),
                  juce::Colour (0xff808080));

    detectorFilterButton.setTooltip ("Enable EQ in the detector");
    detectorFilterButton.setColour (StyleSheet::controlColorId, juce::Colour (0xff9acd32));
    detectorFilterButton.setColour (buttonColour, juce::Colour (0x00000000));

    const struct
    {
        juce::TextButton* button;
        const char* tip;
        int index;
    } shapers[] = {
        { &softButton, "Soft Clip\nClip the output to avoid distortion", CompressorProcessor::softClipIndex },
        { &tradButton, "Saturate\nEnable Traditional saturation", CompressorProcessor::saturationIndex },
        { &tapeButton, "Saturate\nEnable tape saturation", CompressorProcessor::tanhSaturationIndex },
    };

    for (const auto& s : shapers)
    {
        auto& b = *s.button;
        b.setTooltip (s.tip);
        b.setClickingTogglesState (true);
        b.setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
        b.setColour (buttonColour, juce::Colour (compressorUIShaperColour));
        b.setColour (StyleSheet::controlColorId, juce::Colour (compressorUIShaperColour));
        // The starting state is the parameter's held or gesturing state, not its value, since
        // setShaper writes the same value for on and off.
        b.setToggleState (p.param (s.index).isHeldOrGesturing(), juce::dontSendNotification);
        // The handler outlives this loop, so it copies the index. Capturing b by reference is
        // sound because b refers to the member button, not to the local table.
        const int index = s.index;
        b.onClick = [this, &b, index] { setShaper (b, index); };
    }

    const struct
    {
        juce::TextButton* button;
        juce::uint32 colour;
    } modes[] = { { &compressButton, 0xff008000 }, { &expandButton, 0xff008080 }, { &upButton, 0xffffa500 }, { &downButton, 0xffa52a2a } };

    for (const auto& m : modes)
    {
        m.button->getProperties().set ("square", true);
        m.button->setColour (buttonColour, juce::Colour (m.colour));
    }

    // These four buttons do not toggle themselves. A click combines its own half of the choice
    // with the toggle state of the other pair, and refreshControls then redraws all four. In mode
    // 2 (expand, down), clicking Up finds Compress off and sets 3; clicking Compress next finds
    // Down off and sets 1.
    compressButton.onClick = [this] { setMode (downButton.getToggleState() ? 0 : 1); };
    expandButton.onClick = [this] { setMode (downButton.getToggleState() ? 2 : 3); };
    upButton.onClick = [this] { setMode (compressButton.getToggleState() ? 1 : 3); };
    downButton.onClick = [this] { setMode (compressButton.getToggleState() ? 0 : 2); };

    const struct
    {
        juce::TextButton* button;
        const char* tip;
        int edges;
    } routes[] = {
        { &midFromMidButton, "Use Mid to compress Mid", juce::Button::ConnectedOnBottom },
        { &midFromSideButton, "Use Side to compress Mid", juce::Button::ConnectedOnBottom },
        { &sideFromMidButton, "Use Mid to compress Side", juce::Button::ConnectedOnTop },
        { &sideFromSideButton, "Use Side to compress Side", juce::Button::ConnectedOnTop },
    };

    // These buttons do toggle themselves, and JUCE flips the state before onClick runs, so the
    // handlers below read the new state.
    for (const auto& r : routes)
    {
        r.button->setTooltip (r.tip);
        r.button->setClickingTogglesState (true);
        r.button->setConnectedEdges (r.edges);
    }

    // Each pair shares one routing value, so at most one button of a pair can be on. With
    // midCompBy at 0, switching on midFromSideButton stores 1, and refreshControls switches
    // midFromMidButton off. Clicking the lit button stores 2, which leaves both off. Storing to
    // the atomic notifies nobody, so the handler must refresh the editor itself.
    midFromMidButton.onClick = [this] { processor->midCompBy = midFromMidButton.getToggleState() ? 0 : 2; refreshControls(); };
    midFromSideButton.onClick = [this] { processor->midCompBy = midFromSideButton.getToggleState() ? 1 : 2; refreshControls(); };
    sideFromMidButton.onClick = [this] { processor->sideCompBy = sideFromMidButton.getToggleState() ? 0 : 2; refreshControls(); };
    sideFromSideButton.onClick = [this] { processor->sideCompBy = sideFromSideButton.getToggleState() ? 1 : 2; refreshControls(); };

    midSideButton.getProperties().set ("square", true);
    midSideButton.getProperties().set ("alwaysOn", true);
    midSideButton.setClickingTogglesState (true);
    midSideButton.setToggleState (p.useMidSideMode.load(), juce::dontSendNotification);
    midSideButton.onClick = [this] { processor->useMidSideMode = midSideButton.getToggleState(); refreshControls(); };

    // Starts off even when an earlier editor left the processor auditioning.
    auditionButton.setClickingTogglesState (true);
    auditionButton.onClick = [this] { processor->audition = auditionButton.getToggleState(); };

    inLabel.setName ("in");
    outLabel.setName ("out");
    grLabel.setName ("GR");

    // Item ids start at 1 because JUCE reserves 0 for no selection. The handler below uses the
    // zero-based item index instead, so id 2 is index 1 and writes 1.0.
    sidechainBox.addItem ("Main (1 & 2)", 1);
    sidechainBox.addItem ("Sidechain (3 & 4)", 2);
    sidechainBox.setSelectedId (p.param (CompressorProcessor::sidechainIndex).getValue() != 0.0f ? 2 : 1, juce::dontSendNotification);
    sidechainBox.onChange = [this]
    {
        // Through the parameter's own setter, which tells the host: setValue is the host's path.
        processor->param (CompressorProcessor::sidechainIndex).setNormalisedValue (sidechainBox.getSelectedItemIndex() != 0 ? 1.0f : 0.0f, true, 0.0);
    };

    p.param (CompressorProcessor::ratioIndex).setValueTextPrefix (":1");

    // The order of adding is the stacking order, later children in front. The parameter sliders go
    // first and so lie behind the components added next, until resized moves the history graph to
    // the back.
    for (auto* s : sliders)
        addAndMakeVisible (s);

    for (auto* c : std::initializer_list<juce::Component*> {
             &thresholdEdgeSlider, &ratioEdgeSlider, &shaperLed, &compressButton, &expandButton, &upButton, &downButton,
             &inLabel, &outLabel, &grLabel, &midFromMidButton, &midFromSideButton, &sideFromMidButton, &sideFromSideButton,
             &midSideButton, &inputMeter, &sidechainBox, &outputMeter, filterChart.get(), &detectorFilterButton,
             &autoReleaseButton, &autoMakeupButton, &feedbackButton, &softButton, &tradButton, &tapeButton, &peakButton,
             curveGraph.get(), &historyGraph, &auditionButton })
        addAndMakeVisible (c);

    // refreshControls comes after all handlers and sliders are in place. setSize comes last
    // because it calls resized, which uses the sliders and both charts without checking them.
    p.addChangeListener (this);
    refreshControls();
    setSize (fullWidth, fullHeight);
}

CompressorUI::~CompressorUI()
{
    // Unregisters first, so no change message can reach refreshControls while the components it
    // touches are being destroyed.
    processor->removeChangeListener (this);
    filterChart.reset();
}

// JUCE delivers change messages on the message thread, so components may be touched here even if
// the change began on another thread.
void CompressorUI::changeListenerCallback (juce::ChangeBroadcaster*)
{
    refreshControls();
}

void CompressorUI::setMode (int mode)
{
    processor->setCompressorMode (mode);
    refreshControls();
}

// The button's state goes into the parameter's held flag, while the value becomes 1 whether the
// shaper is switched on or off. The value alone therefore does not tell whether a shaper is on.
void CompressorUI::setShaper (juce::TextButton& button, int index)
{
    auto& p = processor->param (index);
    p.setHeld (button.getToggleState());
    p.setNormalisedValue (1.0f, true, 0.0);
}

// Copies the processor's state into the controls and never writes to the processor, so it can be
// called at any time on the message thread. dontSendNotification matters throughout: a notifying
// setToggleState would run onClick, which writes to the processor and calls this method again.
void CompressorUI::refreshControls()
{
    auto& p = *processor;

    auto* autoRelease = p.getParameterById (CompressorProcessor::autoReleaseIndex);
    // Release is usable unless automatic release is known to be on; a missing parameter or value
    // object leaves it usable. The filter sliders below take the opposite default and are usable
    // only when the filter is known to be on.
    compressorUISetUsable (slider (CompressorProcessor::releaseIndex),
                           autoRelease == nullptr || autoRelease->getValueObject() == nullptr || autoRelease->getValue() == 0.0f);

    auto* filterOn = p.getParameterById (CompressorProcessor::filterEnabledIndex);
    const bool filterUsable = filterOn != nullptr && filterOn->getValueObject() != nullptr && filterOn->getValue() != 0.0f;
    compressorUISetUsable (slider (CompressorProcessor::filterFreqIndex), filterUsable);
    compressorUISetUsable (slider (CompressorProcessor::filterResIndex), filterUsable);

    const int mode = p.compressorMode.load();
    // Modes 0 and 1 compress and the rest expand; odd modes go up and even ones down. Mode 3
    // therefore lights Expand and Up. An unexpected value would show as Expand and Down.
    compressButton.setToggleState (mode == 0 || mode == 1, juce::dontSendNotification);
    expandButton.setToggleState (! (mode == 0 || mode == 1), juce::dontSendNotification);
    upButton.setToggleState (mode == 1 || mode == 3, juce::dontSendNotification);
    downButton.setToggleState (! (mode == 1 || mode == 3), juce::dontSendNotification);

    const bool midSide = p.useMidSideMode.load();
    midSideButton.setToggleState (midSide, juce::dontSendNotification);

    for (auto* b : { &midFromMidButton, &midFromSideButton, &sideFromMidButton, &sideFromSideButton })
        b->setVisible (midSide);

    midFromMidButton.setToggleState (p.midCompBy.load() == 0, juce::dontSendNotification);
    midFromSideButton.setToggleState (p.midCompBy.load() == 1, juce::dontSendNotification);
    sideFromMidButton.setToggleState (p.sideCompBy.load() == 0, juce::dontSendNotification);
    sideFromSideButton.setToggleState (p.sideCompBy.load() == 1, juce::dontSendNotification);

    // The stereo link slider occupies the same row as the upper routing buttons, so it is shown
    // exactly when they are hidden.
    if (auto* link = slider (CompressorProcessor::stereoLinkIndex))
        link->setVisible (! midSide);

    // The bullet is built from its code point because a juce::String made from a plain char
    // literal expects ASCII.
    midSideButton.setButtonText (midSide ? juce::String ("Mid ") + juce::String::charToString (0x2022) + " Side"
                                         : juce::String ("Left ") + juce::String::charToString (0x2022) + " Right");
    // The arrows beside the routing buttons are painted by the editor itself, outside the buttons'
    // bounds, so changing the buttons' visibility alone would not redraw them.
    repaint();
}

//==============================================================================
void CompressorUI::resized()
{
    const int w = getWidth(), h = getHeight();

    // Below this size the components keep their previous bounds.
    if (w < 150 || h < 100)
        return;

    if (w < 300 || h < 300)
    {
        // Limits the compact strip to 2.5 times its height. setSize calls resized again with the
        // new width, which does the layout, so this call must return. A 400 by 120 editor becomes
        // 300 by 120, and the second pass no longer meets the test.
        if ((float) w > (float) h * 2.5f)
        {
            setSize ((int) ((float) h * 2.5f), h);
            return;
        }

        inputMeter.setBounds (0, 0, 20, h);
        const int e = inputMeter.getRight() + 4;
        const int half = h / 2;
        slider (CompressorProcessor::thresholdIndex)->setBounds (e, 0, 45, half);
        slider (CompressorProcessor::ratioIndex)->setBounds (e + 45, 0, 45, half);
        slider (CompressorProcessor::attackIndex)->setBounds (e, half, 45, half);
        slider (CompressorProcessor::releaseIndex)->setBounds (e + 45, half, 45, half);
        const int x4 = slider (CompressorProcessor::releaseIndex)->getRight() + 4;
        // The graph takes what is left between the knobs and the output meter, with 4 pixel gaps.
        // At a width of 250, x4 is 118, the graph ends at 226 and the meter fills 230 to 250.
        historyGraph.setBounds (x4, 4, w - x4 - 20 - 4, h);
        outputMeter.setBounds (historyGraph.getRight() + 4, 0, 20, h);
        return;
    }

    inputMeter.setBounds (10, 4, 40, h / 3);
    // Leaves 54 pixels below the meter; paint draws the 12 pixel "Mode" header in the lowest part
    // of that gap, directly above the buttons.
    const int c = inputMeter.getBottom() + 50 + 4;
    compressButton.setBounds (0, c, 56, 15);
    expandButton.setBounds (0, c + 15, 56, 15);
    const int d = c + 30 + 4;
    downButton.setBounds (0, d, 28, 15);
    upButton.setBounds (28, d, 28, 15);

    outputMeter.setBounds (w - 60 + 10 + 4, 4, 40, h / 3);
    autoMakeupButton.setBounds (w - 60 + 4, outputMeter.getBottom() + 4, 56, 25);
    slider (CompressorProcessor::mixIndex)->setBounds (autoMakeupButton.getX(), autoMakeupButton.getBottom() + 4, 60, 50);

    historyGraph.setBounds (60, 0, w - 120, (int) ((float) h * 0.67f - 4.0f));
    // The knobs sit on the lower part of this graph, so it goes behind its siblings and is made
    // half transparent to keep them readable and clickable.
    historyGraph.toBack();
    historyGraph.setAlpha (0.5f);

    const float gx = (float) historyGraph.getX(), gy = (float) historyGraph.getY();
    const float gw = (float) historyGraph.getWidth(), gh = (float) historyGraph.getHeight();
    // The knob block needs 107 pixels, 90 for the dials and up to 17 for the row beneath, which
    // leaves 3 above the graph's bottom edge.
    const int top = (int) (gh + gy - 110.0f);
    // Two pairs of 85 pixel knobs stand either side of the graph's centre with 17 pixels between
    // them. At a width of 600 the centre is 300, so u is 121 and v is 308 after truncation, and
    // the left pair ends at 291.
    const int u = (int) (gw / 2.0f + gx - 178.5f);
    const int v = (int) (gw / 2.0f + gx + 8.5f);
    slider (CompressorProcessor::thresholdIndex)->setBounds (u, top, 85, 90);
    slider (CompressorProcessor::kneeIndex)->setBounds (u + 4, top + 90, 77, 15);
    slider (CompressorProcessor::ratioIndex)->setBounds (u + 85, top, 85, 90);
    slider (CompressorProcessor::windowIndex)->setBounds (u + 85 + 4, top + 90, 77, 15);
    slider (CompressorProcessor::attackIndex)->setBounds (v, top, 85, 90);
    slider (CompressorProcessor::lookaheadIndex)->setBounds (v + 4, top + 90, 77, 15);
    slider (CompressorProcessor::releaseIndex)->setBounds (v + 85, top, 85, 90);
    autoReleaseButton.setBounds (v + 85 + 8, top + 90, 69, 17);

    const float lowerTop = (float) h * 0.67f;
    // The 15 pixels above the lower panels hold the section headers, which paint places 14 pixels
    // above the filter chart.
    const int y0 = (int) (lowerTop + 15.0f);
    const int col = w / 6;
    sidechainBox.setBounds (0, y0, col, 15);
    auditionButton.setBounds (0, sidechainBox.getBottom(), col, 15);
    // The 23 pixel gap leaves room for the "Stereo" header; the 4 + 12 added for q below does the
    // same for "Options".
    midSideButton.setBounds (0, auditionButton.getBottom() + 15 + 8, col, 15);
    const int n = midSideButton.getBottom() + 4;
    slider (CompressorProcessor::stereoLinkIndex)->setBounds (0, n, col, 15);
    // The first third of the column stays free of routing buttons because paint writes the "M ->"
    // and "S ->" captions there.
    const int third = col / 3, twoThirds = 2 * col / 3;
    midFromMidButton.setBounds (third, n, third, 15);
    midFromSideButton.setBounds (twoThirds, n, third, 15);
    sideFromMidButton.setBounds (third, n + 15, third, 15);
    sideFromSideButton.setBounds (twoThirds, n + 15, third, 15);
    const int q = sideFromSideButton.getBottom() + 4 + 12;
    peakButton.setBounds (0, q, (int) (col * 0.5f), 15);
    feedbackButton.setBounds ((int) (col * 0.5f), q, (int) (col * 0.5f), 15);

    // Each chart gets a third of the width less 23 pixels, which leaves room for the vertical
    // slider on its left. At a width of 600, s is 177: the filter chart spans 119 to 296, the
    // curve graph's slider 302 to 316 and the curve graph 317 to 494.
    const int s = w / 3 - 8 - 15;
    // The second 15 pixels taken off are for the horizontal slider under each chart. With a height
    // of 450 the charts run from 316 to 434 and the sliders from 435 to 449.
    const int panelHeight = (int) ((float) h - (lowerTop + 15.0f) - 15.0f);
    filterChart->setBounds (w / 6 + 15 + 4, y0, s, panelHeight);
    detectorFilterButton.setBounds (filterChart->getX() + 4 + 1, filterChart->getY() + 4 + 1, 15, 15);
    // The button lies inside the chart's top left corner, so it must be in front of the chart to
    // be seen and clicked.
    detectorFilterButton.toFront (false);
    slider (CompressorProcessor::filterResIndex)->setBounds (filterChart->getX() - 15, filterChart->getY(), 14, filterChart->getHeight());
    slider (CompressorProcessor::filterFreqIndex)->setBounds (filterChart->getX(), filterChart->getBottom() + 1, filterChart->getWidth(), 14);

    curveGraph->setBounds (w / 2 + 15 + 2, y0, s, panelHeight);
    // These two edge sliders are bound to the same threshold and ratio parameters as the knobs
    // above, so they are a second handle, not separate settings.
    thresholdEdgeSlider.setBounds (curveGraph->getX() - 15, curveGraph->getY(), 14, curveGraph->getHeight());
    ratioEdgeSlider.setBounds (curveGraph->getX(), curveGraph->getBottom() + 1, curveGraph->getWidth(), 14);

    const int r = curveGraph->getRight() + 4;
    const int z = (w - r) / 3;
    softButton.setBounds (r, y0, z, 20);
    tradButton.setBounds (softButton.getRight(), y0, z, 20);
    tapeButton.setBounds (tradButton.getRight(), y0, z, 20);
    // Sits at the right end of the "Limiter" header strip; as a child component it is drawn over
    // what paint puts there.
    shaperLed.setBounds (w - 12, softButton.getY() - 13, 9, 9);
    inLabel.setBounds (r, h - 80, w - r, 15);
    outLabel.setBounds (r, h - 60, w - r, 15);
    grLabel.setBounds (r, h - 40, w - r, 15);
}

//==============================================================================
void CompressorUI::drawSectionHeader (juce::Graphics& g, juce::Component& component, const juce::String& text,
                                      juce::Rectangle<int> area)
{
    const auto a = area.toFloat();
    // The last argument makes the gradient radial. Its centre is the middle of the top edge and
    // its radius half the width, so the control colour fades to the panel colour at both ends.
    g.setGradientFill (juce::ColourGradient (component.findColour (StyleSheet::controlColorId), a.getCentreX(), a.getY(),
                                             component.findColour (StyleSheet::panelColorId), a.getX(), a.getY(), true));
    g.fillRect (area);

    g.setColour (component.findColour (StyleSheet::labelColorId));
    g.setFont (juce::Font (juce::Font::getDefaultSansSerifFontName(), "Italic", 10.0f));
    g.drawText (text.toUpperCase(), area, juce::Justification::centred, true);

    g.setColour (component.findColour (StyleSheet::textColorId).withAlpha ((juce::uint8) 128));
    g.drawLine (a.getX(), a.getBottom(), a.getRight(), a.getBottom(), 1.0f);
}

void CompressorUI::paint (juce::Graphics& g)
{
    shiftColors();

    const int w = getWidth(), h = getHeight();

    // Uses the same limit as resized, because the compact layout has no sections and does not set
    // the bounds that the headers are placed by.
    if (w < 300 || h < 300)
        return;

    const int titleY = filterChart->getY() - 14;
    drawSectionHeader (g, *this, "Mode", { compressButton.getX(), compressButton.getY() - 12, compressButton.getWidth(), 12 });
    drawSectionHeader (g, *this, "Input", { 0, titleY, midSideButton.getWidth(), 12 });
    drawSectionHeader (g, *this, "Filter", { filterChart->getX() - 15, titleY, filterChart->getRight() - (filterChart->getX() - 15), 12 });
    drawSectionHeader (g, *this, "Response", { curveGraph->getX() - 15, titleY, curveGraph->getRight() - (curveGraph->getX() - 15), 12 });
    drawSectionHeader (g, *this, "Limiter", { curveGraph->getRight() + 4, titleY, w - (curveGraph->getRight() + 4), 12 });
    drawSectionHeader (g, *this, "Stereo", { midSideButton.getX(), midSideButton.getY() - 12, midSideButton.getWidth(), 12 });
    // The peak button covers only half the column, so the header takes its width from the mid/side
    // button, which spans all of it.
    drawSectionHeader (g, *this, "Options", { peakButton.getX(), peakButton.getY() - 12, midSideButton.getWidth(), 12 });

    // Follows the visibility set by refreshControls, so the captions appear only in mid/side mode.
    // Each is one button width wide and ends where its row's first button starts.
    if (midFromMidButton.isVisible())
    {
        g.setColour (findColour (StyleSheet::textColorId));
        const int bw = midFromMidButton.getWidth();
        g.drawText ("M -> ", midFromMidButton.getX() - bw, midFromMidButton.getY(), bw, 15, juce::Justification::centred, true);
        g.drawText ("S  -> ", sideFromMidButton.getX() - bw, sideFromMidButton.getY(), bw, 15, juce::Justification::centred, true);
    }
}
