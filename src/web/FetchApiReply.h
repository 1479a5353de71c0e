// A request whose answer the caller needs before it can go on, without a client:
// no queue, nothing stored, no change message.
#pragma once

#include "web/ApiRecords.h"

// Posts url's parameters in the body and reads the whole answer on the calling thread
// (5000 ms without progress gives up). The reply holds url, the text (empty without an
// answer), the text as a "response" tree (empty when it is no JSON) and the millisecond
// counter at arrival. Blocks; any thread but audio.
ApiReply fetchApiReply (const juce::URL& url);

constexpr int fetchApiReplyTimeoutMs = 5000;
