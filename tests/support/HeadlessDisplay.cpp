#include "support/HeadlessDisplay.h"

#include <dlfcn.h>

namespace testing_support
{
namespace
{
// Xlib's types, kept opaque: the tests do not link Xlib, the framework loads it.
using XErrorHandlerFn = int (*) (void* display, void* event);
using XSetErrorHandlerFn = XErrorHandlerFn (*) (XErrorHandlerFn);

int ignoreXError (void*, void*)
{
    return 0;
}
} // namespace

void tolerateBareXServer()
{
    static const bool installed = []
    {
        void* xlib = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_GLOBAL);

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
} // namespace testing_support
