/*
 * The flag given to toString() decides whether the parameters are included.
 */
#include "web/ApiRecords.h"

juce::String requestTextOf (const juce::URL& url)
{
    return url.toString (true);
}

juce::String requestAddressOf (const juce::URL& url)
{
    return url.toString (false);
}
