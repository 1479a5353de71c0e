/*
 * Opens its own connection to the X server through libraries loaded at run time and sends
 * synthetic key and pointer events over it. The display pointer is the one sign of success: the
 * constructor leaves it set only when the libraries, the server and the XTest extension all
 * answered, and the sending methods do nothing while it is null. Functions are looked up by name
 * at each use. Every action ends in XSync, so the server has processed its requests before the
 * call returns.
 */
#include "support/XTestKeys.h"

#include <dlfcn.h>

namespace testing_support
{
namespace
{
// Xlib's types, kept opaque: the tests do not link Xlib.
using XOpenDisplayFn = void* (*) (const char*);
using XCloseDisplayFn = int (*) (void*);
using XStringToKeysymFn = unsigned long (*) (const char*);
using XKeysymToKeycodeFn = unsigned char (*) (void*, unsigned long);
using XSyncFn = int (*) (void*, int);
using XTestQueryExtensionFn = int (*) (void*, int*, int*, int*, int*);
using XTestFakeKeyEventFn = int (*) (void*, unsigned int, int, unsigned long);
using XAutoRepeatFn = int (*) (void*);
using XTestFakeMotionEventFn = int (*) (void*, int, int, int, unsigned long);
using XTestFakeButtonEventFn = int (*) (void*, unsigned int, int, unsigned long);
using XSetInputFocusFn = int (*) (void*, unsigned long, int, unsigned long);

constexpr unsigned long pointerRoot = 1;      // Xlib's PointerRoot
constexpr int revertToPointerRoot = 1;        // and RevertToPointerRoot
constexpr int currentScreen = -1;
constexpr unsigned int firstButton = 1;

// Xlib's XKeyboardState, for its global_auto_repeat.
struct KeyboardState
{
    // XGetKeyboardControl writes through a pointer to this struct, so the order and types of the
    // fields must match Xlib's own. A missing field would let it write past the end.
    int keyClickPercent, bellPercent;
    unsigned int bellPitch, bellDuration;
    unsigned long ledMask;
    int globalAutoRepeat;
    char autoRepeats[32];
};

using XGetKeyboardControlFn = int (*) (void*, KeyboardState*);

// Null when the library did not load or lacks the symbol, so the constructor can test for either
// with one comparison. The cast checks nothing: Fn must match the real signature.
template <typename Fn>
Fn xTestKeysSymbol (void* library, const char* name)
{
    return library != nullptr ? reinterpret_cast<Fn> (dlsym (library, name)) : nullptr;
}
} // namespace

XTestKeys::XTestKeys()
{
    // When Xlib is already loaded, dlopen gives the same copy and counts one more use, so the
    // destructor's dlclose does not unload it from under the framework.
    xlib = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
    xtest = dlopen ("libXtst.so.6", RTLD_LAZY | RTLD_LOCAL);

    auto open = xTestKeysSymbol<XOpenDisplayFn> (xlib, "XOpenDisplay");
    auto query = xTestKeysSymbol<XTestQueryExtensionFn> (xtest, "XTestQueryExtension");

    if (open == nullptr || query == nullptr)
        return;

    // A null name takes the display from the DISPLAY variable. The result is null when no server
    // can be reached.
    display = open (nullptr);
    int event = 0, error = 0, major = 0, minor = 0;

    // The call needs the four outputs, but only its return value matters here: 0 means the server
    // has no XTest.
    if (display != nullptr && query (display, &event, &error, &major, &minor) == 0)
    {
        xTestKeysSymbol<XCloseDisplayFn> (xlib, "XCloseDisplay") (display);
        // Cleared so that isAvailable() says no and the destructor does not close the connection
        // again.
        display = nullptr;
        return;
    }

    // A held key must not repeat: on a loaded machine a test can hold one past
    // the server's repeat delay, and a repeat the framework takes for a release
    // and a press plays the note again.
    if (display != nullptr)
    {
        KeyboardState state {};
        xTestKeysSymbol<XGetKeyboardControlFn> (xlib, "XGetKeyboardControl") (display, &state);
        // Auto-repeat is a setting of the server and outlasts this connection. The earlier state
        // is kept so that the destructor turns repeat back on only where it was on.
        repeatWasOn = state.globalAutoRepeat != 0;
        xTestKeysSymbol<XAutoRepeatFn> (xlib, "XAutoRepeatOff") (display);
        xTestKeysSymbol<XSyncFn> (xlib, "XSync") (display, 0);
    }
}

XTestKeys::~XTestKeys()
{
    if (display != nullptr)
    {
        if (repeatWasOn)
            xTestKeysSymbol<XAutoRepeatFn> (xlib, "XAutoRepeatOn") (display);

        // Closed before the libraries are released, since the closing code lives in Xlib.
        xTestKeysSymbol<XCloseDisplayFn> (xlib, "XCloseDisplay") (display);
    }

    if (xtest != nullptr)
        dlclose (xtest);

    if (xlib != nullptr)
        dlclose (xlib);
}

void XTestKeys::press (const char* keyName)
{
    send (keyName, true);
}

void XTestKeys::release (const char* keyName)
{
    send (keyName, false);
}

void XTestKeys::send (const char* keyName, bool down)
{
    if (display == nullptr)
        return;

    const auto keysym = xTestKeysSymbol<XStringToKeysymFn> (xlib, "XStringToKeysym") (keyName);
    // This finds the key but not the modifiers it needs: on a usual layout "A" and "a" give the
    // same key, so a capital takes Shift_L held around it.
    const auto keycode = xTestKeysSymbol<XKeysymToKeycodeFn> (xlib, "XKeysymToKeycode") (display, keysym);

    // Keycode 0 means the current layout has no key for the symbol, so nothing is sent.
    if (keycode == 0)
        return;

    xTestKeysSymbol<XTestFakeKeyEventFn> (xtest, "XTestFakeKeyEvent") (display, keycode, down ? 1 : 0, 0);
    xTestKeysSymbol<XSyncFn> (xlib, "XSync") (display, 0);
}
} // namespace testing_support

namespace testing_support
{
void XTestKeys::moveTo (int x, int y)
{
    if (display == nullptr)
        return;

    xTestKeysSymbol<XTestFakeMotionEventFn> (xtest, "XTestFakeMotionEvent") (display, currentScreen, x, y, 0);
    xTestKeysSymbol<XSyncFn> (xlib, "XSync") (display, 0);
}

void XTestKeys::click (int x, int y)
{
    if (display == nullptr)
        return;

    // moveTo() syncs by itself, so the pointer has arrived before the button goes down.
    moveTo (x, y);
    const auto button = xTestKeysSymbol<XTestFakeButtonEventFn> (xtest, "XTestFakeButtonEvent");
    button (display, firstButton, 1, 0);
    button (display, firstButton, 0, 0);
    xTestKeysSymbol<XSyncFn> (xlib, "XSync") (display, 0);
}

void XTestKeys::focusFollowsPointer()
{
    if (display == nullptr)
        return;

    // With this focus the server picks the window under the pointer for each key, so a later
    // moveTo() changes who receives them. The destructor does not undo it.
    xTestKeysSymbol<XSetInputFocusFn> (xlib, "XSetInputFocus") (display, pointerRoot, revertToPointerRoot, 0);
    xTestKeysSymbol<XSyncFn> (xlib, "XSync") (display, 0);
}
} // namespace testing_support
