/*
 * Logs each text the desktop hook reports, so that a test can find a pop-up that has already left.
 * One mutex guards the texts and their taken marks, which grow together and share an index.
 */
#include "support/ShownMessages.h"

#include <mutex>
#include <vector>

namespace testing_support
{
namespace
{
struct ShownPopUpLog
{
    std::mutex lock;
    juce::StringArray texts;
    std::vector<bool> taken;
};

ShownPopUpLog& shownPopUpLog()
{
    static ShownPopUpLog log;
    return log;
}
} // namespace

void logShownPopUps()
{
    DisplayWindow::onDesktop = [] (const juce::String& text)
    {
        auto& log = shownPopUpLog();
        const std::scoped_lock hold (log.lock);
        log.texts.add (text);
        log.taken.push_back (false);
    };
}

int shownPopUpCount()
{
    auto& log = shownPopUpLog();
    const std::scoped_lock hold (log.lock);
    return log.texts.size();
}

juce::StringArray shownPopUpsFrom (int index)
{
    auto& log = shownPopUpLog();
    const std::scoped_lock hold (log.lock);
    juce::StringArray texts;

    // A negative index reads from the start; one past the end gives an empty list.
    for (int i = juce::jmax (0, index); i < log.texts.size(); ++i)
        texts.add (log.texts[i]);

    return texts;
}

bool popUpShows (const juce::String& text, int timeoutMs)
{
    return waitFor ([&text]
    {
        auto& log = shownPopUpLog();
        const std::scoped_lock hold (log.lock);

        for (int i = 0; i < log.texts.size(); ++i)
            if (! log.taken[(size_t) i] && log.texts[i] == text)
            {
                // Marked under the same lock as the match, so each entry answers one call: with a
                // text logged twice, the first call takes the older entry, the second the newer.
                log.taken[(size_t) i] = true;
                return true;
            }

        return false;
    }, timeoutMs);
}
} // namespace testing_support
