// Whether the display can give an OpenGL context a native one. The framework's
// render thread crashes on an X server without GLX, so the editor asks first,
// on its own connection, with the libraries loaded at run time.
#include "ui/editor/AP_Editor.h"

#if JUCE_LINUX || JUCE_BSD
 #include <dlfcn.h>
#endif

namespace
{
#if JUCE_LINUX || JUCE_BSD
bool apEditorDisplayProbeGlx()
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
    bool offered = false;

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
            if (auto* display = openDisplay (nullptr))
            {
                int errorBase = 0, eventBase = 0;

                if (queryExtension (display, &errorBase, &eventBase) != 0)
                {
                    // The framework's default pixel format: 8 bits a component, 16-bit depth.
                    const int attributes[] = { glxRenderType, glxRgbaBit, glxDoubleBuffer, 1,
                                               glxRedSize, 8, glxGreenSize, 8, glxBlueSize, 8, glxAlphaSize, 8,
                                               glxDepthSize, 16, glxStencilSize, 0, none };
                    int count = 0;

                    if (auto** configs = chooseConfig (display, defaultScreen (display), attributes, &count))
                    {
                        offered = count > 0;
                        xFree (configs);
                    }
                }

                closeDisplay (display);
            }
        }
    }

    // libGL stays loaded: the framework links it anyway, and unloading a driver is unsafe.
    if (x11 != nullptr)
        dlclose (x11);

    return offered;
}
#endif
} // namespace

bool AP_Editor::displayOffersOpenGL()
{
   #if JUCE_LINUX || JUCE_BSD
    static const bool offered = apEditorDisplayProbeGlx();
    return offered;
   #else
    return true;
   #endif
}
