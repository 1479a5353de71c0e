/*
 * Draws a filter's magnitude curve over its live spectrum and turns mouse moves into parameter
 * changes. A timer repaints the chart while the filter is enabled, and a paint builds the curve
 * again from the parameters the filter has published, using a design object of the chart's own. A
 * press or drag writes two parameters inside a gesture. The type selector and the filter inform
 * each other through change messages, and shownType, set before either is told, keeps a pick from
 * echoing back.
 */
#include "effects/dynamics/BrickWallChart.h"

#include "effects/dynamics/AutoFilterProcessor.h"
#include "effects/dynamics/filterdesign/FilterCatalogue.h"
#include "ui/look/StyleSheet.h"
#include "ui/look/ViewPainters.h"

#include <cmath>

namespace
{
constexpr int brickWallFirstTypeIcon = 76; // the seven filter shapes, in selector order
constexpr int brickWallFadeInMs = 250;
constexpr int brickWallFadeOutMs = 1000;
constexpr int brickWallPressFadeMs = 500;
constexpr int brickWallSmallest = 20;      // below this the chart draws nothing of its own
constexpr float brickWallSmallestSpan = 1.0e-3f;

StyleSheet* brickWallStyle()
{
    return dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel());
}
} // namespace

BrickWallChart::BrickWallChart (AutoFilterProcessor* filterToShow)
    : filter (filterToShow),
      spectrumView (filterToShow->analyser)
{
    addAndMakeVisible (spectrumView);
    startTimer (timerPeriodMs);
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);

    if (auto* style = brickWallStyle())
        for (int i = 0; i < numSelectorItems; ++i)
            typeSelector.addIcon (style->getIcon (brickWallFirstTypeIcon + i));

    typeSelector.addChangeListener (this);
    addChildComponent (typeSelector);

    // With too few parameters both pointers stay null, which is why the uses below test for null
    // first.
    if (filter->getParameterCount() > AutoFilterProcessor::resIndex)
    {
        freqParam = filter->getParameterById (AutoFilterProcessor::freqIndex);
        resParam = filter->getParameterById (AutoFilterProcessor::resIndex);
    }

    setOpaque (true);
    blocksSeen = filter->getBlockCount();
    filter->addChangeListener (this);
}

BrickWallChart::~BrickWallChart()
{
    // The filter outlives the chart, so staying on its listener list would leave it calling a
    // destroyed object.
    filter->removeChangeListener (this);
    typeSelector.removeChangeListener (this);
    animator.cancelAllAnimations (false);
    stopTimer();
}

int BrickWallChart::typeForItem (int item) noexcept
{
    // The selector has no item for type 3, so items from 2 on skip it: item 1 gives type 2, item 2
    // gives type 4 and item 6 gives type 8.
    return item + 1 <= 2 ? item + 1 : item + 2;
}

int BrickWallChart::itemForType (int type) noexcept
{
    // Types 2 and 3 both land on item 1 (2 - 1 and 3 - 2). Type 9 gives 7, past the last item, and
    // type 0 gives -1, so both return -1.
    const int item = type <= 2 ? type - 1 : type - 2;
    return item >= 0 && item < numSelectorItems && type <= AutoFilterProcessor::numFilterTypes ? item : -1;
}

void BrickWallChart::showFilterTypeSelector()
{
    typeSelector.setVisible (true);
    typeSelector.toFront (false);
    selectorEnabled = true;
    shownType = filter->getFilterType();

    if (const int item = itemForType (shownType); item >= 0)
        typeSelector.setSelectedIndex (item);
}

//==============================================================================
void BrickWallChart::timerCallback()
{
    const auto blocks = filter->getBlockCount();
    // A block count that has not moved since the last tick, 50 ms ago, means that no audio is
    // running; buildResponsePath then reads the controls.
    followControls = blocks == blocksSeen;
    blocksSeen = blocks;

    if (filter->enabledParam.getPlainValue() != 0.0f)
        repaint();
}

void BrickWallChart::resized()
{
    spectrumView.setBounds (4, 4, getWidth() - 8, getHeight() - 8);
    typeSelector.setBounds (getWidth() - 42, 2, 40, 20);
}

void BrickWallChart::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == &typeSelector)
    {
        // Only a pick of another item changes the type: type 3 shows item 1
        // too, and selecting that item must not turn it into type 2.
        const int item = typeSelector.selectedIndex;

        if (item >= 0 && item < numSelectorItems && item != itemForType (filter->getFilterType()))
        {
            // Stored before the filter is told, so that its change message finds the type already
            // shown and leaves the selector alone.
            shownType = typeForItem (item);
            filter->setFilterType (shownType);
        }
    }
    else if (source == filter)
    {
        // Only a type set elsewhere moves the selector: the filter's message
        // about a pick made here may come after the next pick.
        if (const int type = filter->getFilterType(); type != shownType)
        {
            shownType = type;

            if (const int item = itemForType (type); item >= 0)
                typeSelector.setSelectedIndex (item);
        }
    }
}

//==============================================================================
void BrickWallChart::buildResponsePath()
{
    responsePath.clear();

    const auto published = filter->getPublishedDesign();

    if (viewDesign == nullptr || viewDesignKind != published.kind)
    {
        viewDesign = Dsp::Catalogue::createDesign (Dsp::Catalogue::rbjBiquad, published.kind, 1, 0);
        viewDesignKind = published.kind;
    }

    const double sampleRate = published.params[0];
    // One point for each pixel of the width less 6: a chart 100 wide gets 94 points, with x from 0
    // to 93/94.
    const int n = getWidth() >= 7 ? getWidth() - 6 : 0;

    if (viewDesign != nullptr)
    {
        viewDesign->setParams (published.params);

        if (followControls)
            filter->applyControls (*viewDesign);

        for (int i = 0; i < n; ++i)
        {
            const float x = (float) i / (float) n;
            const double f = AutoFilterProcessor::proportionToFrequency (x);
            const auto m = (float) std::abs (viewDesign->response (f / sampleRate));

            // One NaN would spoil the path's bounds and with them the scaling, so the whole curve
            // is dropped for this paint.
            if (std::isnan (m))
            {
                responsePath.clear();
                break;
            }

            if (i == 0)
                responsePath.startNewSubPath (x, m);
            else
                responsePath.lineTo (x, m);
        }
    }

    // The extent always spans x 0..1 and magnitudes 0.5..1.5 at least.
    responsePath.startNewSubPath (1.0f, 0.5f);
    responsePath.startNewSubPath (1.0f, 1.5f);

    const auto bounds = responsePath.getBounds();
    const auto area = getLocalBounds().toFloat().reduced (4.0f);
    const auto sx = area.getWidth() / juce::jmax (bounds.getWidth(), brickWallSmallestSpan);
    // Path y grows with magnitude, so getBottom is the largest one. With magnitudes from 0.5 to
    // 1.5 in an area 100 high, 1.5 moves to 0 and lands on the top edge, while 0.5 moves to -1
    // and, times -100, lands 100 below it.
    const auto sy = area.getHeight() / juce::jmax (bounds.getHeight(), brickWallSmallestSpan);

    // Larger magnitudes upwards.
    pathTransform = juce::AffineTransform::translation (-bounds.getX(), -bounds.getBottom())
                        .scaled (sx, -sy)
                        .translated (area.getX(), area.getY());
    responsePath.applyTransform (pathTransform);
}

void BrickWallChart::paint (juce::Graphics& g)
{
    if (getWidth() < brickWallSmallest || getHeight() < brickWallSmallest)
        return;

    buildResponsePath();
    shiftColors();
    drawFittedPath (g, *this, responsePath, lightedPanel);

    const float x = freqParam != nullptr ? AutoFilterProcessor::frequencyToProportion (freqParam->getPlainValue()) : 0.0f;
    const float y = resParam != nullptr ? resParam->getValue() : 0.0f;
    drawControlPoint (g, *this, x, y);
    drawEdgeShade (g, *this);
}

//==============================================================================
void BrickWallChart::mouseEnter (const juce::MouseEvent& e)
{
    ColorShiftingComponent::mouseEnter (e);
    typeSelector.toFront (false);

    if (! typeSelector.isVisible() || typeSelector.getAlpha() < 1.0f)
    {
        typeSelector.setAlpha (0.0f);
        typeSelector.setVisible (true);
    }

    animator.fadeIn (&typeSelector, brickWallFadeInMs);
}

void BrickWallChart::mouseExit (const juce::MouseEvent& e)
{
    ColorShiftingComponent::mouseExit (e);

    // Moving onto the selector, a child, also leaves the chart itself; passing true counts
    // children, so the selector does not fade under the mouse.
    if (isMouseOver (true))
        return;

    if (typeSelector.isVisible())
        animator.fadeOut (&typeSelector, brickWallFadeOutMs);
}

void BrickWallChart::setFromMouse (juce::Point<int> position)
{
    const float w = (float) juce::jmax (1, getWidth());
    const float h = (float) juce::jmax (1, getHeight());

    // Across, the same mel map as the curve, so the handle sits on its corner.
    if (freqParam != nullptr)
        freqParam->setPlainValue (AutoFilterProcessor::proportionToFrequency ((float) position.x / w));

    // Screen y grows downwards, hence the 1 minus: in a chart 200 high, y 50 gives 0.75. Dragging
    // past an edge holds at 0 or 1.
    if (resParam != nullptr)
        resParam->setNormalisedValue (1.0f - juce::jlimit (0.0f, 1.0f, (float) position.y / h), true, 0.0);

    repaint();
}

void BrickWallChart::mouseDown (const juce::MouseEvent& e)
{
    // Both gestures open before the first value is written and stay open through the drag, until
    // mouseUp or focusLost closes them.
    for (auto* p : { freqParam, resParam })
        if (p != nullptr)
            p->beginGesture();

    setFromMouse (e.getPosition());

    if (selectorEnabled)
        animator.fadeOut (&typeSelector, brickWallPressFadeMs);
}

void BrickWallChart::mouseDrag (const juce::MouseEvent& e)
{
    setFromMouse (e.getPosition());
}

void BrickWallChart::mouseUp (const juce::MouseEvent&)
{
    if (selectorEnabled)
        animator.fadeIn (&typeSelector, brickWallPressFadeMs);

    for (auto* p : { freqParam, resParam })
        if (p != nullptr)
            p->endGesture();
}

void BrickWallChart::focusLost (FocusChangeType)
{
    for (auto* p : { freqParam, resParam })
        if (p != nullptr)
            p->endGesture();
}
