/*
 * Runs one accept thread that hands each connection to a thread of its own, where serve() reads a
 * request, records it, picks an answer and sends it. Scripted replies, handlers, recorded
 * requests, the open counts and the pending releases are shared between those threads and the
 * test, so they are touched under one mutex, which is never held while waiting, sending or running
 * a handler. Every wait is sliced into short steps that look at the stopping flag, which lets the
 * destructor join the threads without sitting out long delays. The free functions at the top do
 * the sending and parsing for serve().
 */
#include "web/support/StandInServer.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>

#include <algorithm>

namespace testing_support
{
namespace
{
// The same clock as ChangeRecorder uses, so request times can be compared with the times of change
// messages.
double nowMs()
{
    return juce::Time::getMillisecondCounterHiRes();
}

// True once every byte has been handed to the socket, which is at once for size 0, so an empty
// body needs no special case. False means the connection is of no further use and the caller
// should stop sending.
bool sendAll (juce::StreamingSocket& socket, const void* data, size_t size)
{
    // MSG_NOSIGNAL: a client that hung up must not kill the test process.
    auto* p = static_cast<const char*> (data);

    while (size > 0)
    {
        const auto sent = ::send (socket.getRawSocketHandle(), p, size, MSG_NOSIGNAL);

        // Reading the request leaves the socket non-blocking: a full send buffer is
        // waited out while the client drains it, and a client that stops reading
        // for a second ends the reply.
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        {
            pollfd writable { socket.getRawSocketHandle(), POLLOUT, 0 };

            if (::poll (&writable, 1, 1000) > 0)
                continue;
        }

        if (sent <= 0)
            return false;

        // send() may take only part of the data, so the rest goes out in the next round.
        p += sent;
        size -= (size_t) sent;
    }

    return true;
}

bool sendText (juce::StreamingSocket& socket, const juce::String& text)
{
    return sendAll (socket, text.toRawUTF8(), text.getNumBytesAsUTF8());
}

juce::String reasonFor (int status)
{
    switch (status)
    {
        case 200: return "OK";
        case 301: return "Moved Permanently";
        case 302: return "Found";
        case 303: return "See Other";
        case 307: return "Temporary Redirect";
        case 308: return "Permanent Redirect";
        case 404: return "Not Found";
        default:  return "Status";
    }
}

// Offset of the first match at or after from, or npos. A from at or past the end also gives npos,
// so callers can pass an offset they have just advanced without checking it.
size_t find (const juce::MemoryBlock& block, const std::string& what, size_t from = 0)
{
    const auto* begin = static_cast<const char*> (block.getData());
    const auto* end = begin + block.getSize();

    if (from >= block.getSize())
        return std::string::npos;

    const auto* found = std::search (begin + from, end, what.begin(), what.end());
    return found == end ? std::string::npos : (size_t) (found - begin);
}

juce::String textOf (const juce::MemoryBlock& block, size_t start, size_t end)
{
    return juce::String::fromUTF8 (static_cast<const char*> (block.getData()) + start, (int) (end - start));
}

// Keeps the three field lists in step: one index names the same field in each. "a=1&b" gives the
// names a and b with the values "1" and "". Escapes are decoded only after splitting, so an
// encoded & or = inside a value does not cut it.
void addFormFields (RecordedRequest& request, const juce::String& encoded)
{
    for (const auto& pair : juce::StringArray::fromTokens (encoded, "&", {}))
    {
        if (pair.isEmpty())
            continue;

        request.rawFields.add (pair);
        request.fieldNames.add (juce::URL::removeEscapeChars (pair.upToFirstOccurrenceOf ("=", false, false)));
        request.fieldValues.add (juce::URL::removeEscapeChars (pair.fromFirstOccurrenceOf ("=", false, false)));
    }
}

// Takes the first match of name= up to the next semicolon and strips the quotes: asked for name,
// the line form-data; name="a"; filename="b.txt" gives a. That lookup relies on name standing
// before filename, whose tail reads the same.
juce::String headerParameter (const juce::String& header, const juce::String& name)
{
    const auto start = header.indexOfIgnoreCase (name + "=");

    if (start < 0)
        return {};

    auto value = header.substring (start + name.length() + 1).upToFirstOccurrenceOf (";", false, false).trim();
    return value.unquoted();
}

// Walks from boundary to boundary, with at on the leading dashes of the current one. It ends at
// the closing boundary, which has two more dashes, or at the first part whose headers or following
// boundary cannot be found; parts gathered until then are kept.
void addMultipartParts (RecordedRequest& request)
{
    const auto boundary = "--" + headerParameter (request.contentType, "boundary").toStdString();
    const auto& body = request.body;
    auto at = find (body, boundary);

    while (at != std::string::npos)
    {
        auto partStart = at + boundary.size();

        if (partStart + 2 <= body.getSize() && textOf (body, partStart, partStart + 2) == "--")
            break;

        partStart += 2;  // CRLF after the boundary
        const auto headersEnd = find (body, "\r\n\r\n", partStart);
        const auto next = find (body, "\r\n" + boundary, partStart);

        if (headersEnd == std::string::npos || next == std::string::npos || headersEnd > next)
            break;

        RecordedPart part;
        const auto partHeaders = juce::StringArray::fromLines (textOf (body, partStart, headersEnd));

        for (const auto& line : partHeaders)
        {
            if (line.startsWithIgnoreCase ("Content-Disposition:"))
            {
                part.name = headerParameter (line, "name");
                part.fileName = headerParameter (line, "filename");
            }
            else if (line.startsWithIgnoreCase ("Content-Type:"))
            {
                part.contentType = line.fromFirstOccurrenceOf (":", false, false).trim();
            }
        }

        // The 4 skips the blank line that ends the headers. The CRLF before the next boundary
        // belongs to the boundary, so the bytes stop at next.
        part.bytes.append (static_cast<const char*> (body.getData()) + headersEnd + 4, next - (headersEnd + 4));

        // Parts without a file name are plain form values, listed as fields too so that field()
        // finds them as it does in a form-encoded post. rawFields gets nothing from multipart
        // posts.
        if (part.fileName.isEmpty())
        {
            request.fieldNames.add (part.name);
            request.fieldValues.add (part.bytes.toString());
        }

        request.parts.push_back (std::move (part));
        // Steps over the CRLF that was part of the search, onto the boundary itself.
        at = next + 2;
    }
}
} // namespace

//==============================================================================
StandInReply StandInReply::json (const juce::String& text, int status)
{
    StandInReply r;
    r.status = status;
    r.body.append (text.toRawUTF8(), text.getNumBytesAsUTF8());
    return r;
}

StandInReply StandInReply::delayed (int ms, const juce::String& text)
{
    auto r = json (text);
    r.delayMs = ms;
    return r;
}

StandInReply StandInReply::bytes (const juce::MemoryBlock& data, const juce::String& type)
{
    StandInReply r;
    r.body = data;
    r.contentType = type;
    return r;
}

// The body stays empty, so the default contentLength makes serve() announce a length of 0.
StandInReply StandInReply::redirect (int status, const juce::String& location)
{
    StandInReply r;
    r.status = status;
    r.location = location;
    r.contentType = "text/plain";
    return r;
}

//==============================================================================
StandInServer::StandInServer()
{
    // Filled before the accept thread starts, so no lock is needed here.
    for (const auto* path : { "/crashlogs/report_crash/", "/send_error_email/", "/usage/start_session/" })
        replies[path] = StandInReply::json ("{}");

    if (listener.createListener (0, "127.0.0.1"))
    {
        port = listener.getBoundPort();
        acceptThread = std::thread ([this] { acceptLoop(); });
    }

    jassert (port > 0);
}

// The order matters: once the accept thread is joined, no connection thread can be added, so the
// list taken below is complete. A handler still running is waited for, however long it blocks.
StandInServer::~StandInServer()
{
    stopping = true;

    if (acceptThread.joinable())
        acceptThread.join();

    listener.close();

    std::vector<std::thread> threads;

    {
        const std::lock_guard<std::mutex> sl (lock);
        threads.swap (connectionThreads);
    }

    // Joined without the lock, because serve() takes it to finish and would otherwise deadlock
    // with this.
    for (auto& t : threads)
        t.join();
}

juce::String StandInServer::getRoot() const
{
    return "http://127.0.0.1:" + juce::String (port);
}

void StandInServer::setReply (const juce::String& path, const StandInReply& reply)
{
    const std::lock_guard<std::mutex> sl (lock);
    replies[path] = reply;
}

// Handlers add up and go before any reply set with setReply(). When several prefixes match a path,
// the one added last answers.
void StandInServer::setHandler (const juce::String& prefix, Handler handler)
{
    const std::lock_guard<std::mutex> sl (lock);
    handlers.emplace_back (prefix, std::move (handler));
}

// Releases are a store, not a signal: one given before a reply stalls is kept and used by the next
// stall, and each stalled reply uses up one.
void StandInServer::releaseStalled (int count)
{
    const std::lock_guard<std::mutex> sl (lock);
    releases += count;
}

std::vector<RecordedRequest> StandInServer::getRequests() const
{
    return getRequests ({});
}

// An empty path selects every request. The results are copies, so a request still being answered
// keeps endMs 0 in the caller's copy.
std::vector<RecordedRequest> StandInServer::getRequests (const juce::String& path) const
{
    const std::lock_guard<std::mutex> sl (lock);
    std::vector<RecordedRequest> result;

    for (const auto& r : requests)
        if (path.isEmpty() || r->path == path)
            result.push_back (*r);

    return result;
}

std::vector<RecordedRequest> StandInServer::getRequestsExcept (const juce::String& path) const
{
    const std::lock_guard<std::mutex> sl (lock);
    std::vector<RecordedRequest> result;

    for (const auto& r : requests)
        if (r->path != path)
            result.push_back (*r);

    return result;
}

// The peak of requests answered at the same time. A connection counts from when its request has
// been read in full, not from when it was accepted.
int StandInServer::getMaxOpenAtOnce() const
{
    const std::lock_guard<std::mutex> sl (lock);
    return maxOpen;
}

int StandInServer::getOpenCount() const
{
    const std::lock_guard<std::mutex> sl (lock);
    return open;
}

// The count is looked at before the clock, so requests already recorded satisfy even a timeout of
// 0. A request counts once its body has been read, which may be well before its reply is sent.
bool StandInServer::waitForRequests (int count, int timeoutMs, const juce::String& path) const
{
    const auto end = nowMs() + timeoutMs;

    while ((int) getRequests (path).size() < count)
    {
        if (nowMs() > end)
            return false;

        juce::Thread::sleep (2);
    }

    return true;
}

//==============================================================================
void StandInServer::acceptLoop()
{
    const auto end = nowMs() + maxLifetimeMs;
    int accepted = 0;

    // maxConnections bounds the connections accepted over the server's whole life, not those open
    // together; finished threads stay in the list until the destructor joins them.
    while (! stopping && nowMs() < end && accepted < maxConnections)
    {
        if (listener.waitUntilReady (true, 20) <= 0)
            continue;

        std::shared_ptr<juce::StreamingSocket> socket (listener.waitForNextConnection());

        if (socket == nullptr)
            continue;

        ++accepted;
        const std::lock_guard<std::mutex> sl (lock);
        // The lambda's copy of the pointer keeps the socket alive until its thread is done.
        connectionThreads.emplace_back ([this, socket] { serve (*socket); socket->close(); });
    }
}

// Waits ms, capped at maxWaitMs, and returns false only when the server is stopping. Running out
// of time and being released both return true, so a stalled reply goes on either way. With ms at 0
// the loop is skipped and no release is used up.
bool StandInServer::pause (int ms, bool releasable)
{
    const auto end = nowMs() + juce::jmin (ms, maxWaitMs);

    while (! stopping && nowMs() < end)
    {
        if (releasable)
        {
            const std::lock_guard<std::mutex> sl (lock);

            if (releases > 0)
            {
                --releases;
                return true;
            }
        }

        juce::Thread::sleep (5);
    }

    return ! stopping;
}

// Chooses by handler prefix first, then by exact path, then the default JSON.
StandInReply StandInServer::replyFor (const RecordedRequest& request) const
{
    Handler handler;

    {
        const std::lock_guard<std::mutex> sl (lock);

        for (const auto& h : handlers)
            if (request.path.startsWith (h.first))
                handler = h.second;

        if (handler == nullptr)
        {
            const auto found = replies.find (request.path);
            return found != replies.end() ? found->second : StandInReply::json (defaultJson);
        }
    }

    // Called on a copy and without the lock, so a handler may block, as HeldReply does, or call
    // back into the server. Several connection threads can be in the same handler at once.
    return handler (request);
}

void StandInServer::serve (juce::StreamingSocket& socket)
{
    // One deadline covers reading the whole request, headers and body together.
    const auto deadline = nowMs() + maxWaitMs;
    juce::MemoryBlock received;
    char buffer[4096];

    auto readMore = [&]
    {
        while (! stopping && nowMs() < deadline)
        {
            if (socket.waitUntilReady (true, 20) > 0)
            {
                const auto got = socket.read (buffer, (int) sizeof (buffer), false);

                if (got <= 0)
                    return false;

                received.append (buffer, (size_t) got);
                return true;
            }
        }

        return false;
    };

    size_t headersEnd;

    // Searched from the start each time, since the blank line may be split across two reads.
    // Leaving here or while reading the body drops the request unrecorded and leaves the open
    // count alone.
    while ((headersEnd = find (received, "\r\n\r\n")) == std::string::npos)
        if (received.getSize() > 65536 || ! readMore())
            return;

    auto request = std::make_shared<RecordedRequest>();
    request->startMs = nowMs();

    // "GET /a?x=1 HTTP/1.1" gives the method GET, the path /a and the query x=1. Indexing a
    // StringArray past its end yields an empty string, so a short request line leaves fields
    // empty.
    const auto headerLines = juce::StringArray::fromLines (textOf (received, 0, headersEnd));
    const auto requestLine = juce::StringArray::fromTokens (headerLines[0], " ", {});
    request->method = requestLine[0];
    request->path = requestLine[1].upToFirstOccurrenceOf ("?", false, false);
    request->query = requestLine[1].fromFirstOccurrenceOf ("?", false, false);

    // Split at the first colon only, so a value such as a host with a port stays whole.
    for (int i = 1; i < headerLines.size(); ++i)
        request->headers.set (headerLines[i].upToFirstOccurrenceOf (":", false, false).trim(),
                              headerLines[i].fromFirstOccurrenceOf (":", false, false).trim());

    request->contentType = request->headers["Content-Type"];

    // A client that sent this header may hold its body back until it gets the interim answer.
    if (request->headers["Expect"].equalsIgnoreCase ("100-continue"))
        sendText (socket, "HTTP/1.1 100 Continue\r\n\r\n");

    // A missing or negative length counts as no body.
    const auto bodyLength = juce::jmax ((juce::int64) 0, request->headers["Content-Length"].getLargeIntValue());
    request->bodyLength = bodyLength;

    if (bodyLength > maxKeptBodyBytes)
    {
        // Counted and thrown away as it arrives, so a huge upload still completes.
        auto seen = (juce::int64) (received.getSize() - (headersEnd + 4));
        received.setSize (headersEnd + 4);

        while (seen < bodyLength)
        {
            if (! readMore())
                return;

            seen += (juce::int64) (received.getSize() - (headersEnd + 4));
            received.setSize (headersEnd + 4);
        }
    }
    else
    {
        while ((juce::int64) (received.getSize() - (headersEnd + 4)) < bodyLength)
            if (! readMore())
                return;

        // Bytes beyond the declared length are left out.
        request->body.append (static_cast<const char*> (received.getData()) + headersEnd + 4, (size_t) bodyLength);
    }

    // A POST that is not multipart is split as form data whatever its content type, and its query
    // is then kept only in query.
    if (request->contentType.startsWithIgnoreCase ("multipart/form-data"))
        addMultipartParts (*request);
    else if (request->method == "POST")
        addFormFields (*request, request->body.toString());
    else
        addFormFields (*request, request->query);

    {
        // Recorded before the reply is chosen, so a test can see the request while its answer is
        // delayed or held. From here on only endMs changes, under the lock.
        const std::lock_guard<std::mutex> sl (lock);
        requests.push_back (request);
        maxOpen = juce::jmax (maxOpen, ++open);
    }

    const auto reply = replyFor (*request);

    if (pause (reply.delayMs, false) && ! reply.closeWithoutReply)
    {
        // A contentLength above the body's size is sent as given: 100 with a 10-byte body promises
        // 100, sends 10 and closes, which the client sees as a cut-off download.
        const auto declared = reply.contentLength == -2 ? (juce::int64) reply.body.getSize() : reply.contentLength;
        juce::String head;
        head << "HTTP/1.1 " << reply.status << " " << reasonFor (reply.status) << "\r\n"
             << "Content-Type: " << reply.contentType << "\r\n";

        if (declared >= 0)
            head << "Content-Length: " << declared << "\r\n";

        if (reply.location.isNotEmpty())
            head << "Location: " << reply.location << "\r\n";

        head << "Connection: close\r\n\r\n";

        if (sendText (socket, head))
        {
            auto* data = static_cast<const char*> (reply.body.getData());
            const auto size = reply.body.getSize();
            // With stallAfterBytes 4 and a 10-byte body, 4 bytes go out, then the wait, then the
            // other 6. A value of 0 stalls right after the headers; one beyond the body sends
            // everything and then holds the connection open.
            auto first = reply.stallAfterBytes >= 0 ? juce::jmin ((size_t) reply.stallAfterBytes, size) : size;

            if (sendAll (socket, data, first)
                && (reply.stallAfterBytes < 0 || pause (reply.stallMs, true)))
                sendAll (socket, data + first, size - first);
        }
    }

    // Reached also when the reply was withheld or sending failed, so each ++open above is matched.
    // The caller closes the socket after this, so the open count can drop just before the client
    // sees the close.
    const std::lock_guard<std::mutex> sl (lock);
    request->endMs = nowMs();
    --open;
}
} // namespace testing_support
