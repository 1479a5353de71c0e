// Lets tests put windows on a bare X server (Xvfb without a window manager).
#pragma once

namespace testing_support
{
// A bare server lacks the window-manager atoms that window creation names, and
// Xlib's default handler ends the process on the first such error. This
// installs a handler that ignores X errors, as the framework does for its own
// standalone apps. Any thread; call before the first window goes on the desktop.
void tolerateBareXServer();
} // namespace testing_support
