// A loopback HTTP/1.1 server that stands in for the web service in tests.
//
// It listens on 127.0.0.1 on an ephemeral port, answers one request per connection by a
// per-path script, and records every request. Each connection runs on its own thread,
// bounded in count and time; the server stops when destroyed, or by itself after
// maxLifetimeMs.
#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <map>
#include <memory>
#include <thread>
#include <vector>

// The JUCE types these hold are compiled with hidden visibility; match them.
#pragma GCC visibility push(hidden)

namespace testing_support
{
struct RecordedPart
{
    juce::String name, fileName, contentType;
    juce::MemoryBlock bytes;
};

struct RecordedRequest
{
    juce::String method, path, query, contentType;
    juce::StringPairArray headers;
    juce::MemoryBlock body;     // empty when bodyLength is above maxKeptBodyBytes
    juce::int64 bodyLength = 0;  // as received

    // Form fields in order, from the body (form-encoded posts) or the query (GET).
    // rawFields keeps them as sent: an empty value can arrive as a bare name.
    juce::StringArray rawFields, fieldNames, fieldValues;
    std::vector<RecordedPart> parts;  // multipart posts

    double startMs = 0, endMs = 0;  // Time::getMillisecondCounterHiRes(); endMs 0 while open

    juce::String field (const juce::String& name) const { return fieldValues[fieldNames.indexOf (name)]; }
};

struct StandInReply
{
    int status = 200;
    juce::MemoryBlock body;
    juce::String contentType = "application/json";
    juce::int64 contentLength = -2;  // -2: the body's size; -1: no Content-Length header
    juce::String location;           // sent as Location when not empty
    int delayMs = 0;                 // before the headers
    bool closeWithoutReply = false;  // after the delay
    int stallAfterBytes = -1;        // send this many body bytes, then wait for a release
    int stallMs = 15000;             // longest wait of a stall

    static StandInReply json (const juce::String& text, int status = 200);
    static StandInReply delayed (int ms, const juce::String& text = "{}");
    static StandInReply bytes (const juce::MemoryBlock& data, const juce::String& type = "application/octet-stream");
    static StandInReply redirect (int status, const juce::String& location);
};

class StandInServer
{
public:
    using Handler = std::function<StandInReply (const RecordedRequest&)>;

    StandInServer();
    ~StandInServer();

    int getPort() const noexcept { return port; }
    juce::String getRoot() const;  // "http://127.0.0.1:<port>"

    // The answer for one path (exact, without the query). Unknown paths get the
    // default JSON reply; the report paths answer "{}".
    void setReply (const juce::String& path, const StandInReply& reply);

    // Answers every request whose path starts with prefix by calling handler.
    void setHandler (const juce::String& prefix, Handler handler);

    // Lets count stalled replies go on (they then send the rest, or close when the
    // Content-Length promises more than the body holds).
    void releaseStalled (int count = 1);

    std::vector<RecordedRequest> getRequests() const;
    std::vector<RecordedRequest> getRequests (const juce::String& path) const;
    // Every request but those for path: a test whose code makes the process's library
    // leaves out the pack list it asks for at start.
    std::vector<RecordedRequest> getRequestsExcept (const juce::String& path) const;
    int getMaxOpenAtOnce() const;
    int getOpenCount() const;

    // Polls until at least count requests (for path, when given) have arrived.
    bool waitForRequests (int count, int timeoutMs, const juce::String& path = {}) const;

    static constexpr const char* defaultJson = "{\"k\":1,\"list\":[{\"id\":7},\"y\",3]}";
    static constexpr int maxConnections = 256;
    static constexpr int maxLifetimeMs = 120000;
    static constexpr int maxWaitMs = 30000;  // cap on any delay or stall
    // A longer body is read to its end and recorded by its length alone.
    static constexpr juce::int64 maxKeptBodyBytes = (juce::int64) 64 << 20;

private:
    struct Connection;

    void acceptLoop();
    void serve (juce::StreamingSocket& socket);
    StandInReply replyFor (const RecordedRequest& request) const;
    bool pause (int ms, bool releasable) ;

    juce::StreamingSocket listener;
    int port = 0;
    std::atomic<bool> stopping { false };
    std::thread acceptThread;

    mutable std::mutex lock;
    std::map<juce::String, StandInReply> replies;
    std::vector<std::pair<juce::String, Handler>> handlers;
    std::vector<std::shared_ptr<RecordedRequest>> requests;
    std::vector<std::thread> connectionThreads;
    int open = 0, maxOpen = 0, releases = 0;
};
} // namespace testing_support

#pragma GCC visibility pop
