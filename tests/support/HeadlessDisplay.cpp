/*
 * Looks up two Xlib functions at run time and calls each at most once per process, from a static
 * local's initialiser, so a failed lookup is not retried.
 */
#include "support/HeadlessDisplay.h"

#include <dlfcn.h>

namespace testing_support
{
namespace
{
// Xlib's types, kept opaque: the tests do not link Xlib, the framework loads it.
using XErrorHandlerFn = int (*) (void* display, void* event);
using XSetErrorHandlerFn = XErrorHandlerFn (*) (XErrorHandlerFn);
using XInitThreadsFn = int (*)();

void* openXlib()
{
    // Never closed, so Xlib stays loaded and keeps the state set through it.
    return dlopen ("libX11.so.6", RTLD_LAZY | RTLD_GLOBAL);
}

int ignoreXError (void*, void*)
{
    // Xlib disregards this value; returning at all is what lets the process go on.
    return 0;
}
} // namespace

void tolerateBareXServer()
{
    static const bool installed = []
    {
        void* xlib = openXlib();

        if (xlib == nullptr)
            return false;

        auto setHandler = reinterpret_cast<XSetErrorHandlerFn> (dlsym (xlib, "XSetErrorHandler"));

        if (setHandler == nullptr)
            return false;

        setHandler (ignoreXError);
        return true;
    }();

    (void) installed;
}

bool initialiseXlibThreads()
{
    static const bool initialised = []
    {
        void* xlib = openXlib();

        if (xlib == nullptr)
            return false;

        auto initThreads = reinterpret_cast<XInitThreadsFn> (dlsym (xlib, "XInitThreads"));
        // XInitThreads returns zero on failure, so a missing symbol and a refusal both give false.
        return initThreads != nullptr && initThreads() != 0;
    }();

    return initialised;
}
} // namespace testing_support
