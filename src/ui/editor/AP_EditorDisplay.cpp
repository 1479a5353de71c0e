// Whether the display can give an OpenGL context a native one, and the name of
// the renderer it would get. The framework's render thread crashes on an X
// server without GLX, so the editor asks first, on its own connection, with
// the libraries loaded at run time.
#include "ui/editor/AP_Editor.h"

#if JUCE_LINUX || JUCE_BSD
 #include <dlfcn.h>
#endif

namespace
{
#if JUCE_LINUX || JUCE_BSD
// GL_RENDERER of a small off-screen context on display; empty when one cannot be made.
juce::String apEditorProbeRenderer (void* display, int screen, void* gl, int (*xFree) (void*),
                                    void** (*chooseConfig) (void*, int, const int*, int*))
{
    // No GLX header is included here, so its constants stand as literals, and X handles pass as
    // void* or unsigned long.
    constexpr int glxRenderType = 0x8011, glxRgbaBit = 0x00000001, glxRgbaType = 0x8014,
                  glxDrawableType = 0x8010, glxPbufferBit = 0x4, glxPbufferWidth = 0x8041,
                  glxPbufferHeight = 0x8040, none = 0;
    constexpr unsigned int glRenderer = 0x1F01;

    using CreateNewContext = void* (*) (void*, void*, int, void*, int);
    using DestroyContext = void (*) (void*, void*);
    using CreatePbuffer = unsigned long (*) (void*, void*, const int*);
    using DestroyPbuffer = void (*) (void*, unsigned long);
    using MakeContextCurrent = int (*) (void*, unsigned long, unsigned long, void*);
    using GetString = const unsigned char* (*) (unsigned int);

    auto createContext = (CreateNewContext) dlsym (gl, "glXCreateNewContext");
    auto destroyContext = (DestroyContext) dlsym (gl, "glXDestroyContext");
    auto createPbuffer = (CreatePbuffer) dlsym (gl, "glXCreatePbuffer");
    auto destroyPbuffer = (DestroyPbuffer) dlsym (gl, "glXDestroyPbuffer");
    auto makeCurrent = (MakeContextCurrent) dlsym (gl, "glXMakeContextCurrent");
    auto getString = (GetString) dlsym (gl, "glGetString");

    // Checked before anything is created, so this return leaves nothing to release.
    if (createContext == nullptr || destroyContext == nullptr || createPbuffer == nullptr
        || destroyPbuffer == nullptr || makeCurrent == nullptr || getString == nullptr)
        return {};

    // Asks only for RGBA and off-screen drawing, since all that is wanted is the renderer's name.
    // The list is name and value pairs ended by 0.
    const int attributes[] = { glxRenderType, glxRgbaBit, glxDrawableType, glxPbufferBit, none };
    int count = 0;
    auto** configs = chooseConfig (display, screen, attributes, &count);

    if (configs == nullptr)
        return {};

    juce::String name;

    if (count > 0)
    {
        // The last argument asks for direct rendering; the null before it means there is no
        // context to share with.
        if (auto* context = createContext (display, configs[0], glxRgbaType, nullptr, 1))
        {
            // A context needs a drawable to be made current; one pixel off screen is enough, and
            // no window appears.
            const int size[] = { glxPbufferWidth, 1, glxPbufferHeight, 1, none };

            if (const auto pbuffer = createPbuffer (display, configs[0], size))
            {
                if (makeCurrent (display, pbuffer, pbuffer, context) != 0)
                {
                    // GL answers only while a context is current on this thread, and the text
                    // belongs to GL, so it is copied before the context goes.
                    if (const auto* text = getString (glRenderer))
                        name = juce::String ((const char*) text);

                    // Released first: a context still current would not really be destroyed until
                    // it stopped being so, and this thread would be left with it.
                    makeCurrent (display, 0, 0, nullptr);
                }

                destroyPbuffer (display, pbuffer);
            }

            destroyContext (display, context);
        }
    }

    // Frees the array of configurations; also reached with a count of 0, where a non-null array
    // still has to go.
    xFree (configs);
    return name;
}

// offered can be true with an empty renderer: the configuration exists but the small context
// failed. The editor then attaches and checks the name afterwards.
struct ApEditorGlxProbe
{
    bool offered = false;
    juce::String renderer; // GL_RENDERER of a context made for the probe; empty when none could be
};

// A failure at any step before a configuration is found leaves offered false, which keeps the
// editor from attaching.
ApEditorGlxProbe apEditorDisplayProbeGlx()
{
    // The GLX constants the check needs, as the GLX headers define them.
    constexpr int glxRenderType = 0x8011, glxRgbaBit = 0x00000001, glxDoubleBuffer = 5,
                  glxRedSize = 8, glxGreenSize = 9, glxBlueSize = 10, glxAlphaSize = 11,
                  glxDepthSize = 12, glxStencilSize = 13, none = 0;

    using OpenDisplay = void* (*) (const char*);
    using CloseDisplay = int (*) (void*);
    using DefaultScreen = int (*) (void*);
    using Free = int (*) (void*);
    using QueryExtension = int (*) (void*, int*, int*);
    using ChooseFBConfig = void** (*) (void*, int, const int*, int*);

    auto* x11 = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
    auto* gl = dlopen ("libGL.so.1", RTLD_LAZY | RTLD_LOCAL);
    ApEditorGlxProbe probe;

    if (x11 != nullptr && gl != nullptr)
    {
        auto openDisplay = (OpenDisplay) dlsym (x11, "XOpenDisplay");
        auto closeDisplay = (CloseDisplay) dlsym (x11, "XCloseDisplay");
        auto defaultScreen = (DefaultScreen) dlsym (x11, "XDefaultScreen");
        auto xFree = (Free) dlsym (x11, "XFree");
        auto queryExtension = (QueryExtension) dlsym (gl, "glXQueryExtension");
        auto chooseConfig = (ChooseFBConfig) dlsym (gl, "glXChooseFBConfig");

        if (openDisplay != nullptr && closeDisplay != nullptr && defaultScreen != nullptr && xFree != nullptr
            && queryExtension != nullptr && chooseConfig != nullptr)
        {
            // Null means the display named by the DISPLAY variable; the result is null where no
            // server answers.
            if (auto* display = openDisplay (nullptr))
            {
                int errorBase = 0, eventBase = 0;

                // Without GLX on the server no further GLX call may follow. The two numbers filled
                // in are not used.
                if (queryExtension (display, &errorBase, &eventBase) != 0)
                {
                    // The framework's default pixel format: 8 bits a component, 16-bit depth.
                    const int attributes[] = { glxRenderType, glxRgbaBit, glxDoubleBuffer, 1,
                                               glxRedSize, 8, glxGreenSize, 8, glxBlueSize, 8, glxAlphaSize, 8,
                                               glxDepthSize, 16, glxStencilSize, 0, none };
                    int count = 0;

                    if (auto** configs = chooseConfig (display, defaultScreen (display), attributes, &count))
                    {
                        probe.offered = count > 0;
                        xFree (configs);
                    }

                    // Needs the connection still open, and runs only where the editor's own pixel
                    // format is offered.
                    if (probe.offered)
                        probe.renderer = apEditorProbeRenderer (display, defaultScreen (display), gl, xFree, chooseConfig);
                }

                closeDisplay (display);
            }
        }
    }

    // libGL stays loaded: the framework links it anyway, and unloading a driver is unsafe.
    if (x11 != nullptr)
        dlclose (x11);

    return probe;
}
#endif
} // namespace

#if JUCE_LINUX || JUCE_BSD
static const ApEditorGlxProbe& apEditorGlxProbe()
{
    // Initialised once, even with several threads calling at the same time; later calls reuse the
    // answer, though the display may have changed since.
    static const ApEditorGlxProbe probe = apEditorDisplayProbeGlx();
    return probe;
}
#endif

bool AP_Editor::displayOffersOpenGL()
{
   #if JUCE_LINUX || JUCE_BSD
    return apEditorGlxProbe().offered;
   #else
    return true;
   #endif
}

juce::String AP_Editor::displayRendererName()
{
   #if JUCE_LINUX || JUCE_BSD
    return apEditorGlxProbe().renderer;
   #else
    // Counts as not software, so the editor attaches and leaveSoftwareOpenGL() decides from the
    // real context.
    return {};
   #endif
}
