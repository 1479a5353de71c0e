/*
 * Checks the helpers that give an effect its buses, its parameters and its play head, and the
 * factory that makes effects from a type code. The small owner class holds a real gain effect as a
 * member and shows that effect's one gain twice in its own parameter list, so a value written at
 * one place can be read back at the others. The same owner either hands the play head on to its
 * member or keeps it to itself, and the audio that comes out shows which. Parameters are added
 * first and registered once afterwards, and the tests read them back by that order.
 */
#include "core/TestProcessor.h"
#include "effects/EffectHarness.h"
#include "effects/dynamics/EffectFrame.h"
#include "effects/dynamics/GainProcessor.h"
#include "effects/dynamics/MultiBandEQProcessor.h"
#include "support/AudioBuffers.h"

#include <gtest/gtest.h>

namespace
{
using namespace testing_support;

// An owner that runs a gain effect as a member through its block loop and
// shows the member's gain under two proxies.
class OwnerWithMember : public TestProcessor
{
public:
    // The order of the calls is the order of the list the tests read: "Mix" at index 0, "Lo Gain"
    // at 1, "Out Gain" at 2. registerParameters comes last, when all three are in place.
    explicit OwnerWithMember (bool forwards) : TestProcessor ("Owner"), forwardsPlayHead (forwards)
    {
        EffectFrame::addPlainProxy (*this, mixParam);
        plainProxy = EffectFrame::addPlainProxy (*this, *member.gain, "Lo Gain");
        namedProxy = EffectFrame::addNamedProxy (*this, "Out Gain", *member.gain);
        registerParameters();

        // Goes through the member's processBlock, not straight to its gain code, so that the
        // member's own play head decides whether it processes. The lambda keeps this, so it must
        // not be called after the owner is gone.
        hook = [this] (juce::AudioBuffer<float>& b, juce::MidiBuffer& m) { member.processBlock (b, m); };
    }

    // Either way the owner itself ends up with the play head; only the first branch also reaches
    // the effects listed in the braces. A second member effect would have to be added to that
    // list.
    void setPlayHead (juce::AudioPlayHead* head) override
    {
        if (forwardsPlayHead)
            EffectFrame::forwardPlayHead (*this, head, { &member });
        else
            InternalPlugin::setPlayHead (head);
    }

    // The member is prepared with the owner's rate and block size, which has to happen before the
    // hook runs it.
    void prepare (double rate, int block) override { member.prepareToPlay (rate, block); }

    const bool forwardsPlayHead;
    GainProcessor member;
    // Both pointers are borrowed from the owner's parameter list and are not deleted here.
    MidiParam* plainProxy = nullptr;
    MidiParam* namedProxy = nullptr;
};

TEST (EffectFrame, BusesAreStereoInAndOut)
{
    MessageThreadOwned<GainProcessor> gain;

    // The counts are asserted, not just expected, because the bus at index 0 is dereferenced right
    // after.
    ASSERT_EQ (gain->getBusCount (true), 1);
    ASSERT_EQ (gain->getBusCount (false), 1);
    EXPECT_EQ (gain->getBus (true, 0)->getName(), "In");
    EXPECT_EQ (gain->getBus (false, 0)->getName(), "Out");
    EXPECT_EQ (gain->getTotalNumInputChannels(), 2);
    EXPECT_EQ (gain->getTotalNumOutputChannels(), 2);
}

// With the range 1 to 1001 and 101 at the centre, four different numbers go in, so a mix-up
// between skew centre, default and initial value shows up. The parameter starts at the initial
// value 11, not at the default 251.
TEST (EffectFrame, OwnParameterTakesRangeSkewDefaultAndInitialValue)
{
    MessageThreadOwned<> proc;
    MidiParam* p = nullptr;

    runOnMessageThread ([&]
                        {
                            EffectFrame::ParameterSetup s;
                            s.units = "ms";
                            s.start = 1.0f;
                            s.end = 1001.0f;
                            s.useSkewCentre = true;
                            s.skewCentre = 101.0f;
                            s.defaultValue = 251.0f;
                            s.initialValue = 11.0f;
                            p = EffectFrame::addOwnParameter (*proc, "Attack Time", s);
                        });

    EXPECT_EQ (proc->getParameterById (0), p);
    // The identifier is the name without its space.
    EXPECT_EQ (p->getIdentifier().toString(), "AttackTime");
    EXPECT_EQ (p->getUnits(), "ms");
    EXPECT_FLOAT_EQ (p->getRangeStart(), 1.0f);
    EXPECT_FLOAT_EQ (p->getRangeEnd(), 1001.0f);
    EXPECT_NEAR (p->getRange().convertTo0to1 (101.0f), 0.5f, 1.0e-6f);
    // (251 - 1) / 1000 = 0.25, whereas the skewed range would put 251 at about 0.66.
    EXPECT_NEAR (p->getDefaultProportion(), 0.25f, 1.0e-6f); // the linear position, not the skewed one
    EXPECT_NEAR (p->getPlainValue(), 11.0f, 1.0e-3f);
}

TEST (EffectFrame, ProxiesShareTheValueAndKeepOrTakeTheirIdentifier)
{
    MessageThreadOwned<OwnerWithMember> owner (true);
    auto& gain = *owner->member.gain;

    EXPECT_EQ (owner->getParameterById (0)->getIdentifier().toString(), "Mix");
    EXPECT_EQ (owner->getParameterById (0)->getName (100), "Mix");

    // A plain proxy renamed for show is still saved under its source's key.
    EXPECT_EQ (owner->plainProxy->getName (100), "Lo Gain");
    EXPECT_EQ (owner->plainProxy->getIdentifier().toString(), "Gain");
    EXPECT_EQ (owner->namedProxy->getIdentifier().toString(), "OutGain");

    // Written through one proxy, the value must appear both in the member's own parameter and in
    // the other proxy; the write to the member further down checks the opposite direction.
    owner->plainProxy->setPlainValue (-12.0f);
    EXPECT_FLOAT_EQ (gain.getPlainValue(), -12.0f);
    EXPECT_FLOAT_EQ (owner->namedProxy->getPlainValue(), -12.0f);

    gain.setPlainValue (6.0f);
    EXPECT_FLOAT_EQ (owner->plainProxy->getPlainValue(), 6.0f);

    // The host sees the owner's list in order, proxies included.
    ASSERT_EQ (owner->getParameters().size(), 3);
    EXPECT_EQ (owner->getParameters()[1], owner->plainProxy);
}

// "Enabled" is saved as "intPlugEnabled": a plain proxy keeps that key, not
// one made from the name it shows.
TEST (EffectFrame, PlainProxyKeepsAnIdentifierThatDiffersFromItsName)
{
    MessageThreadOwned<> proc;
    MidiParam* p = nullptr;
    runOnMessageThread ([&] { p = EffectFrame::addPlainProxy (*proc, proc->enabledParam); });

    EXPECT_EQ (p->getName (100), "Enabled");
    EXPECT_EQ (p->getIdentifier().toString(), "intPlugEnabled");
    // The same value object, not an equal copy, is what ties the proxy to its source.
    EXPECT_EQ (p->getValueObject(), proc->enabledParam.getValueObject());
}

// A member run through its block loop outputs silence until its owner hands
// on the play head; an owner that forwards it makes the member process.
TEST (EffectFrame, OwnersForwardThePlayHeadToMembers)
{
    StaticPlayHead head;

    for (bool forwards : { false, true })
    {
        SCOPED_TRACE (forwards ? "forwarding" : "not forwarding");
        MessageThreadOwned<OwnerWithMember> owner (forwards);

        runOnMessageThread ([&]
                            {
                                owner->setPlayHead (&head);
                                owner->setPlayHead (nullptr); // ignored, by owner and member alike
                                owner->prepareToPlay (44100.0, 512);
                            });

        EXPECT_EQ (owner->getPlayHead(), &head);
        EXPECT_EQ (owner->member.getPlayHead(), forwards ? &head : nullptr);

        // Sample 1000 lies in the second block of 512, after the gain effect's fade-in over its
        // first block, so a member that processes gives the full 0.5 there.
        const auto out = runInBlocks (*owner, makeBuffer (2, 1024, [] (int, int) { return 0.5f; }), { 512 });
        EXPECT_FLOAT_EQ (out.getSample (0, 1000), forwards ? 0.5f : 0.0f);
    }
}

TEST (EffectFrame, FactoryMakesTheEffectsOfItsCodes)
{
    struct Case { int code; const char* name; int parameters; };

    // The count of the equaliser's parameters and the size of the host's list must agree: a
    // parameter registered twice would make the list longer than the count.
    for (const auto& c : { Case { 40, "Gain", 1 }, Case { 5, "MultiBand EQ", 7 } })
    {
        FactoryEffect effect (c.code);
        ASSERT_NE (effect.get(), nullptr) << c.code;
        EXPECT_EQ (effect->getName(), c.name);
        EXPECT_EQ (effect->typeCode, c.code);
        EXPECT_EQ (effect->getPluginDescription().uniqueId, c.code);
        EXPECT_EQ (effect->getParameterCount(), c.parameters);
        EXPECT_EQ (effect->getParameters().size(), c.parameters) << "registered once, in list order";
    }

    runOnMessageThread ([]
                        {
                            // A code without an effect gives null. The unique_ptr takes ownership,
                            // so an effect returned by mistake would still be deleted.
                            for (int code : { -1, 0, 31, 1000 })
                                EXPECT_EQ (std::unique_ptr<InternalPlugin> (InternalPlugin::createInternalEffect (code)), nullptr)
                                    << code;
                        });
}
} // namespace
