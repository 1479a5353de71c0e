/*
 * Keeps two base addresses in function-local statics, each set at first use from an environment
 * variable or a built-in default. Reads and writes share one spin lock, so a reader gets a whole
 * string while another thread replaces it.
 */
#include "web/ServiceAddress.h"

namespace
{
constexpr const char* defaultServiceRoot = "https://api.tarnhollowsoftware.com";
constexpr const char* defaultSiteRoot = "https://www.tarnhollowsoftware.com";

juce::SpinLock& rootLock()
{
    static juce::SpinLock lock;
    return lock;
}

juce::String initialRoot (const char* variable, const char* fallback)
{
    // A blank variable counts as unset.
    const auto given = juce::SystemStats::getEnvironmentVariable (variable, {}).trim();
    return (given.isNotEmpty() ? given : juce::String (fallback)).trimCharactersAtEnd ("/");
}

// KETTLERUN_SERVICE_ROOT, when set, replaces the maker's address from the start: a
// test host loading the built module cannot reach the module's own copy of it.
juce::String& root()
{
    static juce::String value = initialRoot ("KETTLERUN_SERVICE_ROOT", defaultServiceRoot);
    return value;
}

juce::String& siteRoot()
{
    static juce::String value = initialRoot ("KETTLERUN_SITE_ROOT", defaultSiteRoot);
    return value;
}

// Takes the accessor rather than the string, so that the first call's initialisation happens under
// the lock too.
juce::String readRoot (juce::String& (*which)())
{
    const juce::SpinLock::ScopedLockType sl (rootLock());
    return which();
}

void writeRoot (juce::String& (*which)(), const juce::String& newRoot)
{
    const juce::SpinLock::ScopedLockType sl (rootLock());
    which() = newRoot.trimCharactersAtEnd ("/");
}
} // namespace

juce::String getServiceRoot() { return readRoot (root); }
void setServiceRoot (const juce::String& newRoot) { writeRoot (root, newRoot); }

juce::String getSiteRoot() { return readRoot (siteRoot); }
void setSiteRoot (const juce::String& newRoot) { writeRoot (siteRoot, newRoot); }
