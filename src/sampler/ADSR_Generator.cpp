/*
 * Shapes audio with an attack, decay, sustain and release envelope whose curves are cached per
 * whole millisecond and computed on first use. The parameters supply stage times, slopes and
 * sustain level; applyTo reads them again for each buffer, then runs the stages sample by sample,
 * while advance moves the same state by a block without touching audio. startAttack and release
 * set the stage first and then search its curve for the time that matches the present level, so a
 * change of stage continues from there. State, level and stage time are atomics shared by all
 * these paths.
 */
#include "sampler/ADSR_Generator.h"

#include "plugin/MySharedData.h"

#include <cmath>

namespace
{
// Ends of the stages in the per-sample run: judged on the level, not the time.
constexpr float attackEndLevel = 0.995f;
constexpr float decayEndDistance = 0.001f;
constexpr float releaseEndLevel = 0.000001f;

// The resume search walks the stage in 1 % steps.
constexpr int retriggerSteps = 100;

// The parameter's range ends at -80 dB, which is still a gain of 0.0001; a plain value at or below
// this one gives true zero.
constexpr float silenceDb = -100.0f;
constexpr float loadedStageMax = 6000.0f;

const juce::String msUnits ("ms");
const juce::String measUnits ("meas");
const juce::String dbUnits ("dB");
const juce::String percentUnits ("%");

struct ParameterSetup
{
    const char* name;
    const char* units;
    float start, end;
    float skew;        // 0: skew for a centre of `centre`
    float centre;
    float defaultValue; // normalised
    // In the row's own units, unlike defaultValue: the attack starts at 0.1 ms.
    float initialValue;
};

// The rows follow the parameter indices, since the constructor pairs setups[i] with getParameter
// (i).
const ParameterSetup setups[ADSR_Generator::numParameters] = {
    { "Attack", "ms", 0.1f, 6000.0f, 0.3f, 0.0f, 0.05f, 0.1f },
    { "Decay", "ms", 0.1f, 5000.0f, 0.3f, 0.0f, 0.1f, 0.2f },
    { "Sustain", "dB", -80.0f, 0.0f, 0.0f, -6.0f, 1.0f, 0.0f },
    { "Release", "ms", 1.0f, 5000.0f, 0.3f, 0.0f, 0.3f, 50.0f },
    { "Attack Slope", "%", -100.0f, 100.0f, 1.0f, 0.0f, 0.3f, 0.0f },
    { "Decay Slope", "%", -100.0f, 100.0f, 1.0f, 0.0f, 0.7f, 0.0f },
    { "Release Slope", "%", -100.0f, 100.0f, 1.0f, 0.0f, 0.7f, 0.0f },
};

// jlimit alone would pass a NaN through, because both of its comparisons fail.
float clampStage (float ms) noexcept
{
    // NaN gives the shortest stage rather than poisoning the caches.
    return std::isnan (ms) ? ADSR_Generator::minStageMs
                           : juce::jlimit (ADSR_Generator::minStageMs, ADSR_Generator::maxStageMs, ms);
}

// Sets the plain mode's full and current range, keeping its skew.
void setPlainRange (MidiParam& param, float start, float end)
{
    if (auto* vo = param.getValueObject())
    {
        vo->plainSettings.setRange (start, end);
    }
}
} // namespace

//==============================================================================
WaveformCacher::WaveformCacher()
    : shared (MySharedData::getInstance())
{
    // Lets setLength grow the table without allocating under its spin lock, as long as the stage
    // fits the reserved count.
    entries.reserve ((size_t) reservedEntries);
}

WaveformCacher::~WaveformCacher() = default;

// Empties the cache even when the length is unchanged. The table grows but never shrinks here;
// surplus entries beyond a shorter stage come out as 1, because computeValue holds the time at the
// length.
void WaveformCacher::setLength (float ms)
{
    // One more than the rounded-up length, so that index exists too: 250.5 ms gives 252 entries, 0
    // to 251.
    const auto wanted = (size_t) std::ceil (juce::jmax (0.0f, ms)) + 1;

    const juce::SpinLock::ScopedLockType sl (lock);
    length.store (ms, std::memory_order_relaxed);
    std::fill (entries.begin(), entries.end(), notComputed);

    if (entries.size() < wanted)
        entries.resize (wanted, notComputed);
}

void WaveformCacher::clearCache()
{
    const juce::SpinLock::ScopedLockType sl (lock);
    std::fill (entries.begin(), entries.end(), notComputed);
}

// Returns false only for an index outside the table. A missing value is computed with the lock
// released, so other threads need not spin meanwhile; two threads may then compute the same entry.
bool WaveformCacher::readEntry (size_t index, float& value)
{
    {
        const juce::SpinLock::ScopedLockType sl (lock);

        if (index >= entries.size())
            return false;

        value = entries[index];
    }

    if (value != notComputed)
        return true;

    value = computeValue ((float) index);

    const juce::SpinLock::ScopedLockType sl (lock);

    // The lock was given up in between, so the index is checked again before the write.
    if (index < entries.size())
        entries[index] = value;

    return true;
}

// Interpolates between the two neighbouring whole milliseconds: at 10.25 ms, entries of 0.2 and
// 0.3 give 0.225. NaN and negative times count as 0.
float WaveformCacher::getValue (float ms)
{
    const auto t = std::isnan (ms) ? 0.0f : juce::jmax (0.0f, ms);
    const auto i = (size_t) t;
    const auto j = (size_t) std::ceil (t);

    {
        const juce::SpinLock::ScopedLockType sl (lock);

        // The last entry already counts as the end of the stage: with 252 entries, any time above
        // 250 ms gives 1.
        if (j + 1 >= entries.size())
            return 1.0f;
    }

    float ei, ej;

    if (! readEntry (i, ei) || ! readEntry (j, ej))
        return 1.0f;

    return ei + (ej - ei) * (t - (float) i);
}

//==============================================================================
BezierCacher::BezierCacher (MidiParam& slopeToFollow, bool shouldInvert)
    : slope (slopeToFollow), inverted (shouldInvert)
{
}

// Progress through the stage, from 0 to 1, as a quadratic Bezier curve with the slope as its
// middle control value b. With b = 0.5 it reduces to u, a straight line; with b = 0.7 the halfway
// point gives 0.5 * 0.7 + 0.25 = 0.6.
float BezierCacher::computeValue (float ms)
{
    const auto len = getLength();

    // Written this way round so that a NaN length also counts as a finished stage.
    if (! (len > 0.0f))
        return 1.0f;

    const auto u = juce::jlimit (0.0f, len, ms) / len;
    auto b = slope.getNormalisedValue();

    if (inverted)
        b = 1.0f - b;

    return 2.0f * u * (1.0f - u) * b + u * u;
}

//==============================================================================
ADSR_Generator::ADSR_Generator()
    : shared (MySharedData::getInstance())
{
    for (const auto& s : setups)
        parameters.add (new MidiParam (s.name, MidiParam::Range (0.0f, 1.0f)));

    // Registering as a change listener needs the message thread or its lock; a
    // constructor on another thread without a message manager goes on without it.
    const juce::MessageManagerLock mml;

    for (int i = 0; i < numParameters; ++i)
    {
        const auto& s = setups[i];
        auto& p = getParameter (i);
        p.setUnits (s.units);
        // The range comes before the skew, since a skew for a given centre depends on both ends,
        // and the plain value comes last, when the mapping is complete.
        p.setCurrentRange (s.start, s.end);

        if (s.skew > 0.0f)
            p.setSkew (s.skew);
        else
            p.setSkewForCentre (s.centre);

        p.setDefaultValue (s.defaultValue, true);
        p.setPlainValue (s.initialValue);
        p.addChangeListener (this);
    }

    // The caches keep references to the slope parameters and must exist before the stage setters
    // below, which size them. Inverting the attack makes a positive slope bend the level below the
    // straight line in all three stages.
    attackCache = std::make_unique<BezierCacher> (getParameter (attackSlopeIndex), true);
    decayCache = std::make_unique<BezierCacher> (getParameter (decaySlopeIndex), false);
    releaseCache = std::make_unique<BezierCacher> (getParameter (releaseSlopeIndex), false);

    setAttackTime (getParameter (attackIndex).getPlainValue());
    setDecayTime (getParameter (decayIndex).getPlainValue());
    setReleaseTime (getParameter (releaseIndex).getPlainValue());
    setSustainLevel (sustainFromParameter());
}

ADSR_Generator::~ADSR_Generator()
{
    // The message thread may be inside this envelope's or a parameter's change
    // callback; holding its lock, nothing of ours runs there while it goes.
    // A destructor on another thread without a message loop goes on without it.
    const juce::MessageManagerLock mml;

    for (auto* p : parameters)
        p->removeChangeListener (this);

    // Deleted here and not with the other members, because the lock is released when this body
    // ends.
    parameters.clear();

    // Our own pending change message is spent here, under the lock: once the
    // lock goes, the message thread finds nothing left to deliver to us.
    removeAllChangeListeners();
    // With the listeners already gone, this delivery calls nobody.
    dispatchPendingMessages();
}

//==============================================================================
void ADSR_Generator::prepare (int newSampleRate)
{
    // applyTo and advance divide by the rate, so an unusable one leaves the previous rate in
    // force.
    if (newSampleRate <= 0)
        return;

    sampleRate = (float) newSampleRate;

    // Raw values: units are not consulted until the next buffer's update.
    setAttackTime (getParameter (attackIndex).getPlainValue());
    setDecayTime (getParameter (decayIndex).getPlainValue());
    setReleaseTime (getParameter (releaseIndex).getPlainValue());
    setSustainLevel (sustainFromParameter());
}

// Milliseconds are taken as they are, and measures are converted with the host's tempo: half a
// measure of 4/4 at 120 bpm is 0.5 * 4 * 60000 / 120 = 1000 ms. With any other unit the stage
// keeps currentMs.
float ADSR_Generator::stageLengthFromParameter (const MidiParam& param, float currentMs) const
{
    const auto units = param.getUnits();
    const auto value = param.getPlainValue();

    if (units == msUnits)
        return clampStage (value);

    if (units == measUnits)
    {
        const auto position = shared->playHead.getPosition();
        auto bpm = position->getBpm().orFallback (120.0);
        int numerator = 4;

        if (const auto signature = position->getTimeSignature())
            numerator = signature->numerator;

        // Also catches NaN; a tempo of zero would divide by zero below.
        if (! (bpm > 0.0))
            bpm = 120.0;

        if (numerator <= 0)
            numerator = 4;

        return clampStage ((float) ((double) value * numerator * 60000.0 / bpm));
    }

    return currentMs;
}

// Turns the parameter into a gain from 0 to 1: -6 dB gives about 0.5, and 50 % gives 0.5. A value
// in any other unit is used as the gain itself, and NaN becomes silence.
float ADSR_Generator::sustainFromParameter() const
{
    const auto& param = getParameter (sustainIndex);
    const auto units = param.getUnits();
    auto s = param.getPlainValue();

    if (units == dbUnits)
        s = s <= silenceDb ? 0.0f : std::pow (10.0f, s / 20.0f);

    if (units == percentUnits)
        s /= 100.0f;

    return std::isnan (s) ? 0.0f : juce::jlimit (0.0f, 1.0f, s);
}

// Run at the start of each buffer because a tempo change alters stages set in measures without any
// parameter changing. Each stage setter also empties its cache, so curve values are computed
// afresh afterwards.
void ADSR_Generator::updateFromParameters()
{
    setAttackTime (stageLengthFromParameter (getParameter (attackIndex), getAttackTime()));
    setDecayTime (stageLengthFromParameter (getParameter (decayIndex), getDecayTime()));
    setReleaseTime (stageLengthFromParameter (getParameter (releaseIndex), getReleaseTime()));
    setSustainLevel (sustainFromParameter());
}

// The cache gets the clamped time, not the argument, so that the curve and the stage's end in
// advance agree. The decay and release setters do the same.
void ADSR_Generator::setAttackTime (float ms)
{
    attackMs.store (clampStage (ms), std::memory_order_relaxed);
    attackCache->setLength (getAttackTime());
}

void ADSR_Generator::setDecayTime (float ms)
{
    decayMs.store (clampStage (ms), std::memory_order_relaxed);
    decayCache->setLength (getDecayTime());
}

void ADSR_Generator::setReleaseTime (float ms)
{
    releaseMs.store (clampStage (ms), std::memory_order_relaxed);
    releaseCache->setLength (getReleaseTime());
}

void ADSR_Generator::setSustainLevel (float newLevel)
{
    sustainLevel.store (std::isnan (newLevel) ? 0.0f : juce::jlimit (0.0f, 1.0f, newLevel), std::memory_order_relaxed);
}

// Read only when an attack ends, so a change does not disturb a decay already running. Without
// decay, the level goes straight from the attack's end to the sustain level.
void ADSR_Generator::setUseDecay (bool shouldUseDecay)
{
    useDecay.store (shouldUseDecay);
    sendChangeMessage();
}

//==============================================================================
float ADSR_Generator::getStageValue (float ms)
{
    // The caches hold progress from 0 to 1, which is mapped here to a level: with sustain at 0.5,
    // a decay progress of 0.6 gives 1 - 0.5 * 0.6 = 0.7. The release curve runs from 1 to 0
    // whatever the sustain level, so a release from a lower level has to start part of the way in.
    switch (state.load())
    {
        case attackState: return attackCache->getValue (ms);
        case decayState: return 1.0f - (1.0f - getSustainLevel()) * decayCache->getValue (ms);
        case sustainState: return getSustainLevel();
        case releaseState: return 1.0f - releaseCache->getValue (ms);
        default: return 0.0f;
    }
}

void ADSR_Generator::applyTo (juce::AudioBuffer<float>& buffer)
{
    updateFromParameters();

    const auto numSamples = buffer.getNumSamples();
    const auto numChannels = buffer.getNumChannels();

    // An attack is exempt because it may begin at level zero. In any other stage silence ends the
    // envelope, a sustain level of zero included; the sounding flag is left for isActive to clear.
    if (level.load() == 0.0f && state.load() != attackState)
    {
        state.store (idleState);
        buffer.clear();
        return;
    }

    const auto msPerSample = 1000.0f / sampleRate;
    const auto s = getSustainLevel();
    auto t = stageTime.load (std::memory_order_relaxed);
    auto current = level.load();
    auto* left = numChannels > 0 ? buffer.getWritePointer (0) : nullptr;
    auto* right = numChannels > 1 ? buffer.getWritePointer (1) : nullptr;

    for (int i = 0; i < numSamples; ++i)
    {
        // Time moves first, then the stage is judged on the previous sample's level, so a new
        // stage already shapes the current sample.
        t += msPerSample;

        switch (state.load())
        {
            case attackState:
                if (current >= attackEndLevel)
                {
                    if (useDecay.load())
                    {
                        state.store (decayState);
                        t = 0.0f;
                    }
                    else
                    {
                        // The time is not reset, since the sustain level does not depend on it.
                        state.store (sustainState);
                    }
                }
                break;

            case decayState:
                // Also true when the sustain level has been raised above the current level, which
                // ends the decay early.
                if (current - s <= decayEndDistance)
                {
                    current = s;
                    state.store (sustainState);
                }
                break;

            case releaseState:
                if (current <= releaseEndLevel)
                {
                    state.store (idleState);
                    current = 0.0f;
                    sounding.store (false);
                    t = 0.0f;
                }
                break;

            default:
                break;
        }

        current = getStageValue (t);
        level.store (current, std::memory_order_relaxed); // a plain store: an exchange is a locked instruction

        if (left != nullptr)
            left[i] *= current;

        if (right != nullptr)
            right[i] *= current;
    }

    stageTime.store (t, std::memory_order_relaxed);

    if (numSamples > 0 && numChannels > 0)
    {
        const auto rms0 = buffer.getRMSLevel (0, 0, numSamples);
        // Mono counts its one channel twice, so the average below stays that channel's own level.
        const auto rms1 = numChannels > 1 ? buffer.getRMSLevel (1, 0, numSamples) : rms0;
        outputLevel.store (0.5f * rms1 + 0.5f * rms0, std::memory_order_relaxed);
    }
}

// Moves the envelope on by a whole block and returns the level at its end. Stages end on time
// here, using the times last set, and one call may pass through several of them.
float ADSR_Generator::advance (int numSamples)
{
    auto t = stageTime.load (std::memory_order_relaxed) + (float) numSamples * 1000.0f / sampleRate;

    if (state.load() == attackState && t >= getAttackTime())
    {
        if (useDecay.load())
        {
            // The overshoot carries over: with a 10 ms attack, a time of 12 ms becomes 2 ms into
            // the decay.
            t -= getAttackTime();
            state.store (decayState);
        }
        else
        {
            state.store (sustainState);
        }
    }

    // The level tested is still the one stored before this call; until it is close enough to the
    // sustain level, the decay goes on past its time.
    if (state.load() == decayState && t >= getDecayTime() && level.load() - getSustainLevel() <= decayEndDistance)
    {
        t = 0.0f;
        level.exchange (getSustainLevel());
        state.store (sustainState);
    }

    if (state.load() == releaseState && t >= getReleaseTime())
    {
        state.store (idleState);
        level.exchange (0.0f);
        sounding.store (false);
        t = 0.0f;
    }

    stageTime.store (t, std::memory_order_relaxed);
    const auto value = getStageValue (t);
    level.exchange (value);
    return value;
}

//==============================================================================
float ADSR_Generator::searchRetriggerTime (float span, bool rising)
{
    // Finds the first step whose value passes the current level, or the end of the span if none
    // does. getStageValue follows the state, so the stage to search must already be set. For a
    // straight 200 ms attack at level 0.5, step 50 only equals the level, so step 51 gives 102 ms.
    const auto current = level.load();

    for (int k = 0; k <= retriggerSteps; ++k)
    {
        const auto x = (float) k / (float) retriggerSteps * span;
        const auto v = getStageValue (x);

        if (rising ? v > current : v < current)
            return x;
    }

    return span;
}

float ADSR_Generator::getRetriggerTime()
{
    switch (state.load())
    {
        case attackState:
        {
            // The parameter's own value: in measures the search spans that many ms.
            const auto span = getParameter (attackIndex).getPlainValue();
            const auto current = level.load();

            // The search looks for a strictly higher value and would skip the start of the curve.
            if (current == 0.0f)
                return 0.0f;

            if (current == 1.0f)
                return span;

            return searchRetriggerTime (span, true);
        }

        case releaseState:
        {
            const auto span = getParameter (releaseIndex).getPlainValue();

            // Nothing on the curve lies below zero, so a silent envelope goes directly to the end
            // of its release.
            if (level.load() == 0.0f)
                return span;

            return searchRetriggerTime (span, false);
        }

        default:
            return 0.0f;
    }
}

// Without fromZero the level is kept, and a retriggered note rises from its present loudness
// instead of dropping to silence first. The state is stored before the search, which depends on
// it. Returns the time at which the attack begins.
float ADSR_Generator::startAttack (bool fromZero)
{
    state.store (attackState);
    sounding.store (true);

    if (fromZero)
        level.exchange (0.0f);

    const auto t = getRetriggerTime();
    stageTime.store (t, std::memory_order_relaxed);
    return t;
}

// A smooth release enters the curve where it has just fallen below the current level, avoiding a
// jump; otherwise the envelope is silent and idle at once.
void ADSR_Generator::release (bool smooth)
{
    if (smooth)
    {
        state.store (releaseState);
        stageTime.store (getRetriggerTime(), std::memory_order_relaxed);
        return;
    }

    level.exchange (0.0f);
    state.store (idleState);
    stageTime.store (0.0f, std::memory_order_relaxed);
    sounding.store (false);
}

// The stage time can stay as it is: an idle envelope ignores it, and startAttack and release set
// it anew.
void ADSR_Generator::reset()
{
    state.store (idleState);
    sounding.store (false);
    level.exchange (0.0f);
    sendChangeMessage();
}

// Not a pure query: outside the attack, a level of zero also turns the envelope idle. An attack
// just started from zero still counts as active.
bool ADSR_Generator::isActive()
{
    if (level.load() <= 0.0f && state.load() != attackState)
    {
        state.store (idleState);
        sounding.store (false);
    }

    return sounding.load();
}

//==============================================================================
void ADSR_Generator::saveState (juce::ValueTree& tree)
{
    for (auto* p : parameters)
        p->saveState (tree);
}

void ADSR_Generator::loadState (juce::ValueTree tree)
{
    for (int i = attackIndex; i <= releaseIndex; ++i)
        getParameter (i).loadState (tree);

    // States from before the slopes were saved have none: those envelopes were linear.
    for (int i = attackSlopeIndex; i <= releaseSlopeIndex; ++i)
    {
        auto& slope = getParameter (i);

        // Plain 0 is normalised 0.5, the straight line. The default would not do: the attack
        // slope's 0.3 is -40 %, a bent curve.
        if (tree.getChildWithName (slope.getIdentifier()).isValid())
            slope.loadState (tree);
        else
            slope.setPlainValue (0.0f);
    }

    useLoadedStageRanges();
    // Takes the raw number without looking at its units; the next buffer's update converts it, and
    // brings in the other stages as well.
    setDecayTime (getParameter (decayIndex).getPlainValue());
}

// Widens the decay and release from 5000 to 6000 ms, while the skew of each parameter stays.
void ADSR_Generator::useLoadedStageRanges()
{
    setPlainRange (getParameter (attackIndex), minStageMs, loadedStageMax);
    setPlainRange (getParameter (decayIndex), minStageMs, loadedStageMax);
    setPlainRange (getParameter (releaseIndex), 1.0f, loadedStageMax);
}

void ADSR_Generator::setSustainPercent()
{
    auto& sustain = getParameter (sustainIndex);

    if (auto* vo = sustain.getValueObject())
    {
        sustain.setUnits (percentUnits);
        setPlainRange (sustain, 0.0f, 100.0f);
        vo->setSkew (1.0);
        vo->plainSettings.setSymmetricSkew (false);
        // The number is limited, not converted from decibels: 130 becomes 100.
        vo->setValue (juce::jlimit (0.0f, 100.0f, vo->getValue()));
    }

    setSustainLevel (sustainFromParameter());
}

// A slope leaves the stage's length alone, so only its curve is emptied; times and sustain go
// through the same conversion as at the start of a buffer. This can run while audio is being
// processed, which is why the caches lock their tables. A source that is none of the seven
// parameters is ignored and not passed on to this envelope's own listeners.
void ADSR_Generator::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == &getParameter (attackSlopeIndex))
        attackCache->clearCache();
    else if (source == &getParameter (decaySlopeIndex))
        decayCache->clearCache();
    else if (source == &getParameter (releaseSlopeIndex))
        releaseCache->clearCache();
    else if (source == &getParameter (attackIndex))
        setAttackTime (stageLengthFromParameter (getParameter (attackIndex), getAttackTime()));
    else if (source == &getParameter (decayIndex))
        setDecayTime (stageLengthFromParameter (getParameter (decayIndex), getDecayTime()));
    else if (source == &getParameter (releaseIndex))
        setReleaseTime (stageLengthFromParameter (getParameter (releaseIndex), getReleaseTime()));
    else if (source == &getParameter (sustainIndex))
        setSustainLevel (sustainFromParameter());
    else
        return;

    sendChangeMessage();
}
