/*
 * Sends web addresses and files to installed handlers or, without one, to the desktop itself. Both
 * entry points copy the handlers under the mutex and call the copy after its release, so a handler
 * may itself call setDesktopHandlers() without a deadlock.
 */
#include "web/DesktopHook.h"

#include <mutex>

namespace
{
std::mutex& desktopHandlersLock()
{
    static std::mutex lock;
    return lock;
}

DesktopHandlers& installedDesktopHandlers()
{
    static DesktopHandlers handlers;
    return handlers;
}

DesktopHandlers currentDesktopHandlers()
{
    const std::lock_guard<std::mutex> guard (desktopHandlersLock());
    return installedDesktopHandlers();
}
} // namespace

void openWebPage (const juce::URL& address)
{
    const auto scheme = address.getScheme().toLowerCase();

    // A file, script or custom-scheme address from a reply must not reach the desktop.
    if (scheme != "http" && scheme != "https")
        return;

    if (auto handler = currentDesktopHandlers().openWebPage)
        handler (address);
    else
        address.launchInDefaultBrowser();
}

void revealFile (const juce::File& file)
{
    if (auto handler = currentDesktopHandlers().revealFile)
        handler (file);
    else
        file.revealToUser();
}

DesktopHandlers setDesktopHandlers (DesktopHandlers handlers)
{
    const std::lock_guard<std::mutex> guard (desktopHandlersLock());
    // After the swap the parameter holds the previous handlers, ready to be returned.
    std::swap (installedDesktopHandlers(), handlers);
    return handlers;
}
