// What the web client's requests are built from: the service address and the user.
#pragma once

#include "plugin/Globals.h"
#include "plugin/ProductIdentity.h"
#include "web/ServiceAddress.h"

#include <juce_core/juce_core.h>

namespace request_parts
{
// The service root followed by path.
inline juce::URL serviceUrl (const juce::String& path)
{
    return juce::URL (getServiceRoot() + path);
}

// The logged-in user's e-mail, empty when there is none.
inline juce::String userEmail()
{
    return apiUserData["email"].toString();
}

// The user's e-mail while someone is logged in; empty for none or the logged-out placeholder.
inline juce::String loggedInEmail()
{
    const auto email = userEmail();
    return email == loggedOutUserEmail ? juce::String() : email;
}

// A product name without the maker's "TH " prefix, as the preset paths want it.
inline juce::String withoutMakerPrefix (const juce::String& productName)
{
    return productName.startsWith ("TH ") ? productName.substring (3) : productName;
}

// The logged-in user's id, -1 while nobody is logged in.
inline int userId()
{
    return apiUserData.hasProperty ("id") ? (int) apiUserData["id"] : -1;
}
} // namespace request_parts
