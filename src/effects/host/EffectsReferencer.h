// Lets a view point at an effects host it does not own and that may go first.
// It relays the host's change messages and rebinds its own parameters to the
// host's own list whenever it is aimed at another host. Message thread only.
#pragma once

#include "core/ObjectWithParamArray.h"
#include "effects/host/EffectsHost.h"

class EffectsReferencer : public juce::ChangeBroadcaster,
                          public juce::ChangeListener,
                          public juce::ReferenceCountedObject,
                          public ObjectWithParamArray
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<EffectsReferencer>;

    static constexpr int numMetaParameters = 10;

    // With a host: ten parameters "FXmeta0".."FXmeta9", not yet bound to it.
    explicit EffectsReferencer (EffectsHost* host);
    EffectsReferencer();
    ~EffectsReferencer() override;

    void setEffectsHost (EffectsHost* newHost);
    EffectsHost* getEffectsHost() const { return host.get(); }

    // The referenced host's display name, "none" when it is gone.
    juce::String getHostName() const;

    void changeListenerCallback (juce::ChangeBroadcaster*) override { sendChangeMessage(); }

    juce::Value name { juce::var ("dynamic item") };

private:
    juce::WeakReference<EffectsHost> host;

    JUCE_DECLARE_WEAK_REFERENCEABLE (EffectsReferencer)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EffectsReferencer)
};
