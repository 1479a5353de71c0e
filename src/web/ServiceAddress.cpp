#include "web/ServiceAddress.h"

namespace
{
constexpr const char* defaultServiceRoot = "https://api.tarnhollowsoftware.com";

juce::SpinLock& rootLock()
{
    static juce::SpinLock lock;
    return lock;
}

// KETTLERUN_SERVICE_ROOT, when set, replaces the maker's address from the start: a
// test host loading the built module cannot reach the module's own copy of it.
juce::String& root()
{
    static juce::String value = []
    {
        const auto given = juce::SystemStats::getEnvironmentVariable ("KETTLERUN_SERVICE_ROOT", {}).trim();
        return (given.isNotEmpty() ? given : juce::String (defaultServiceRoot)).trimCharactersAtEnd ("/");
    }();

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
