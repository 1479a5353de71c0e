#include "web/ServiceAddress.h"

namespace
{
constexpr const char* defaultServiceRoot = "https://api.tarnhollowsoftware.com";

juce::SpinLock& rootLock()
{
    static juce::SpinLock lock;
    return lock;
}

juce::String& root()
{
    static juce::String value (defaultServiceRoot);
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
