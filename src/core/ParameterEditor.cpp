/*
 * Draws the panel that edits one parameter and passes its clicks on. A click in the monitor copies
 * one message out of the shared ring, and the learn button hands that copy to the parameter as a
 * new mapping. The mapping list keeps no copy of its own: it asks the parameter for its mappings
 * at each paint and click, so a repaint is enough to show a change. The slider writes back the
 * current range and never the full one. Panel and list both hold the parameter weakly and test it
 * for null before use.
 */
#include "core/ParameterEditor.h"

#include "core/MidiMapEntry.h"
#include "plugin/MySharedData.h"

namespace
{
// Palette colours of the style sheet (the views' look).
constexpr int parameterEditorDeepBackgroundId = 10034;
constexpr int parameterEditorTextId = 10006;
constexpr int parameterEditorAccentId = 10005;
constexpr int parameterEditorControlId = 10020;

constexpr juce::uint32 parameterEditorFineColour = 0xff008000;

// The first raw byte, which for notes and controllers still carries the channel in its low bits,
// so kinds are told apart through MidiMapEntry and not by equality. A message without data gives
// 0.
int parameterEditorStatusOf (const juce::MidiMessage& m)
{
    return m.getRawDataSize() > 0 ? m.getRawData()[0] : 0;
}
} // namespace

//==============================================================================
MidiMonitor::MidiMonitor()
    : sharedData (MySharedData::getInstance())
{
    // Polls ten times a second: each tick only repaints, and painting reads the ring anew.
    startTimer (100);
}

MidiMonitor::~MidiMonitor()
{
    stopTimer();
}

juce::MidiMessage MidiMonitor::getRowMessage (int row) const
{
    constexpr int size = MySharedData::midiHistorySize;
    const int next = sharedData->midiHistoryIndex;
    // The index names the slot after the newest message, so row 0 is one before it. The remainder
    // of a negative number is negative in C++, hence the added size: with 8 slots, next 2 and row
    // 3 give -2, then 6.
    const int slot = (((next - 1 - row) % size) + size) % size;
    return sharedData->midiHistory[(size_t) slot];
}

bool MidiMonitor::sameSource (const juce::MidiMessage& a, const juce::MidiMessage& b)
{
    const int sa = parameterEditorStatusOf (a), sb = parameterEditorStatusOf (b);

    // The controller or note number is the second byte, so shorter messages are turned away before
    // the getters below read it.
    if (a.getRawDataSize() < 2 || b.getRawDataSize() < 2 || a.getChannel() != b.getChannel())
        return false;

    if (MidiMapEntry::isControllerStatus (sa) && MidiMapEntry::isControllerStatus (sb))
        return a.getControllerNumber() == b.getControllerNumber();

    if (MidiMapEntry::isNoteStatus (sa) && MidiMapEntry::isNoteStatus (sb))
        return a.getNoteNumber() == b.getNoteNumber();

    return false;
}

void MidiMonitor::paint (juce::Graphics& g)
{
    g.fillAll (findColour (parameterEditorDeepBackgroundId));
    const auto text = findColour (parameterEditorTextId);

    if (getHeight() < oneLineHeight)
    {
        g.setColour (text);
        g.drawFittedText (getRowMessage (0).getDescription(), getLocalBounds(), juce::Justification::centred, 1);
    }
    else
    {
        const auto highlight = findColour (parameterEditorAccentId);

        for (int row = 0; row < numRows; ++row)
        {
            // One copy per row, so the colour and the text describe the same message even if the
            // slot is rewritten meanwhile.
            const auto message = getRowMessage (row);
            // Compares sources, not rows: every shown message from the picked controller or note
            // lights up, and the highlight follows as messages move down.
            g.setColour (sameSource (message, selected) ? highlight : text);
            g.drawFittedText (message.getDescription(), 4, row * rowPitch, getWidth() - 8, rowPitch,
                              juce::Justification::centredLeft, 1);
        }
    }

    g.setColour (findColour (parameterEditorControlId));
    g.drawRect (getLocalBounds(), 2);
}

void MidiMonitor::mouseDown (const juce::MouseEvent& e)
{
    // Rows are picked at the pitch they are drawn at; one line shows only the newest.
    const int row = getHeight() < oneLineHeight ? 0 : juce::roundToInt (e.position.y) / rowPitch;

    // A click at y 45 gives 45 / 20 = row 2. Below the tenth row nothing is picked and the earlier
    // choice stays.
    if (row >= 0 && row < numRows)
    {
        selected = getRowMessage (row);
        repaint();
    }
}

//==============================================================================
ParameterEditor::MidiMapUI::MidiMapUI (MidiParam* parameter)
    : param (parameter)
{
}

void ParameterEditor::MidiMapUI::paint (juce::Graphics& g)
{
    g.fillAll (findColour (parameterEditorDeepBackgroundId));

    // Tested after the fill, so a panel whose parameter is gone still paints an empty list.
    if (param == nullptr)
        return;

    int y = 2;

    for (const auto& mapping : param->getMappings())
    {
        g.setColour (mapping->fine.load() ? juce::Colour (parameterEditorFineColour) : juce::Colours::white);
        g.drawText (mapping->message.getDescription(), 4, y, getWidth() - 8, 20, juce::Justification::centredLeft, true);
        y += rowPitch;
    }
}

void ParameterEditor::MidiMapUI::mouseDown (const juce::MouseEvent& e)
{
    if (param == nullptr)
        return;

    // Row i is drawn from 22 * i + 2 to 22 * i + 22, so a plain division finds it: y 50 gives row
    // 2, drawn from 46.
    const int row = e.getPosition().y / rowPitch;
    const auto mappings = param->getMappings();

    if (row >= 0 && row < (int) mappings.size())
    {
        const auto& mapping = mappings[(size_t) row];
        param->updateMapping (mapping->message, ! mapping->fine.load());
        repaint();
    }
}

//==============================================================================
ParameterEditor::ParameterEditor (MidiParam* parameter)
    : param (parameter),
      mapList (parameter)
{
    rangeSlider.setSliderStyle (juce::Slider::TwoValueHorizontal);
    rangeSlider.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);

    if (param != nullptr)
    {
        const auto full = param->copyRange();
        const auto current = param->copyCurrentRange();
        rangeSlider.setRange (full.start, full.end, 0.0);
        rangeSlider.setMinValue (current.start, juce::dontSendNotification);
        rangeSlider.setMaxValue (current.end, juce::sendNotificationSync);
    }

    // Attached after the slider has its first values, so filling it does not call rangeChanged.
    rangeSlider.onValueChange = [this] { rangeChanged(); };
    addAndMakeVisible (rangeSlider);

    addAndMakeVisible (learnButton);
    addAndMakeVisible (monitor);
    addAndMakeVisible (mapList);
    learnButton.onClick = [this] { learn(); };

    setSize (420, 400);
}

ParameterEditor::~ParameterEditor() = default;

void ParameterEditor::resized()
{
    const int half = getWidth() / 2;
    rangeSlider.setBounds (10, 10, 100, 20);
    learnButton.setBounds (10, 100, 60, 20);
    // The height of 200 fits the monitor's ten rows of 20. At the initial width of 420, half is
    // 210: the monitor spans 4 to 206 and the list 210 to 412.
    monitor.setBounds (4, 120, half - 8, 200);
    mapList.setBounds (half, 120, half - 8, 200);
}

void ParameterEditor::rangeChanged()
{
    // Only the user's own drags: changes the program makes alter nothing.
    if (param == nullptr || ! isMouseButtonDown (true))
        return;

    const auto lo = juce::jlimit (0.0, 0.99, rangeSlider.valueToProportionOfLength (rangeSlider.getMinValue()));
    auto hi = juce::jlimit (0.1, 1.0, rangeSlider.valueToProportionOfLength (rangeSlider.getMaxValue()));

    // Keeps the ends apart when the thumbs meet: both at 0.5 give 0.5 and 0.51, both at the top
    // give 0.99 and 1.0. Near the bottom the limit of 0.1 on the upper end already does it.
    if (lo >= hi)
        hi = lo + 0.01;

    const auto range = param->copyRange();
    const auto low = range.convertFrom0to1 ((float) juce::jlimit (0.0, 1.0, lo));
    const auto high = range.convertFrom0to1 ((float) juce::jlimit (0.0, 1.0, hi));

    // A full range without width converts both ends to the same number; the current range is then
    // left alone.
    if (low < high)
        param->setCurrentRange (low, high);

    repaint();
}

void ParameterEditor::learn()
{
    const auto message = monitor.getSelectedMessage();
    const int status = parameterEditorStatusOf (message);

    // Only controllers and notes can be learned; with another kind of message picked the button
    // does nothing.
    if (param == nullptr || ! (MidiMapEntry::isControllerStatus (status) || MidiMapEntry::isNoteStatus (status)))
        return;

    param->addMapping (MidiMapEntry (message));
    // The list is not told of new mappings, so it has to be repainted here.
    mapList.repaint();
}
