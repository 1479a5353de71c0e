/*
 * Connects the LEARN, BUILD and MIX pages to the processor. Button handlers write to the
 * processor's state or flip tabs and then call updatePages, which works out visibility and button
 * states from the tabs and the processor; the processor's change messages lead to the same place.
 * Clicks on the bins graph and the pad boxes arrive through one mouse listener and copy a frame
 * into the detail view. The processor is shared and outlives the editor, so what the editor shows
 * is read back from it and not kept separately.
 */
#include "ui/editor/Kettlefold_Editor.h"

#include "core/DisplayMessage.h"
#include "effects/host/EffectsHost.h"
#include "plugin/MySharedData.h"
#include "sampler/SamplePlayer.h"
#include "ui/editor/RingFrames.h"
#include "ui/look/StyleSheet.h"

namespace
{
// In percent, while a pad's matchSensitivity is a fraction: the slider's range stands for 0.5 to
// 1.
constexpr int kettlefoldEditorMatchingLow = 50, kettlefoldEditorMatchingHigh = 100;
constexpr int kettlefoldEditorExportBufferSize = 16384;

// Gives null for an index outside the parameter list, which callers have to expect.
MidiParam* kettlefoldEditorParameter (KettlerunProc* proc, int index)
{
    return juce::isPositiveAndBelow (index, proc->parameters.size()) ? proc->parameters.getUnchecked (index) : nullptr;
}

PluginReferencer::Ptr kettlefoldEditorSlot (KettlerunProc* proc, int index)
{
    return proc->getEffectsHost()->getSlot (index);
}

// A copy of one of the style sheet's icons with another fill.
std::unique_ptr<juce::Drawable> kettlefoldEditorFilledIcon (juce::DrawablePath& icon, juce::Colour fill)
{
    // The icon belongs to the shared style sheet, so only a copy is recoloured. A copy that is no
    // DrawablePath keeps its fill.
    auto copy = icon.createCopy();

    if (auto* path = dynamic_cast<juce::DrawablePath*> (copy.get()))
        path->setFill (fill);

    return copy;
}
} // namespace

// The processor is dereferenced in the initializer list, so it must not be null. The lists of pad
// boxes, mixer strips and sliders are built here once and stay fixed for the editor's life.
Kettlefold_Editor::Kettlefold_Editor (KettlerunProc* processorToShow)
    : processor (processorToShow),
      sharedData (MySharedData::getInstance()),
      binsGraph (processorToShow),
      onsetGraph (processorToShow),
      featureRows (&processorToShow->correlator),
      stepGrid (processorToShow->keyboardState, processorToShow->beatClip),
      thruEffectPanel (kettlefoldEditorSlot (processorToShow, 0)),
      beatsEffectPanel (kettlefoldEditorSlot (processorToShow, 1)),
      thruMeter (&processorToShow->thruNode, juce::String(), true),
      beatsMeter (&processorToShow->beatsNode, juce::String(), true),
      samplerStrip (processorToShow->players[0]),
      crossfadeSlider (kettlefoldEditorParameter (processorToShow, KettlerunProc::crossfadeIndex)),
      midiMeter (processorToShow)
{
    setName ("Kettlerun");
    // Null under another look and feel; the icon buttons then stay without images, but everything
    // else works.
    auto* style = dynamic_cast<StyleSheet*> (&getLookAndFeel());

    for (auto* tab : { &learnTab, &buildTab, &mixTab })
    {
        addAndMakeVisible (*tab);
        // The loop pointer is captured by value; it points to a member tab, so it stays valid as
        // long as the button that holds the handler.
        tab->onClick = [this, tab] { selectPage (*tab); };
    }

    learnTab.setToggleState (true, juce::dontSendNotification);

    // Slot 0 is the thru panel's effect and slot 1 the beats panel's; each pair of buttons writes
    // one flag per slot, true for thru.
    thruPanelThruButton.onClick = [this] { setRouting (0, true); };
    thruPanelBeatsButton.onClick = [this] { setRouting (0, false); };
    beatsPanelThruButton.onClick = [this] { setRouting (1, true); };
    beatsPanelBeatsButton.onClick = [this] { setRouting (1, false); };

    // Each pair reads as one two-part switch.
    for (auto* b : { &thruPanelThruButton, &beatsPanelThruButton })
    {
        addAndMakeVisible (*b);
        b->setConnectedEdges (juce::Button::ConnectedOnRight);
    }

    for (auto* b : { &thruPanelBeatsButton, &beatsPanelBeatsButton })
    {
        addAndMakeVisible (*b);
        b->setConnectedEdges (juce::Button::ConnectedOnLeft);
    }

    addAndMakeVisible (snapButton);

    if (style != nullptr)
    {
        auto onIcon = kettlefoldEditorFilledIcon (style->quantizeIcon, juce::Colour (0xffadd8e6));
        // The button copies its images, so onIcon may be destroyed at the end of this block.
        snapButton.setImages (&style->quantizeIcon, nullptr, nullptr, nullptr, onIcon.get());
    }

    snapButton.setClickingTogglesState (true);
    snapButton.setTooltip ("Snap to grid");
    snapButton.onClick = [this]
    {
        // Snapping off is stored as a grid of 0.
        processor->beatClip.grid = snapButton.getToggleState() ? snapGrid : 0.0f;
    };

    addAndMakeVisible (thruEffectPanel);
    addAndMakeVisible (beatsEffectPanel);
    addAndMakeVisible (exportButton);

    if (style != nullptr)
    {
        auto icon = kettlefoldEditorFilledIcon (style->fileIcon, juce::Colour (0xffd3d3d3));
        exportButton.setImages (icon.get());
    }

    // The drag must start inside the press.
    exportButton.setTriggeredOnMouseDown (true);
    exportButton.onClick = [this] { exportMidi(); };

    // Only the slider's default moves: opening an editor must not change the
    // host's saved "Crossfade".
    addAndMakeVisible (crossfadeSlider);
    crossfadeSlider.sliderStyle = 0;
    crossfadeSlider.setDefaultValue (0.5);

    if (auto* label = crossfadeSlider.getNameLabel())
        label->setVisible (false);

    addAndMakeVisible (midiMeter);
    addAndMakeVisible (recordButton);
    recordButton.setClickingTogglesState (true);
    recordButton.onClick = [this]
    {
        processor->beatClip.recording = recordButton.getToggleState();
        updatePages();
    };
    // The clip may already be recording when the editor opens. The state is taken over without
    // notification, so that opening the editor does not run the handler above.
    recordButton.setToggleState (processor->beatClip.recording.load(), juce::dontSendNotification);
    recordButton.setColour (juce::TextButton::textColourOnId, juce::Colour (0xffff8080));
    recordButton.setColour (juce::TextButton::textColourOffId, juce::Colour (0xfffff2f2));
    recordButton.setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xff8b0000).withAlpha (0.15f));
    recordButton.setColour (juce::TextButton::buttonColourId, juce::Colours::black.withAlpha (0.15f));
    recordButton.getProperties().set ("alwaysOn", true);

    addAndMakeVisible (onsetGraph);

    for (auto* tab : { &spectrumTab, &thresholdsTab, &infoTab })
    {
        addAndMakeVisible (*tab);
        tab->onClick = [this, tab] { selectSubPage (*tab); };
    }

    spectrumTab.setToggleState (true, juce::dontSendNotification);

    addAndMakeVisible (refreshButton);

    if (style != nullptr)
        refreshButton.setImages (&style->refreshIcon);

    refreshButton.setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight
                                     | juce::Button::ConnectedOnTop | juce::Button::ConnectedOnBottom);
    refreshButton.setColour (StyleSheet::controlColorId, juce::Colour (0xffff0000));
    refreshButton.setColour (juce::DrawableButton::backgroundColourId, juce::Colour (0xff0000ff));
    refreshButton.onClick = [this]
    {
        // Clears all pads, not just the selected one, and asks for no confirmation.
        for (int i = 0; i < KettlerunProc::numPads; ++i)
            if (auto* pad = processor->correlator.getPad (i))
                pad->clear();
    };

    addAndMakeVisible (binsGraph);
    addAndMakeVisible (stepGrid);
    stepGrid.showKeyboard = false;
    // Called by hand after the flag changes, so that the grid is laid out without its keyboard.
    stepGrid.resized();
    addAndMakeVisible (featureRows);

    for (int i = 0; i < KettlerunProc::numPads; ++i)
    {
        // A missing pad gets no box, so a position in padBoxes is not a pad index: without pad 2,
        // padBoxes[2] would show pad 3. Code that needs the index asks the box through getPad.
        if (processor->correlator.getPad (i) == nullptr)
            continue;

        addAndMakeVisible (padBoxes.add (new FingerprintBox (processor, i)));

        if (auto* player = processor->players[i])
            addAndMakeVisible (mixerStrips.add (new AudioNodeUI (&player->node, "Sample " + juce::String (i + 1))));
    }

    // One slider for each parameter, in the same order; updatePages relies on a slider's position
    // being its parameter's index.
    for (auto* param : processor->parameters)
        addAndMakeVisible (parameterSliders.add (new TH_Slider (param)));

    addAndMakeVisible (thruMeter);
    beatsMeter.setName ("Beat");
    addAndMakeVisible (beatsMeter);

    addAndMakeVisible (samplerStrip);
    addAndMakeVisible (matchingSlider);
    addAndMakeVisible (varianceSlider);
    addAndMakeVisible (thresholdSlider);
    matchingParam.setCurrentRange ((float) kettlefoldEditorMatchingLow, (float) kettlefoldEditorMatchingHigh);
    matchingParam.addChangeListener (this);
    // With nested children included, mouseDown below also receives the presses that land on the
    // graphs and pad boxes, with eventComponent telling which one was hit.
    addMouseListener (this, true);
    processor->addChangeListener (this);

    // Both sliders edit the processor's detection thresholds directly.
    if (auto* magnitude = kettlefoldEditorParameter (processor, KettlerunProc::magThresholdIndex))
        thresholdParam.setValueObject (magnitude->getValueObject());

    if (auto* variance = kettlefoldEditorParameter (processor, KettlerunProc::varThresholdIndex))
        varianceParam.setValueObject (variance->getValueObject());

    // Comes last because setSize runs resized and updatePages touches nearly all the children set
    // up above.
    setSize (defaultWidth, defaultHeight);
    updatePages();
}

Kettlefold_Editor::~Kettlefold_Editor()
{
    // The processor lives on after the editor, so a listener left registered would be called after
    // its destruction.
    processor->removeChangeListener (this);
    matchingParam.removeChangeListener (this);
    removeMouseListener (this);
}

//==============================================================================
void Kettlefold_Editor::selectPage (TabButton& tab)
{
    // Exactly one tab ends up on. Without notification, or switching the toggles would call the
    // tabs' handlers, which lead back here.
    for (auto* t : { &learnTab, &buildTab, &mixTab })
        t->setToggleState (t == &tab, juce::dontSendNotification);

    updatePages();
}

void Kettlefold_Editor::selectSubPage (TabButton& tab)
{
    // Info leaves the graph's display mode alone, since updatePages hides that graph while Info is
    // shown.
    for (auto* t : { &spectrumTab, &thresholdsTab, &infoTab })
        t->setToggleState (t == &tab, juce::dontSendNotification);

    // Spectrum brings back the style last chosen with the graph's own button.
    if (&tab == &spectrumTab)
        onsetGraph.setDisplayMode (onsetGraph.isSmokeStyle() ? SmokeGraph::smokeMode : SmokeGraph::lineMode);
    else if (&tab == &thresholdsTab)
        onsetGraph.setDisplayMode (SmokeGraph::thresholdMode);

    updatePages();
}

void Kettlefold_Editor::setRouting (int slot, bool thru)
{
    // Stored first, because updatePages sets both buttons of the pair from this flag. Pressing the
    // side that is already on therefore changes nothing.
    processor->slotRouting[slot] = thru;
    updatePages();
}

// Can be called at any time and as often as needed, provided the state it reads has been changed
// beforehand. Toggles are set without notification, so no handler runs from here.
void Kettlefold_Editor::updatePages()
{
    // With no pad selected, the matching slider and the sampler strip keep showing the last one.
    if (auto* pad = processor->selectedPad.load())
    {
        matchingParam.setPlainValue (pad->matchSensitivity.load() * 100.0f);

        for (int i = 0; i < KettlerunProc::numPads; ++i)
        {
            // The selection is held as a pointer, so its index, needed to find the player, has to
            // be searched for.
            if (processor->correlator.getPad (i) == pad)
            {
                if (i < processor->players.size())
                    samplerStrip.setSamplePlayer (processor->players[i]);

                break;
            }
        }
    }

    const bool L = learnTab.getToggleState();
    const bool B = buildTab.getToggleState();
    const bool M = mixTab.getToggleState();
    // The sub-tabs keep their toggles while another page is open, so coming back to LEARN restores
    // the same view. The bins graph stays on all three; Info swaps the onset graph for the feature
    // rows.
    const bool T = thresholdsTab.getToggleState();
    const bool I = infoTab.getToggleState();

    binsGraph.setVisible (L);
    onsetGraph.setVisible (L && ! I);
    featureRows.setVisible (L && I);

    for (auto* tab : { &spectrumTab, &thresholdsTab, &infoTab })
        tab->setVisible (L);

    matchingSlider.setVisible (L || B);
    varianceSlider.setVisible (L && T);
    thresholdSlider.setVisible (L && T);

    // The casts give the braced list a single element type, without which the loop would not
    // compile.
    for (juce::Component* c : { (juce::Component*) &stepGrid, (juce::Component*) &recordButton,
                                (juce::Component*) &snapButton, (juce::Component*) &exportButton,
                                (juce::Component*) &samplerStrip })
        c->setVisible (B);

    thruMeter.setVisible (true);
    beatsMeter.setVisible (true);

    for (juce::Component* c : { (juce::Component*) &crossfadeSlider, (juce::Component*) &midiMeter,
                                (juce::Component*) &thruPanelThruButton, (juce::Component*) &thruPanelBeatsButton,
                                (juce::Component*) &beatsPanelThruButton, (juce::Component*) &beatsPanelBeatsButton,
                                (juce::Component*) &thruEffectPanel, (juce::Component*) &beatsEffectPanel })
        c->setVisible (M);

    for (auto* strip : mixerStrips)
        strip->setVisible (M);

    // Only the parameters from thruLoIndex up to numHostParameters appear on the MIX page; the
    // sliders outside that range stay hidden on every page.
    for (int i = 0; i < parameterSliders.size(); ++i)
        parameterSliders[i]->setVisible (M && i >= KettlerunProc::thruLoIndex && i < KettlerunProc::numHostParameters);

    const bool thru0 = processor->slotRouting[0].load();
    const bool thru1 = processor->slotRouting[1].load();
    thruPanelThruButton.setToggleState (thru0, juce::dontSendNotification);
    thruPanelBeatsButton.setToggleState (! thru0, juce::dontSendNotification);
    beatsPanelThruButton.setToggleState (thru1, juce::dontSendNotification);
    beatsPanelBeatsButton.setToggleState (! thru1, juce::dontSendNotification);

    // The size has not changed, so JUCE would not call resized itself, but a different set of
    // children may now need placing.
    resized();
    repaint();
}

void Kettlefold_Editor::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == processor)
    {
        updatePages();
        resized();
        return;
    }

    // The slider edits whichever pad is selected at this moment: 75 is stored as 0.75. With none
    // selected the change is dropped.
    if (source == &matchingParam)
        if (auto* pad = processor->selectedPad.load())
            pad->matchSensitivity = matchingParam.getPlainValue() / 100.0f;
}

//==============================================================================
void Kettlefold_Editor::mouseDown (const juce::MouseEvent& e)
{
    // Matches the box itself and not its children, so a press on a pad's enable button gives -1
    // and neither selects nor inspects the pad.
    const auto padOf = [this] (juce::Component* c)
    {
        for (int i = 0; i < padBoxes.size(); ++i)
            if (padBoxes[i] == c)
                return padBoxes[i]->getPad();

        return -1;
    };

    const int pad = padOf (e.eventComponent);

    // JUCE calls the box's own mouseDown before its listeners, so FingerprintBox has already
    // compared the click with the previous selection. Were the pad selected here first, a first
    // click in the right half would clear it.
    if (pad >= 0)
        processor->selectPad (pad);

    if (e.eventComponent == &binsGraph)
        inspectRingFrame (e);

    if (pad >= 0)
        inspectPadFrame (pad);
}

// Copies the clicked frame into the detail view and, when the host is stopped, marks it in both
// graphs.
void Kettlefold_Editor::inspectRingFrame (const juce::MouseEvent& e)
{
    const int n = RingFrames::count (*processor);
    const int width = binsGraph.getWidth();

    if (n <= 0 || width <= 0)
        return;

    const auto x = (float) juce::roundToInt (e.position.x);
    // Column 0 belongs to the last ring index, hence the -1; adding n keeps the number positive
    // before the cast cuts it. With width 500 and n = 100, x = 0 gives 99, x = 5 gives 0 and x =
    // 250 gives 49.
    const int index = ((int) (x / (float) width * (float) n - 1.0f + (float) n)) % n;
    const auto id = RingFrames::idAt (*processor, index);

    // The id ties the copy to the frame that was at this index a moment ago. If the copy fails,
    // the selection stays as it was.
    if (! RingFrames::copy (*processor, id, featureRows.getFrame()))
        return;

    // While the host plays, the detail view still gets its copy, but no frame is marked and the
    // pad selection stays.
    if (sharedData->playHead.getStoredPosition().getIsPlaying())
        return;

    binsGraph.setSelectedFrame (id.address, id.index);
    onsetGraph.setShownFrame (id.address, id.index);
    // The detail view now shows a ring frame, so no pad remains selected.
    processor->selectPad (-1);
}

// Shows a pad's learned frame in the detail view and drops the marked ring frame, so that only one
// source is marked at a time.
void Kettlefold_Editor::inspectPadFrame (int padIndex)
{
    auto* pad = processor->correlator.getPad (padIndex);

    if (pad == nullptr)
        return;

    auto& target = featureRows.getFrame();

    // Sized outside the pad's lock; a pad resized meanwhile is sized again.
    for (;;)
    {
        int size = 0, melBins = 0;

        {
            const juce::ScopedLock sl (pad->padLock);
            size = pad->learnedFrame.getSize();
            melBins = pad->learnedFrame.getMelBins();

            // Sizes are compared and the frame copied under the same lock, so they cannot differ
            // during the copy. When a 1024 view meets a 2048 pad, the first pass only notes the
            // size and the second, after the resize, copies.
            if (target.getSize() == size && target.getMelBins() == melBins)
            {
                target.copyFrom (pad->learnedFrame);
                break;
            }
        }

        target.resize (size, melBins);
    }

    binsGraph.setSelectedFrame (nullptr, -1);
    onsetGraph.setShownFrame (nullptr, -1);
}

//==============================================================================
void Kettlefold_Editor::lookAndFeelChanged()
{
    const auto base = findColour (StyleSheet::accentColorId);

    for (int j = 0; j < KettlerunProc::numPads; ++j)
    {
        // The hue moves 0.07 of a turn per pad, starting 0.3 from the accent: pad 0 is at 0.3, pad
        // 3 at 0.51. Fixed lightness and saturation keep the pads equally strong in tone.
        const auto colour = base.withRotatedHue (0.07f * (float) j + 0.3f)
                                .withLightness (0.75f)
                                .withSaturation (0.66f);

        if (auto* pad = processor->correlator.getPad (j))
            pad->colour = colour.getARGB();

        // Rows are found by note: with a base note of 36, pad 2 colours the row of note 38, so a
        // pad and its row match.
        if (auto* row = processor->beatClip.getRow (processor->beatClip.baseNote.load() + j))
            row->colour = colour.getARGB();
    }
}

//==============================================================================
bool Kettlefold_Editor::exportMidi()
{
    // Cleared first, so that an export that fails early does not leave the previous result
    // standing.
    lastExportDragStarted = false;
    const auto midiFile = processor->beatClip.exportMidiSequence();

    // TemporaryFile deletes its file when destroyed, so the previous export goes here. The new one
    // is a member because the drop target may read it after this method returns; it lasts until
    // the next export or the editor's end.
    exportedMidiFile.reset();
    exportedMidiFile = std::make_unique<juce::TemporaryFile> (".midi");
    const auto file = exportedMidiFile->getFile();

    bool written = false;

    {
        // The inner scope closes the stream, so the file is complete and released before the drag
        // hands it over.
        juce::FileOutputStream stream (file, kettlefoldEditorExportBufferSize);

        if (stream.openedOk())
        {
            written = midiFile.writeTo (stream, 1);
            stream.flush();
            // Checked after the flush: a short sequence fits in the 16384-byte buffer, so a full
            // disk may show up only when the buffer is written out.
            written = written && stream.getStatus().wasOk();
        }
    }

    if (! written)
    {
        // Removes whatever was partly written, so no drag can offer a broken file.
        file.deleteFile();
        showDisplayMessage ("MIDI export failed");
        return false;
    }

    // The button is the drag's source: the drag finds its window through it.
    lastExportDragStarted = juce::DragAndDropContainer::performExternalDragDropOfFiles ({ file.getFullPathName() }, true,
                                                                                      &exportButton);
    return lastExportDragStarted;
}
