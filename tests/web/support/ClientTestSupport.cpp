#include "web/support/ClientTestSupport.h"

#include "support/TestHelpers.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>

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
    // Bound for the whole process and never listening: a connection to it is refused,
    // and no other socket can have its port while the process lives. A port bound and
    // let go again is free for the next listener that asks for any port: a stand-in of
    // a test process running beside this one would take the requests meant to find
    // nobody, and a stand-in of this process would share the site's address and be
    // trusted as the site.
    static const int port = []
    {
        const auto handle = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        auto length = (socklen_t) sizeof (address);

        if (handle < 0 || ::bind (handle, reinterpret_cast<sockaddr*> (&address), sizeof (address)) != 0
            || ::getsockname (handle, reinterpret_cast<sockaddr*> (&address), &length) != 0)
        {
            std::cerr << "No loopback port could be held: " << std::strerror (errno) << std::endl;
            std::abort();
        }

        return (int) ntohs (address.sin_port);
    }();

    return port;
}
} // namespace testing_support
