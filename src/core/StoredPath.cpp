/*
 * Collapses doubled backslashes before converting, since afterwards they would be double slashes.
 */
#include "core/StoredPath.h"

juce::String fixStoredPath (const juce::String& path)
{
    return path.replace ("\\\\", "\\").replaceCharacter ('\\', '/');
}
