// Project states and preset files as a host or the user brings them, restored
// into one long-lived root processor that renders a few blocks after each, as a
// host's project does; every inputsPerProcessor inputs the processor is torn
// down with its last restore still under way (RestoreFuzz.h).
#include "fuzz/RestoreFuzz.h"
#include "fuzz/FuzzTarget.h"

#include "core/MessageThreadJob.h"
#include "core/StoredTreeReader.h"
#include "engine/KettlerunProc.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <memory>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace restore_fuzz
{
namespace
{
constexpr double sampleRate = 44100.0;
constexpr int blockSize = 512;
constexpr double tempo = 120.0;
constexpr int blocksAfterRestore = 4;
constexpr int queuedEvery = 4;
// Every this many inputs the host saves the project too, which must read back:
// some saves meet a restore still under way, some a settled one.
constexpr int savedEvery = 6;
// A restore that has not settled by then is rendered as it is: the next input overtakes it.
constexpr juce::uint32 settleWaitMs = 3000;
constexpr juce::uint32 xmlBlockMagic = 0x21324356; // "VC2!" read little-endian

struct HostHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo p;
        p.setBpm (tempo);
        p.setTimeSignature (TimeSignature { 4, 4 });
        p.setPpqPosition (ppq.load());
        p.setIsPlaying (true);
        return p;
    }

    std::atomic<double> ppq { 0.0 };
};

void writePadSample (const juce::File& file)
{
    juce::AudioBuffer<float> tone (2, (int) (sampleRate / 4));

    for (int c = 0; c < tone.getNumChannels(); ++c)
        for (int i = 0; i < tone.getNumSamples(); ++i)
            tone.setSample (c, i, 0.5f * std::exp (-(float) i / 2000.0f) * std::sin ((float) i * 0.06f));

    juce::TemporaryFile temporary (file);
    juce::WavAudioFormat wav;

    if (auto out = std::make_unique<juce::FileOutputStream> (temporary.getFile()); out->openedOk())
    {
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (out.get(), sampleRate, 2, 16, {}, 0));

        if (writer == nullptr)
            return;

        out.release(); // the writer owns it now
        writer->writeFromAudioSampleBuffer (tone, 0, tone.getNumSamples());
    }

    temporary.overwriteTargetFileWithTemporary();
}

class Rig;
std::atomic<Rig*> theRig { nullptr };

class Rig : private juce::DeletedAtShutdown
{
public:
    Rig()
    {
        padSample();
        signal.setSize (2, blockSize);
        midi.ensureSize (4096);
    }

    ~Rig() override
    {
        tearDown();
        theRig = nullptr;
    }

    int restore (Form form, const std::uint8_t* data, std::size_t size)
    {
        if (proc == nullptr)
            build();

        ++inputs;
        const bool last = inputs % inputsPerProcessor == 0;
        const auto count = (int) juce::jmin (size, (std::size_t) INT_MAX);

        switch (form)
        {
            case Form::state: proc->setStateInformation (data, count); break;
            case Form::xmlBlock: restoreXmlBlock (data, count); break;
            case Form::presetFile: loadPresetFile (data, size); break;
        }

        if (last)
        {
            tearDown();
            return 0;
        }

        if (inputs % queuedEvery != 0)
            waitUntilSettled();

        render();

        if (inputs % savedEvery == 0)
            saveAndReadBack();

        return 0;
    }

    void queueThenTearDown (const std::uint8_t* data, std::size_t size, int count)
    {
        if (proc == nullptr)
            build();

        for (int i = 0; i < count; ++i)
        {
            proc->setStateInformation (data, (int) juce::jmin (size, (std::size_t) INT_MAX));

            if (i % 16 == 0)
                render();
        }

        tearDown();
    }

    // As a host closes a project: released, then destroyed on the message thread
    // (in place once the message loop has stopped).
    void tearDown()
    {
        if (proc == nullptr)
            return;

        const auto destroy = [this]
        {
            proc->releaseResources();
            proc.reset();
        };

        if (! MessageThreadJob::run (destroy, MessageThreadJob::Wait::untilDone))
            destroy();

        ++teardownCount;
    }

    int teardowns() const noexcept { return teardownCount; }

private:
    void build()
    {
        const auto make = [this]
        {
            proc.reset (dynamic_cast<KettlerunProc*> (createPluginFilter()));
            proc->setPlayHead (&head);
            const juce::ScopedLock sl (proc->getCallbackLock());
            proc->prepareToPlay (sampleRate, blockSize);
        };

        if (! MessageThreadJob::run (make, MessageThreadJob::Wait::untilDone))
            make();

        inputs = 0;
        waitUntilSettled(); // the initial settings load
    }

    void restoreXmlBlock (const std::uint8_t* data, int size)
    {
        juce::MemoryOutputStream block;
        block.writeInt ((int) xmlBlockMagic);
        block.writeInt (size);
        block.write (data, (size_t) size);
        proc->setStateInformation (block.getData(), (int) block.getDataSize());
    }

    // Written into the user's pack and loaded by name from the message thread,
    // as the preset menu does; two names in turn, as a loaded name is not loaded again.
    void loadPresetFile (const std::uint8_t* data, std::size_t size)
    {
        const auto name = juce::String ("Fuzz ") + (inputs % 2 == 0 ? "A" : "B");
        const auto file = proc->getPresetFolder().getChildFile ("User").getChildFile (name + ".fx");

        if (! file.getParentDirectory().createDirectory() || ! file.replaceWithData (data, size))
            return;

        MessageThreadJob::run ([this, &name]
                               {
                                   proc->lastRequestedPreset.clear();
                                   proc->loadPresetByName (name);
                               },
                               MessageThreadJob::Wait::untilDone);
    }

    void waitUntilSettled()
    {
        const auto started = juce::Time::getMillisecondCounter();

        while (proc->isLoadingState() && juce::Time::getMillisecondCounter() - started < settleWaitMs)
            juce::Thread::sleep (1);
    }

    // A host's audio thread: blocks of noise under the callback lock. The root keeps
    // its output finite whatever a state holds; a block that is not is a finding.
    void render()
    {
        for (int b = 0; b < blocksAfterRestore; ++b)
        {
            for (int c = 0; c < signal.getNumChannels(); ++c)
                for (int i = 0; i < blockSize; ++i)
                    signal.setSample (c, i, 0.25f * (noise.nextFloat() * 2.0f - 1.0f));

            midi.clear();

            {
                const juce::ScopedLock sl (proc->getCallbackLock());
                proc->processBlock (signal, midi);
            }

            head.ppq = head.ppq.load() + blockSize / sampleRate * tempo / 60.0;

            for (int c = 0; c < signal.getNumChannels(); ++c)
                for (int i = 0; i < blockSize; ++i)
                    if (! std::isfinite (signal.getSample (c, i)))
                        std::abort();
        }
    }

    // What a host stores must restore: a saved state that its own reader refuses is lost.
    void saveAndReadBack()
    {
        juce::MemoryBlock saved;
        proc->getStateInformation (saved);

        if (! StoredTreeReader::readTree (saved.getData(), saved.getSize()).isValid())
            std::abort();
    }

    HostHead head;
    std::unique_ptr<KettlerunProc> proc;
    juce::AudioBuffer<float> signal;
    juce::MidiBuffer midi;
    juce::Random noise { 1 };
    int inputs = 0, teardownCount = 0;
};

void ensureTimerThreadExists()
{
    struct Idle : juce::Timer
    {
        void timerCallback() override {}
    };

    const auto startAndStop = []
    {
        Idle idle;
        idle.startTimer (1000);
        idle.stopTimer();
    };

    if (! MessageThreadJob::run (startAndStop, MessageThreadJob::Wait::untilDone))
        startAndStop();
}

Rig& rig()
{
    if (auto* existing = theRig.load())
        return *existing;

    // Deleted with the framework's other singletons while the message manager is
    // still there; a fuzzer that ends the process from its own thread tears the
    // processor down first, while the message loop still runs.
    //
    // Those singletons go in the reverse order of their making, and the timer
    // thread is one of them. Made after the rig (by the first processor), it
    // would go first: the processor's threads, still running through the
    // teardown, would then start a timer that makes a new timer thread, whose
    // queue lacks the processor's own running timers, and stopping those
    // corrupts it. So the timer thread is made before the rig.
    ensureTimerThreadExists();
    auto* made = new Rig();
    theRig = made;
    std::atexit ([]
                 {
                     if (auto* r = theRig.load())
                         r->tearDown();
                 });
    return *made;
}
} // namespace

juce::File padSample()
{
    const auto file = juce::File ("~").getChildFile (padSampleName);

    if (! file.existsAsFile())
        writePadSample (file);

    return file;
}

int restore (Form form, const std::uint8_t* data, std::size_t size) { return rig().restore (form, data, size); }
void queueThenTearDown (const std::uint8_t* data, std::size_t size, int count) { rig().queueThenTearDown (data, size, count); }
void tearDown() { rig().tearDown(); }
int teardowns() { return rig().teardowns(); }
} // namespace restore_fuzz

KETTLERUN_FUZZ_TARGET (restore, state) { return restore_fuzz::restore (restore_fuzz::Form::state, data, size); }
KETTLERUN_FUZZ_TARGET (restore, xmlstate) { return restore_fuzz::restore (restore_fuzz::Form::xmlBlock, data, size); }
KETTLERUN_FUZZ_TARGET (restore, preset) { return restore_fuzz::restore (restore_fuzz::Form::presetFile, data, size); }
