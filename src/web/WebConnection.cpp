/*
 * Opens a web address, follows a limited number of redirects and reads the reply as text. For each
 * hop open() installs a new stream through replaceStream(), connects it while the watchdog looks
 * on and lets decideHop() rule on a redirect. cancel() may come from another thread, so the lock
 * guards the stream and the cancelled flag. readEntireText() needs an open() that returned true.
 * Where locks nest, the watchdog's is taken first and the connection's second.
 */
#include "web/WebConnection.h"

#include "core/BrokenPipes.h"
#include "core/ThreadStops.h"
#include "web/ServiceAddress.h"

namespace
{
struct Origin
{
    juce::String scheme, host;
    int port = 0;

    bool operator== (const Origin& other) const
    {
        return scheme == other.scheme && host == other.host && port == other.port;
    }
};

Origin originOf (const juce::String& address)
{
    Origin o;
    o.scheme = address.upToFirstOccurrenceOf ("://", false, false).toLowerCase();

    auto authority = address.fromFirstOccurrenceOf ("://", false, false);
    // The authority ends at the first of these; without the cut, a "@" or ":" in the path or query
    // would be read as part of it.
    const auto end = authority.indexOfAnyOf ("/?#");

    if (end >= 0)
        authority = authority.substring (0, end);

    authority = authority.fromLastOccurrenceOf ("@", false, false);

    juce::String portText;

    if (authority.startsWithChar ('['))
    {
        // An IPv6 address has colons of its own, so the port is looked for only after the bracket:
        // "[::1]:8080" gives "[::1]" and 8080.
        o.host = authority.upToFirstOccurrenceOf ("]", true, false);
        portText = authority.fromFirstOccurrenceOf ("]:", false, false);
    }
    else
    {
        o.host = authority.upToLastOccurrenceOf (":", false, false);
        portText = authority.fromLastOccurrenceOf (":", false, false);

        // Without a colon fromLastOccurrenceOf() returns the whole text, so a plain host would
        // otherwise pass for a port.
        if (! authority.containsChar (':'))
        {
            o.host = authority;
            portText = {};
        }
    }

    o.host = o.host.toLowerCase();
    // Filling in the default makes an https address with ":443" equal to one without; 0 stands for
    // a scheme with no default here.
    o.port = portText.isNotEmpty() ? portText.getIntValue()
                                   : (o.scheme == "https" ? 443 : (o.scheme == "http" ? 80 : 0));
    return o;
}

// The absolute address a Location header points to, seen from the address it came from.
juce::String resolveLocation (const juce::String& from, const juce::String& location)
{
    if (location.upToFirstOccurrenceOf ("/", false, false).endsWithChar (':')
        && location.contains ("://"))
        return location;

    const auto scheme = from.upToFirstOccurrenceOf ("://", false, false);

    if (location.startsWith ("//"))
        return scheme + ":" + location;

    const auto afterScheme = from.fromFirstOccurrenceOf ("://", false, false);
    const auto pathStart = afterScheme.indexOfAnyOf ("/?#");
    const auto root = scheme + "://" + (pathStart >= 0 ? afterScheme.substring (0, pathStart) : afterScheme);

    if (location.startsWithChar ('/'))
        return root + location;

    auto path = pathStart >= 0 ? afterScheme.substring (pathStart) : juce::String ("/");
    path = path.upToFirstOccurrenceOf ("?", false, false).upToFirstOccurrenceOf ("#", false, false);
    // The location replaces what follows the last slash: "c" seen from "/a/b?x=1" gives "/a/c".
    return root + path.upToLastOccurrenceOf ("/", true, false) + location;
}

// The network back end's own time-out only fires once the average speed has been low
// for its whole length, so a quick request body followed by a silent server outlasts it
// by seconds. This thread abandons an opening connection that made no progress for its
// time-out. It runs only while connections are watched.
class StallWatchdog  : private juce::Thread
{
public:
    StallWatchdog() : juce::Thread ("Web time-outs") { ThreadStops::makeThreadRecordFirst(); }
    ~StallWatchdog() override
    {
        // The loop sees the flag within one wait, which the notify cuts short.
        signalThreadShouldExit();
        notify();
        waitForThreadToExit (stopTimeoutMs);
    }

    static constexpr int stopTimeoutMs = 2000;

    static StallWatchdog& getInstance()
    {
        static StallWatchdog instance;
        return instance;
    }

    void watch (WebConnection& connection)
    {
        bool mustStart = false;

        {
            // The entry is added and running is read under one lock, so of several callers
            // arriving together just one starts the thread.
            const juce::ScopedLock sl (lock);
            watched.add (&connection);
            mustStart = ! running;
            running = true;
        }

        if (mustStart)
        {
            // A previous run that found nothing to watch is returning.
            waitForThreadToExit (stopTimeoutMs);
            startThread();
        }
    }

    // After this returns the watchdog no longer touches connection.
    void forget (WebConnection& connection)
    {
        // The watchdog cancels while holding this lock, so taking it waits out a cancel in
        // progress.
        const juce::ScopedLock sl (lock);
        watched.removeFirstMatchingValue (&connection);
    }

private:
    void run() override
    {
        ignoreBrokenPipesOnThisThread();

        while (! threadShouldExit())
        {
            {
                const juce::ScopedLock sl (lock);

                if (watched.isEmpty())
                {
                    // Cleared under the lock that watch() adds under, so a connection added after
                    // this check finds running false and starts a new run.
                    running = false;
                    return;
                }

                const auto now = juce::Time::getMillisecondCounterHiRes();

                for (int i = watched.size(); --i >= 0;)
                {
                    auto* c = watched.getUnchecked (i);

                    if (now - c->getLastProgressMs() > c->getTimeoutMs())
                    {
                        // The cancelled flag makes open() return false after its connect; the
                        // forget() that follows finds nothing to remove, which does no harm.
                        c->cancel();
                        watched.remove (i);
                    }
                }
            }

            wait (20);
        }
    }

    juce::CriticalSection lock;
    juce::Array<WebConnection*> watched;
    bool running = false;
};

bool isRedirect (int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool isLoopbackHost (const juce::String& host)
{
    return host == "localhost" || host == "[::1]" || host.startsWith ("127.");
}
} // namespace

bool WebConnection::isAllowedAddress (const juce::String& address)
{
    const auto origin = originOf (address);

    // An authority that another parser could split differently names no host to trust.
    auto authority = address.fromFirstOccurrenceOf ("://", false, false);
    const auto end = authority.indexOfAnyOf ("/?#");
    authority = end >= 0 ? authority.substring (0, end) : authority;

    if (origin.host.isEmpty() || authority.containsAnyOf ("\\ \t\r\n"))
        return false;

    if (origin.scheme == "https")
        return true;

    if (origin.scheme != "http")
        return false;

    // Plain http only to a root that is itself plain http on this machine (the tests' stand-ins).
    for (const auto& rootAddress : { getServiceRoot(), getSiteRoot() })
    {
        const auto root = originOf (rootAddress);

        // The port must match too: with a plain http root on localhost:8080, an http address on
        // localhost:9090 is refused.
        if (root.scheme == "http" && isLoopbackHost (root.host) && origin == root)
            return true;
    }

    return false;
}

bool WebConnection::isAllowedHeaderLine (const juce::String& line)
{
    const auto name = line.upToFirstOccurrenceOf (":", false, false).trim().toLowerCase();

    if (name.isEmpty() || ! line.containsChar (':') || line.containsAnyOf ("\r\n"))
        return false;

    if (! name.containsOnly ("abcdefghijklmnopqrstuvwxyz0123456789-"))
        return false;

    // Credentials and what the connection itself decides stay out of caller-given lines.
    static const juce::StringArray refused { "authorization", "proxy-authorization", "cookie",
                                             "host", "content-length", "transfer-encoding",
                                             "connection", "content-type" };
    return ! refused.contains (name);
}

bool WebConnection::setExtraHeaders (const juce::StringArray& lines)
{
    // All lines are checked before anything is cleared, so one refused line leaves the earlier
    // headers as they were.
    for (const auto& line : lines)
        if (! isAllowedHeaderLine (line))
            return false;

    extraHeaders.clear();

    for (const auto& line : lines)
        extraHeaders << line.trim() << "\r\n";

    return true;
}

WebConnection::Hop WebConnection::decideHop (const juce::String& from, const juce::String& to, int status, bool hasBody)
{
    if (! isAllowedAddress (to))
        return Hop::refuse;

    // 301, 302 and 303 go on as a plain GET, so the body is not sent on to the new address.
    if (status != 307 && status != 308)
        return Hop::followWithoutBody;

    if (! hasBody)
        return Hop::followWithoutBody;

    // 307 and 308 ask for the same request again, body included; it is repeated only to the same
    // scheme, host and port.
    return originOf (to) == originOf (from) ? Hop::followWithBody : Hop::refuse;
}

WebConnection::WebConnection (const juce::URL& url, bool parametersInBody, int timeout)
    : initialUrl (url), initialParametersInBody (parametersInBody), timeoutMs (timeout)
{
}

WebConnection::~WebConnection()
{
    replaceStream (nullptr);
}

bool WebConnection::replaceStream (std::unique_ptr<juce::WebInputStream> next)
{
    // Declared outside the locked block, so the old stream is destroyed after the lock is released
    // and cancel() need not wait for that.
    std::unique_ptr<juce::WebInputStream> old;

    {
        const juce::ScopedLock sl (lock);
        old = std::move (stream);

        // A stream put in after cancel() would connect without ever being told to stop. Passing
        // null to clear still works.
        if (cancelled && next != nullptr)
            return false;

        stream = std::move (next);
    }

    return true;
}

bool WebConnection::open()
{
    auto url = initialUrl;
    auto parametersInBody = initialParametersInBody;

    if (! isAllowedAddress (url.toString (false)))
        return false;

    for (int hop = 0;; ++hop)
    {
        auto next = std::make_unique<juce::WebInputStream> (url, parametersInBody);
        next->withConnectionTimeout (timeoutMs);
        // If the back end followed redirects itself, the new addresses would never reach
        // decideHop().
        next->withNumRedirectsToFollow (0);

        if (extraHeaders.isNotEmpty())
            next->withExtraHeaders (extraHeaders);
        auto* s = next.get();

        if (! replaceStream (std::move (next)))
            return false;

        // cancel() may run from here on; the stream stays alive until replaced under the lock.
        lastProgressMs = juce::Time::getMillisecondCounterHiRes();

        if (timeoutMs > 0)
            StallWatchdog::getInstance().watch (*this);

        // As the listener, this object gets postDataSendProgress() calls while the body goes out,
        // and each one restarts the time-out.
        const auto connected = s->connect (this);

        if (timeoutMs > 0)
            StallWatchdog::getInstance().forget (*this);

        if (! connected || hasFailed())
        {
            replaceStream (nullptr);
            return false;
        }

        statusCode = s->getStatusCode();
        const auto location = s->getResponseHeaders()["Location"].trim();

        // A redirect without a Location is handed over as the final reply, as is any status that
        // is no redirect, errors included.
        if (! isRedirect (statusCode) || location.isEmpty())
            return true;

        const auto from = url.toString (false);
        const auto to = resolveLocation (from, location);

        const bool hasBody = parametersInBody || ! url.getPostDataAsMemoryBlock().isEmpty();
        // hop equals the number of redirects already followed, so maxRedirects of them are
        // followed and the next is refused.
        const auto decision = hop >= maxRedirects ? Hop::refuse : decideHop (from, to, statusCode, hasBody);

        if (decision == Hop::refuse)
        {
            replaceStream (nullptr);
            statusCode = -1;
            return false;
        }

        if (decision == Hop::followWithBody)
        {
            url = url.withNewDomainAndPath (to);
        }
        else
        {
            // A repeated request without body keeps its method; only a GET is made here
            // without one, so a plain GET of the new address is that repeat.
            url = juce::URL (to);
            parametersInBody = false;
        }
    }
}

bool WebConnection::postDataSendProgress (juce::WebInputStream&, int, int)
{
    lastProgressMs = juce::Time::getMillisecondCounterHiRes();
    return true;
}

juce::String WebConnection::readEntireText (int maxBytes)
{
    auto* s = getStream();

    if (s == nullptr)
        return {};

    // Read one byte past the limit to tell a reply of exactly the limit from a longer one.
    juce::MemoryOutputStream text;
    // The sum is made in 64 bits, so even the largest int as a limit does not overflow.
    text.writeFromInputStream (*s, (juce::int64) maxBytes + 1);

    if (text.getDataSize() > (size_t) maxBytes)
    {
        juce::Logger::writeToLog ("Web reply refused: more than " + juce::String (maxBytes) + " bytes");
        return {};
    }

    return text.toString();
}

void WebConnection::cancel()
{
    const juce::ScopedLock sl (lock);
    // The flag is set even when there is no stream yet, so a cancel before open() or between two
    // hops still stops the next stream from going in.
    cancelled = true;

    if (stream != nullptr)
        stream->cancel();
}

bool WebConnection::isCancelled() const
{
    const juce::ScopedLock sl (lock);
    return cancelled;
}

bool WebConnection::hasFailed() const
{
    const juce::ScopedLock sl (lock);
    return cancelled || stream == nullptr || stream->isError();
}

juce::String WebConnection::fetchText (const juce::URL& url, bool parametersInBody, int timeoutMs)
{
    // An empty result can mean a refused address, a failed connect, an oversized reply or a reply
    // without text. The status is not looked at, so the body of an error reply comes back as text
    // too.
    WebConnection connection (url, parametersInBody, timeoutMs);
    return connection.open() ? connection.readEntireText() : juce::String();
}
