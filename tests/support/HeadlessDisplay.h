// Lets tests put windows on a bare X server (Xvfb without a window manager).
#pragma once

namespace testing_support
{
// A bare server lacks the window-manager atoms that window creation names, and
// Xlib's default handler ends the process on the first such error. This
// installs a handler that ignores X errors, as the framework does for its own
// standalone apps. Call once, before the framework opens its display: the
// framework puts back the handler it found when it closes the display.
void tolerateBareXServer();

// Tests drive windows from the test thread while the message thread dispatches, so
// Xlib must lock its own calls. Only takes effect before the first Xlib call of
// the process: call it first thing in main. False when Xlib is missing or refused.
bool initialiseXlibThreads();
} // namespace testing_support
