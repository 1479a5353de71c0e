// Follows a parameter's value on the message thread through the parameter's
// change messages, which it sends safely from any thread (off the message
// thread they wait for its notifier's tick). The framework's ParameterAttachment
// would instead post a message from the audio thread whenever the host
// automates the value: a lock and perhaps an allocation there. The parameter
// may go first (its processor removed while a view of it is still open): the
// follower then falls silent. Message thread only.
#pragma once

#include "core/MidiParam.h"

#include <functional>

class ParameterFollower : private juce::ChangeListener
{
public:
    ParameterFollower (MidiParam& parameterToFollow, std::function<void (float)> onValueChange)
        : param (&parameterToFollow), callback (std::move (onValueChange))
    {
        parameterToFollow.addChangeListener (this);
    }

    ~ParameterFollower() override
    {
        if (auto* p = param.get())
            p->removeChangeListener (this);
    }

    // Calls back with the value now; nothing once the parameter is gone.
    void sendInitialUpdate()
    {
        if (param == nullptr)
            return;

        last = param->getValue();
        callback (last);
    }

private:
    // Change messages also tell of other changes (held, learning, colour):
    // only a moved value calls back.
    void changeListenerCallback (juce::ChangeBroadcaster*) override
    {
        if (param == nullptr)
            return;

        const auto value = param->getValue();

        if (value == last)
            return;

        last = value;
        callback (value);
    }

    juce::WeakReference<MidiParam> param;
    std::function<void (float)> callback;
    float last = 0.0f;

    JUCE_DECLARE_NON_COPYABLE (ParameterFollower)
};
