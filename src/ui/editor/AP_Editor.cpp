/*
 * Scales a processor's header and view to the window, keeps that window within its display, picks
 * OpenGL or software drawing, and carries colours and width over to the next editor. The
 * constructor restores settings first for a root processor, then sets the desktop scale, then
 * derives limits and size from the layout. Afterwards size flows both ways: resized() fits the
 * layout to the frame's width, and childBoundsChanged() refits the frame when the layout changes
 * its own size. A timer polls for what is known only later, such as the renderer's name, which the
 * OpenGL thread hands over under a lock.
 */
#include "ui/editor/AP_Editor.h"

#include "core/DisplayMessage.h"
#include "core/InternalPlugin.h"
#include "plugin/MySharedData.h"
#include "ui/look/StyleSheet.h"

namespace
{
const juce::Identifier apEditorSeedKey ("UISeedColor"), apEditorContrastKey ("contrast"),
    apEditorSatKey ("sat"), apEditorUseGLKey ("useGL");

// A window taller than the tallest display takes this share of its height.
constexpr float apEditorScreenShare = 0.95f;

StyleSheet* apEditorStyleSheet()
{
    return dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel());
}
} // namespace

void AP_Editor::CustomOpenGlRenderer::newOpenGLContextCreated()
{
    // Works because the new context is current here. A null answer becomes "unknown", which
    // isSoftwareRenderer() does not match, so such a context is kept.
    const auto* name = juce::gl::glGetString (juce::gl::GL_RENDERER);
    const juce::ScopedLock sl (nameLock);
    rendererName = name != nullptr ? juce::String ((const char*) name) : juce::String ("unknown");
}

juce::String AP_Editor::CustomOpenGlRenderer::getRendererName() const
{
    const juce::ScopedLock sl (nameLock);
    return rendererName;
}

bool AP_Editor::isSoftwareRenderer (const juce::String& glRenderer)
{
    for (const auto* software : { "llvmpipe", "softpipe", "swrast", "software rasterizer" })
        if (glRenderer.containsIgnoreCase (software))
            return true;

    return false;
}

void AP_Editor::CustomOpenGlRenderer::renderOpenGL()
{
    if (juce::OpenGLContext::getCurrentContext() == nullptr)
        return;

    // Colour, depth and stencil together.
    juce::OpenGLHelpers::clear (juce::Colour (0xff000000));
}

AP_Editor::AP_Editor (juce::Component* view, juce::AudioPluginInstance* processorToShow)
    : juce::AudioProcessorEditor (processorToShow),
      layout (view, processorToShow),
      sharedData (MySharedData::getInstance())
{
    processor = dynamic_cast<InternalPlugin*> (processorToShow);

    addAndMakeVisible (layout);
    // Must precede attaching, which restoreSettings() below may do: the context takes its renderer
    // only while detached.
    openGLContext.setRenderer (&renderer);

    if (processor != nullptr && processor->isRoot)
    {
        restoreSettings();

        addChildComponent (openGLToggle);
        openGLToggle.setButtonText ("openGL");
        openGLToggle.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff006400));
        openGLToggle.setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xff008000));
        openGLToggle.setColour (StyleSheet::controlColorId, juce::Colour (0xff008000));
        openGLToggle.setClickingTogglesState (true);
        openGLToggle.setToggleState (isOpenGLAttached(), juce::dontSendNotification);
        openGLToggle.onClick = [this] { setOpenGL (openGLToggle.getToggleState()); };
    }

    // Comes before the displays are measured below: user areas are reported divided by the global
    // scale, the same units setSize() uses.
    applyGlobalScale();

    const auto w = layout.getWidth();
    const auto h = layout.getHeight();
    screenFit.setSizeLimits (2 * w / 3, 2 * h / 3, 2 * w, 2 * h);
    setConstrainer (&screenFit);
    setResizable (true, true);
    getConstrainer()->setFixedAspectRatio (juce::jmax (0.0, h > 0 ? (double) w / (double) h : 0.0));

    const int storedWidth = processor != nullptr ? sharedData->getWindowSize (processor->getName()).getWidth() : 0;

    if (storedWidth < 1)
    {
        if (w > 0 && h > 0)
            setSize (w, h);
        else
            setSize (100, 100);
    }
    else
    {
        const float aspect = (float) w / (float) h;
        // Only the width comes from the store; the height follows the layout's present shape. A
        // stored 1200 with a 900 by 600 layout gives 800.
        setSize (storedWidth, (int) ((float) storedWidth / aspect));

        int tallest = 0;

        for (const auto& display : juce::Desktop::getInstance().getDisplays().displays)
            tallest = juce::jmax (tallest, display.userArea.getHeight());

        // Keeps the aspect: with a tallest area of 1000 and an aspect of 1.5, a height of 1200
        // becomes 950 and the width about 1425.
        if (tallest > 0 && getHeight() > tallest)
            setSize ((int) (aspect * apEditorScreenShare * (float) tallest), (int) ((float) tallest * apEditorScreenShare));
    }

    registerMouseListeners (*this);
    startTimer (timerPeriodMs);
}

// The order matters: no tick may run during teardown, saveSettings() must still see the native
// context to record it, and the context must be detached while renderer exists, since renderer,
// declared after openGLContext, is destroyed before it.
AP_Editor::~AP_Editor()
{
    stopTimer();
    saveSettings();
    openGLContext.detach();
    removeMouseListener (this);
}

// Measures from the editor's top-left corner to the end of the usable area: with the area ending
// at 1920, a border of 8 and the editor at 100, the width is 1812. An editor beyond an edge yields
// an empty rectangle, and checkBounds() then leaves the bounds alone.
juce::Rectangle<int> AP_Editor::ScreenFitConstrainer::roomOnDisplay() const
{
    auto* top = editor.getTopLevelComponent();
    auto* peer = top != nullptr ? top->getPeer() : nullptr;

    if (peer == nullptr)
        return {};

    auto window = top->getScreenBounds();

    if (const auto frame = peer->getFrameSizeIfPresent())
        frame->addTo (window);

    const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (window);

    if (display == nullptr)
        return {};

    // What the window keeps right of and below the editor (its border, its frame).
    const auto shown = editor.getScreenBounds();
    const int right = juce::jmax (0, window.getRight() - shown.getRight());
    const int below = juce::jmax (0, window.getBottom() - shown.getBottom());

    return { 0, 0, display->userArea.getRight() - right - shown.getX(), display->userArea.getBottom() - below - shown.getY() };
}

void AP_Editor::ScreenFitConstrainer::checkBounds (juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previousBounds,
                                                   const juce::Rectangle<int>& limits, bool isStretchingTop,
                                                   bool isStretchingLeft, bool isStretchingBottom, bool isStretchingRight)
{
    juce::ComponentBoundsConstrainer::checkBounds (bounds, previousBounds, limits, isStretchingTop, isStretchingLeft,
                                                   isStretchingBottom, isStretchingRight);

    // Only a growing drag is held back: a window already too large may still shrink.
    const auto room = roomOnDisplay();

    if (room.isEmpty() || (bounds.getWidth() <= room.getWidth() && bounds.getHeight() <= room.getHeight())
        || (bounds.getWidth() <= previousBounds.getWidth() && bounds.getHeight() <= previousBounds.getHeight()))
        return;

    // Room of 1200 by 900 for a wanted 1500 by 1000 gives factors 0.8 and 0.9; the smaller serves
    // both sides, which keeps the aspect, and the result is 1200 by 800.
    const double scale = juce::jmin ((double) room.getWidth() / (double) bounds.getWidth(),
                                     (double) room.getHeight() / (double) bounds.getHeight());
    // The earlier width is a floor even where it exceeds the room, so a window already too wide
    // does not jump smaller while it is pulled larger.
    const int width = juce::jmax (juce::jmin (previousBounds.getWidth(), bounds.getWidth()), getMinimumWidth(),
                                  (int) (bounds.getWidth() * scale));
    const int height = juce::jmax (juce::jmin (previousBounds.getHeight(), bounds.getHeight()), getMinimumHeight(),
                                   (int) (bounds.getHeight() * scale));

    // The edges that are not dragged stay where they were.
    bounds.setSize (width, height);

    if (isStretchingLeft)
        bounds.setX (previousBounds.getRight() - width);

    if (isStretchingTop)
        bounds.setY (previousBounds.getBottom() - height);
}

// Starts at 1280, so the result never exceeds 1, and an empty list gives 1. Widths of 1920 and
// 1024 give 1024 / 1280 = 0.8.
float AP_Editor::globalScaleFor (const juce::Array<int>& userAreaWidths)
{
    int m = referenceWidth;

    for (auto width : userAreaWidths)
        if (width > 0 && width < m)
            m = width;

    return (float) m / (float) referenceWidth;
}

void AP_Editor::applyGlobalScale()
{
    auto& desktop = juce::Desktop::getInstance();
    const auto current = desktop.getGlobalScaleFactor();

    // The framework reports user areas divided by the scale already set: measure
    // without it, or the next editor would undo this one's scale.
    juce::Array<int> widths;

    // At a scale of 0.8 a 1024 pixel display is reported as 1280; times 0.8 it is 1024 again, so
    // repeated calls settle on the same scale.
    for (const auto& display : desktop.getDisplays().displays)
        if (display.userArea.getWidth() > 0 && display.userArea.getHeight() > 0)
            widths.add (juce::roundToInt ((float) display.userArea.getWidth() * current));

    const auto scale = globalScaleFor (widths);

    if (! juce::approximatelyEqual (scale, current))
        desktop.setGlobalScaleFactor (scale);
}

// The true asks for events from nested children too, so clicks inside the view reach mouseDown()
// and mouseUp().
void AP_Editor::registerMouseListeners (juce::Component& c)
{
    c.removeMouseListener (this);
    c.addMouseListener (this, true);
}

void AP_Editor::restoreSettings()
{
    auto tree = sharedData->getProductUserTree();

    if (! tree.isValid())
        return;

    auto& lookAndFeel = juce::LookAndFeel::getDefaultLookAndFeel();
    const auto currentSeed = lookAndFeel.findColour (StyleSheet::seedColorId).toString();
    const auto seedText = tree.getProperty (apEditorSeedKey, currentSeed).toString();
    const auto contrast = (float) (double) tree.getProperty (apEditorContrastKey, 0.0);
    const auto sat = (float) (double) tree.getProperty (apEditorSatKey, 0.0);
    // Read for the record only: a stored false does not keep software rendering,
    // since every editor writes it, plug-in windows included, which never draw
    // through OpenGL.
    juce::ignoreUnused ((bool) tree.getProperty (apEditorUseGLKey, true));

    if (seedText.isNotEmpty())
    {
        if (auto* sheet = apEditorStyleSheet())
        {
            sheet->setSeedColor (juce::Colour ((juce::uint32) seedText.getHexValue64()), sat, contrast);
            sheet->applyColorsToJuceIds();
        }
    }

    attachOpenGL (false);

    if (auto* top = getTopLevelComponent())
        top->sendLookAndFeelChange();
}

void AP_Editor::saveSettings()
{
    if (processor != nullptr)
        sharedData->saveWindowSize (processor->getName(), getBounds());

    auto tree = sharedData->getProductUserTree();

    if (! tree.isValid())
        return;

    auto& lookAndFeel = juce::LookAndFeel::getDefaultLookAndFeel();
    // Widening the unsigned ARGB value to 64 bits keeps it positive, so the text is the plain hex
    // that restoreSettings() parses.
    tree.setProperty (apEditorSeedKey, juce::String::toHexString ((juce::int64) lookAndFeel.findColour (StyleSheet::seedColorId).getARGB()), nullptr);

    if (auto* sheet = apEditorStyleSheet())
    {
        tree.setProperty (apEditorContrastKey, sheet->contrast, nullptr);
        tree.setProperty (apEditorSatKey, sheet->saturation, nullptr);
    }

    tree.setProperty (apEditorUseGLKey, hasNativeOpenGLContext(), nullptr);
}

void AP_Editor::setOpenGL (bool on)
{
    if (on)
        attachOpenGL (true);
    else
        openGLContext.detach();
}

void AP_Editor::attachOpenGL (bool chosen)
{
    // Noted before the early return, so that choosing OpenGL while a context is already attached
    // also protects it from leaveSoftwareOpenGL().
    openGLChosen = chosen;

    if (isOpenGLAttached() || ! displayOffersOpenGL())
        return;

    // An empty name, as from a failed probe, does not count as software: the context is attached
    // and leaveSoftwareOpenGL() judges it by its real name.
    if (! chosen && isSoftwareRenderer (displayRendererName()))
    {
        openGLToggle.setToggleState (false, juce::dontSendNotification);
        return;
    }

    openGLContext.attachTo (*this);
}

// Called on each tick, because the native context and its name appear some time after attachTo().
// Until then it returns early, and once detached it has nothing left to do.
void AP_Editor::leaveSoftwareOpenGL()
{
    if (openGLChosen || ! isOpenGLAttached() || ! hasNativeOpenGLContext())
        return;

    if (! isSoftwareRenderer (renderer.getRendererName()))
        return;

    openGLContext.detach();
    openGLToggle.setToggleState (false, juce::dontSendNotification);
}

void AP_Editor::resized()
{
    if (layout.getWidth() <= 0 || layout.getHeight() <= 0)
        return;

    // The layout keeps its own size and is only shown scaled: 900 by 600 in a frame 1350 wide
    // gives s = 1.5 and a frame height of 900.
    const float s = (float) getWidth() / (float) layout.getWidth();
    layout.setTransform (juce::AffineTransform::scale (s));
    layout.setBounds (0, 0, layout.getWidth(), layout.getHeight());

    // Re-enters resized() when the height really changes. It ends even if the product has a
    // fraction, as setting the same truncated size again sends no callback.
    if ((float) getHeight() != (float) layout.getHeight() * s)
        setSize (getWidth(), (int) ((float) layout.getHeight() * s));

    if (sharedData->debugMode)
    {
        // Only a root editor has the toggle among its children.
        openGLToggle.setBounds (getWidth() / 2 - 50, 30, 60, 20);
        openGLToggle.setVisible (true);
        layout.resized();
    }
}

void AP_Editor::childBoundsChanged (juce::Component* child)
{
    if (child != &layout || layout.getHeight() <= 0)
        return;

    // Renewed first, so later drags keep the new shape. A layout growing from 900 by 600 to 900 by
    // 660 takes a frame 1350 wide from 900 to 990 high.
    getConstrainer()->setFixedAspectRatio (juce::jmax (0.0, (double) layout.getWidth() / (double) layout.getHeight()));
    resized();
}

void AP_Editor::parentHierarchyChanged()
{
    noticeLook.applyBeside (*this);
}

void AP_Editor::timerCallback()
{
    leaveSoftwareOpenGL();
    noticeLook.applyBeside (*this); // once the standalone's window holds the bar

    // What came up before any editor was on screen (a dropped pack that failed).
    if (sharedData != nullptr && isShowing())
        for (const auto& notice : sharedData->takeEditorNotices())
            showDisplayMessage (notice);

    auto* top = getTopLevelComponent();
    const auto position = top->getScreenPosition();

    if (position.x != lastScreenX || position.y != lastScreenY)
    {
        lastScreenX = position.x;
        lastScreenY = position.y;
        repaint();
    }
}

// With liveParam on, enabledParam is 1 for as long as the mouse is held; mouseUp() sets it back to
// 0.
void AP_Editor::mouseDown (const juce::MouseEvent&)
{
    if (processor != nullptr && processor->liveParam.getPlainValue() != 0.0f)
        processor->enabledParam.setValueNotifyingHost (1.0f);
}

void AP_Editor::mouseUp (const juce::MouseEvent&)
{
    if (processor != nullptr && processor->liveParam.getPlainValue() != 0.0f)
        processor->enabledParam.setValueNotifyingHost (0.0f);
}
