// Types keys through the test display's X server as a user's keyboard does:
// the window with the input focus receives them, and the framework's own key
// state follows. Xlib and the XTest extension are loaded at run time, as the
// framework loads Xlib. Any thread. While one lives, held keys do not repeat
// on its display.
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
