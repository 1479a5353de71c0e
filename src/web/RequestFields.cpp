/*
 * Builds service URLs and reads the user's fields afresh from the shared user tree at each call.
 */
#include "web/RequestFields.h"

#include "plugin/Globals.h"
#include "web/ServiceAddress.h"

juce::URL serviceRequest (const juce::String& path)
{
    return juce::URL (getServiceRoot() + path);
}

juce::String currentUserEmail()
{
    return apiUserData["email"].toString();
}

int currentUserId()
{
    return apiUserData.hasProperty ("id") ? (int) apiUserData["id"] : -1;
}
