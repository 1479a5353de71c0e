// The window of every processor: the framework's editor holding the header bar,
// which holds the processor's own view. The frame scales header and view
// together with the window width (keeping the header's aspect), restores and
// saves the colour scheme and the window width, draws through OpenGL where the
// display offers a hardware renderer, and turns "Live" clicks into "Enabled"
// presses.
// Message thread only, except the renderer's frame callback.
#pragma once

#include "ui/editor/AP_Layout.h"
#include "ui/editor/QueuedWindowEvents.h"
#include "ui/editor/StandaloneNoticeLook.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_opengl/juce_opengl.h>

#include <memory>

class InternalPlugin;
class MySharedData;

class AP_Editor : public juce::AudioProcessorEditor,
                  public juce::Timer
{
public:
    // Clears each frame to black; the components are drawn over it. Notes the
    // context's renderer name when the context is made.
    class CustomOpenGlRenderer : public juce::OpenGLRenderer
    {
    public:
        // The framework's OpenGL thread.
        void newOpenGLContextCreated() override;
        void renderOpenGL() override;
        void openGLContextClosing() override {}

        // GL_RENDERER of the last context made; empty before. Any thread.
        juce::String getRendererName() const;

    private:
        juce::CriticalSection nameLock;
        juce::String rendererName;
    };

    // Takes ownership of view, which may be null. processor must be an InternalPlugin.
    AP_Editor (juce::Component* view, juce::AudioPluginInstance* processor);
    ~AP_Editor() override;

    void resized() override;
    void childBoundsChanged (juce::Component* child) override;
    void parentHierarchyChanged() override;
    void timerCallback() override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;

    // Attaches the OpenGL context, or detaches it, as the user chose it: a
    // context attached so stays even on a software renderer. Attaching does
    // nothing where the display cannot give the context a native one.
    void setOpenGL (bool on);
    // Attached to this editor, whether or not the native context exists yet.
    bool isOpenGLAttached() const noexcept { return openGLContext.getTargetComponent() != nullptr; }
    bool hasNativeOpenGLContext() const noexcept { return openGLContext.getRawContext() != nullptr; }

    // The global scale for displays whose user areas are these widths, measured
    // at scale 1: the narrowest below 1280 sets it.
    static float globalScaleFor (const juce::Array<int>& userAreaWidths);

    // True when the display answers GLX and offers a frame-buffer configuration
    // for the pixel format the context asks for. Checked once per process.
    static bool displayOffersOpenGL();
    // GL_RENDERER of a context made on the display for the same check; empty
    // where none could be made.
    static juce::String displayRendererName();

    // Whether a GL_RENDERER names a software rasteriser, which draws the
    // editor with far more processor time than the software renderer does.
    static bool isSoftwareRenderer (const juce::String& glRenderer);

    // The size limits and aspect of the frame, and a size that leaves the
    // window's bottom-right corner on the display it is on, where the user can
    // still reach it.
    class ScreenFitConstrainer : public juce::ComponentBoundsConstrainer
    {
    public:
        explicit ScreenFitConstrainer (juce::Component& editorToFit) : editor (editorToFit) {}

        void checkBounds (juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previousBounds,
                          const juce::Rectangle<int>& limits, bool isStretchingTop, bool isStretchingLeft,
                          bool isStretchingBottom, bool isStretchingRight) override;

        // The largest size the editor may take where its window is now; empty
        // while it is not on the desktop.
        juce::Rectangle<int> roomOnDisplay() const;

    private:
        juce::Component& editor;
    };

    static constexpr int timerPeriodMs = 100;
    static constexpr int referenceWidth = 1280;

    AP_Layout layout;
    juce::OpenGLContext openGLContext;
    CustomOpenGlRenderer renderer;

private:
    void applyGlobalScale();
    void attachOpenGL (bool chosen);
    // Leaves an OpenGL context nobody chose for software drawing once its
    // renderer turns out to be a software one (where the display check could
    // not tell beforehand).
    void leaveSoftwareOpenGL();
    void registerMouseListeners (juce::Component& c);
    void restoreSettings();
    void saveSettings();

    InternalPlugin* processor = nullptr;
    std::shared_ptr<MySharedData> sharedData;

public:
    juce::TextButton openGLToggle;

private:
    int lastScreenX = 0, lastScreenY = 0;
    bool openGLChosen = false;
    // Key and button releases reach the views even when Xlib read them early.
    juce::SharedResourcePointer<QueuedWindowEvents> queuedWindowEvents;
    ScreenFitConstrainer screenFit { *this };

public:
    StandaloneNoticeLook noticeLook;

private:

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AP_Editor)
};
