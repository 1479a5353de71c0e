/*
 * Derives the product's display name from the plug-in name set at build time, and filters free
 * text down to characters that suit tree and property names.
 */
#include "plugin/ProductIdentity.h"

const char* const loggedOutUserEmail = "nobody@tarnhollowsoftware.com";

juce::String getProductName()
{
    const juce::String fullName (JucePlugin_Name);
    const juce::String makerPrefix ("TH ");
    return fullName.startsWith (makerPrefix) ? fullName.substring (makerPrefix.length()) : fullName;
}

juce::String makeIdentifier (const juce::String& text)
{
    juce::String result;
    // Filtering only drops characters, so the input's UTF-8 size is room enough.
    result.preallocateBytes (text.getNumBytesAsUTF8());

    for (auto c : text)
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')
            result += c;

    return result;
}
