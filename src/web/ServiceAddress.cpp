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
} // namespace

juce::String getServiceRoot()
{
    const juce::SpinLock::ScopedLockType sl (rootLock());
    return root();
}

void setServiceRoot (const juce::String& newRoot)
{
    const juce::SpinLock::ScopedLockType sl (rootLock());
    root() = newRoot.trimCharactersAtEnd ("/");
}

juce::String getSiteRoot()
{
    const juce::SpinLock::ScopedLockType sl (rootLock());
    return siteRoot();
}

void setSiteRoot (const juce::String& newRoot)
{
    const juce::SpinLock::ScopedLockType sl (rootLock());
    siteRoot() = newRoot.trimCharactersAtEnd ("/");
}
