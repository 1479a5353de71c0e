/*
 * Fetches and parses one reply on the calling thread; the parse result is ignored and status stays
 * 0.
 */
#include "web/FetchApiReply.h"

#include "web/JsonToJuceReader.h"
#include "web/WebConnection.h"

ApiReply fetchApiReply (const juce::URL& url)
{
    ApiReply reply;
    reply.url = url;
    reply.replyText = WebConnection::fetchText (url, true, fetchApiReplyTimeoutMs);
    JsonToJuceReader::parse (reply.replyText, reply.tree);
    reply.receivedAt = juce::Time::getMillisecondCounter();
    return reply;
}
