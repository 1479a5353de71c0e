// How the account views find the service's user records among their client's replies.
#pragma once

#include "web/API_Adaptor.h"
#include "web/ApiRecords.h"
#include "web/RequestParts.h"

namespace account_replies
{
// A reply to "/registration/get_user_info/", whatever its fields.
inline bool isUserInfo (const ApiReply& reply)
{
    return requestAddressOf (reply.url) == requestAddressOf (request_parts::serviceUrl ("/registration/get_user_info/"));
}

// The id a user-info request asked for; -1 for a request by e-mail.
inline int requestedUserId (const ApiReply& reply)
{
    const auto index = reply.url.getParameterNames().indexOf ("user_id");
    return index >= 0 ? reply.url.getParameterValues()[index].getIntValue() : -1;
}
// The client's replies, oldest first, copied under its lock; old ones are dropped
// first once more than nine are kept.
inline std::vector<ApiReply> takeReplies (API_Adaptor& client)
{
    if (client.replies.size() > 9)
        client.purgeOldReplies();

    return client.replies.copyAll();
}
} // namespace account_replies
