#include "web/support/ClientTestSupport.h"

#include "support/TestHelpers.h"

namespace testing_support
{
void ChangeRecorder::changeListenerCallback (juce::ChangeBroadcaster*)
{
    const std::lock_guard<std::mutex> sl (lock);
    times.push_back (juce::Time::getMillisecondCounterHiRes());

    if (! juce::MessageManager::existsAndIsCurrentThread())
        offMessageThread = true;
}

int ChangeRecorder::count() const
{
    const std::lock_guard<std::mutex> sl (lock);
    return (int) times.size();
}

double ChangeRecorder::lastMs() const
{
    const std::lock_guard<std::mutex> sl (lock);
    return times.empty() ? 0.0 : times.back();
}

bool ChangeRecorder::allOnMessageThread() const
{
    const std::lock_guard<std::mutex> sl (lock);
    return ! offMessageThread;
}

ScopedChangeListening::ScopedChangeListening (juce::ChangeBroadcaster& b, juce::ChangeListener& l)
    : broadcaster (b), listener (l)
{
    runOnMessageThread ([this] { broadcaster.addChangeListener (&listener); });
}

ScopedChangeListening::~ScopedChangeListening()
{
    runOnMessageThread ([this] { broadcaster.removeChangeListener (&listener); });
}

HeldReply::HeldReply (StandInServer& server, const juce::String& path, int answerAfterMs)
{
    server.setHandler (path, [held = state, answerAfterMs] (const RecordedRequest&)
                       {
                           held->released.wait (answerAfterMs);
                           held->answered = true;
                           return StandInReply::json ("{}");
                       });
}

juce::StringArray threadNames()
{
    juce::StringArray names;

    for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
        names.add (task.getChildFile ("comm").loadFileAsString().trim());

    return names;
}

int closedPort()
{
    juce::StreamingSocket socket;
    socket.createListener (0, "127.0.0.1");
    return socket.getBoundPort();  // closed again when socket goes
}
} // namespace testing_support
