// Types keys through the test display's X server as a user's keyboard does:
// the window with the input focus receives them, and the framework's own key
// state follows. Xlib and the XTest extension are loaded at run time, as the
// framework loads Xlib. Any thread. While one lives, held keys do not repeat
// on its display. It also moves and clicks the pointer.
#pragma once

namespace testing_support
{
class XTestKeys
{
public:
    XTestKeys();
    ~XTestKeys();

    // False when the libraries, the display or the extension are missing.
    bool isAvailable() const noexcept { return display != nullptr; }

    // Keys by their X names: "a", "semicolon", "Shift_L".
    void press (const char* keyName);
    void release (const char* keyName);
    void type (const char* keyName)
    {
        press (keyName);
        release (keyName);
    }

    // The pointer as a user's mouse moves it, in screen pixels, and a press and
    // release of its first button where it is.
    void moveTo (int x, int y);
    void click (int x, int y);

    // From now on keys go to the window under the pointer, as a window manager
    // with focus-follows-mouse would give them: a plug-in's view inside a host's
    // window, or a menu the plug-in opened.
    void focusFollowsPointer();

private:
    void send (const char* keyName, bool down);

    void* xlib = nullptr;
    void* xtest = nullptr;
    void* display = nullptr;
    bool repeatWasOn = false;

    XTestKeys (const XTestKeys&) = delete;
    XTestKeys& operator= (const XTestKeys&) = delete;
};
} // namespace testing_support
