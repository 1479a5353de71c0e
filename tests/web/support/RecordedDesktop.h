// Puts recording handlers in place of the desktop while alive: pages asked to open and
// files asked to be revealed are kept instead of reaching a browser or file manager.
#pragma once

#include "web/DesktopHook.h"

#include <mutex>

#pragma GCC visibility push(hidden)

namespace testing_support
{
class RecordedDesktop
{
public:
    RecordedDesktop()
    {
        previous = setDesktopHandlers ({ [this] (const juce::URL& u)
                                         {
                                             const std::lock_guard<std::mutex> guard (lock);
                                             pages.add (u.toString (true));
                                         },
                                         [this] (const juce::File& f)
                                         {
                                             const std::lock_guard<std::mutex> guard (lock);
                                             revealed.add (f.getFullPathName());
                                         } });
    }

    ~RecordedDesktop() { setDesktopHandlers (previous); }

    // Addresses given to openWebPage that were passed on, in order.
    juce::StringArray openedPages() const
    {
        const std::lock_guard<std::mutex> guard (lock);
        return pages;
    }

    // Full paths given to revealFile, in order.
    juce::StringArray revealedFiles() const
    {
        const std::lock_guard<std::mutex> guard (lock);
        return revealed;
    }

private:
    mutable std::mutex lock;
    juce::StringArray pages, revealed;
    DesktopHandlers previous;

    JUCE_DECLARE_NON_COPYABLE (RecordedDesktop)
};
} // namespace testing_support

#pragma GCC visibility pop
