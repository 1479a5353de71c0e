// The one way this system opens a connection to the web service.
//
// Only https is spoken: the network back end knows many other schemes (gopher, dict,
// smtp, file...) that would let a link from a reply or a state send chosen bytes to any
// local port. Plain http is accepted only for the service root or the web site root
// itself while that is a loopback address (the tests' stand-ins). The first request and every redirect are held
// to this.
//
// Redirects are followed here rather than by the network back end. 301, 302 and 303
// continue as a GET without body. 307 and 308 repeat the method and body, but a body
// (which may carry the e-mail or a password) goes only to the same scheme, host and
// port: a 307 or 308 of a request with a body to another origin is refused. No request
// carries credential headers; callers may add plain header lines, which every hop sends. A refused hop, or one more than maxRedirects, leaves no
// stream.
#pragma once

#include <juce_core/juce_core.h>

class WebConnection  : private juce::WebInputStream::Listener
{
public:
    // parametersInBody: post the URL's parameters form-encoded (a multipart post when it
    // carries files); otherwise a GET with the parameters in the address.
    // timeoutMs: how long opening may go without progress (connecting, sending the body,
    // waiting for the answer) before it is abandoned, and how long a transfer may stall;
    // 0 = no limit.
    WebConnection (const juce::URL& url, bool parametersInBody, int timeoutMs);

    // Longest reply read as text: far past any the service sends, short of one that
    // would take seconds to read as JSON.
    static constexpr int maxReplyBytes = 2 * 1024 * 1024;
    ~WebConnection();

    // Header lines ("Name: value", without line ends) sent with every request of this
    // connection; call before open(). False, and nothing kept, when a line is malformed
    // or names a credential or a header the connection sets itself.
    bool setExtraHeaders (const juce::StringArray& lines);

    // Whether one header line may be given to setExtraHeaders. Any thread.
    static bool isAllowedHeaderLine (const juce::String& line);

    // Connects, following redirects. False when no stream could be opened (refused,
    // cancelled, timed out or closed without reply). Blocks the calling thread.
    bool open();

    // The open stream, after open() returned true; null otherwise.
    juce::WebInputStream* getStream() const noexcept { return stream.get(); }

    // The HTTP status of the final answer; -1 before a stream was opened.
    int getStatusCode() const noexcept { return statusCode; }

    // The whole reply as text; empty when no stream is open or the reply is longer than
    // maxBytes (said in the log).
    juce::String readEntireText (int maxBytes = maxReplyBytes);


    // Abandons the connection: a blocked open() or read returns soon. Any thread.
    void cancel();
    bool isCancelled() const;

    // True once the connection was cancelled, has no stream or its stream reports an
    // error. Any thread: the stream's own error check reads what cancel() tears down,
    // so it is asked only under the lock cancel() holds.
    bool hasFailed() const;

    // Opens url and reads its whole reply on the calling thread; empty without a stream.
    static juce::String fetchText (const juce::URL& url, bool parametersInBody, int timeoutMs);

    static constexpr int maxRedirects = 5;

    // Whether an address may be requested at all (see above). Any thread.
    static bool isAllowedAddress (const juce::String& address);

    enum class Hop
    {
        refuse,
        followWithBody,   // same method and body
        followWithoutBody // a GET, or a repeat of a request that had no body
    };

    // What to do with a redirect `status` from `from` to the absolute address `to`.
    static Hop decideHop (const juce::String& from, const juce::String& to, int status, bool hasBody);

    // Time of the latest progress while opening (Time::getMillisecondCounterHiRes()).
    double getLastProgressMs() const noexcept { return lastProgressMs.load(); }
    int getTimeoutMs() const noexcept { return timeoutMs; }

private:
    bool postDataSendProgress (juce::WebInputStream&, int bytesSent, int totalBytes) override;
    bool replaceStream (std::unique_ptr<juce::WebInputStream> next);

    const juce::URL initialUrl;
    const bool initialParametersInBody;
    const int timeoutMs;
    juce::String extraHeaders;  // CR LF ended lines

    mutable juce::CriticalSection lock;  // guards stream against cancel() from other threads
    std::unique_ptr<juce::WebInputStream> stream;
    bool cancelled = false;
    int statusCode = -1;
    std::atomic<double> lastProgressMs { 0.0 };

    JUCE_DECLARE_NON_COPYABLE (WebConnection)
};
