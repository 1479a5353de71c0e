// The built VST3 module driven as a host drives it: a transport the test moves
// block by block (tempo, meter, position, the play switch), blocks of audio
// and MIDI in, the output and the MIDI out kept with their song positions, and
// the plug-in's own state tree read from and written into the host's blob.
#pragma once

#include "support/AudioBuffers.h"
#include "support/TestHelpers.h"
#include "support/Vst3Host.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace testing_support
{
// The plug-in's latency, the analysis FFT size, at 120 BPM 4/4 and 44.1 kHz.
constexpr int latency = 2048;

// A host transport. The position moves on only through advance(), so tempo and
// meter changes keep the quarter-note position continuous, as hosts do.
struct HostTransport : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo p;
        // A host that counts in ticks hands the position rounded to a whole tick.
        const double handedPpq = ticksPerQuarter > 0 ? std::round (ppq * ticksPerQuarter) / ticksPerQuarter : ppq;
        // Some hosts count samples from the song start only, and give 0 before it.
        const auto handedSamples = samplesFromSongStartOnly ? juce::jmax ((juce::int64) 0, samples) : samples;
        p.setBpm (bpm);
        p.setTimeSignature (TimeSignature { numerator, 4 });

        if (givesSamples)
        {
            p.setTimeInSamples (handedSamples);
            p.setTimeInSeconds ((double) handedSamples / sampleRate);
        }

        p.setPpqPosition (handedPpq);
        p.setPpqPositionOfLastBarStart (std::floor (handedPpq / numerator) * numerator);
        p.setIsPlaying (playing);
        return p;
    }

    void advance (int numSamples)
    {
        if (! playing)
            return;

        samples += numSamples;
        ppq += numSamples / sampleRate * bpm / 60.0;
    }

    double sampleRate = 44100.0;
    double bpm = 120.0;
    int numerator = 4;
    juce::int64 samples = 0;
    double ppq = 0.0;
    bool playing = true;
    int ticksPerQuarter = 0; // above 0: the position is handed over rounded to these ticks
    bool samplesFromSongStartOnly = false;
    bool givesSamples = true; // false: the position in quarter notes only
};

// One MIDI event at the plug-in's output.
struct OutEvent
{
    juce::int64 time; // samples since the run started
    int offset;       // in its block
    juce::MidiMessage message;
};

// A hosted instance of the built module with its transport. Blocks run on the
// calling thread; creation, preparation, state calls and destruction on the
// message thread, as hosts do.
class HostedKettlerun
{
public:
    // beforePrepare sees the instance as the host has made it, before its first prepare.
    explicit HostedKettlerun (double rate = 44100.0, int block = 512, double bpm = 120.0, int numerator = 4,
                              const std::function<void (juce::AudioPluginInstance&)>& beforePrepare = {})
    {
        transport.bpm = bpm;
        transport.numerator = numerator;
        instance = createHostedInstance (rate, block, error);

        if (instance != nullptr)
        {
            if (beforePrepare)
                beforePrepare (*instance);

            runOnMessageThread ([this] { instance->setPlayHead (&transport); });
            prepare (rate, block);
        }
    }

    ~HostedKettlerun() { destroyOnMessageThread (std::move (instance)); }

    bool isValid() const { return instance != nullptr; }

    // Releases and prepares again, as a host does when it restarts audio: a
    // host skips a prepare with the rate and block size it already set.
    void prepare (double rate, int block)
    {
        sampleRate = rate;
        blockSize = block;
        transport.sampleRate = rate;
        runOnMessageThread ([&]
                            {
                                instance->releaseResources();
                                instance->setRateAndBufferSizeDetails (rate, block);
                                instance->prepareToPlay (rate, block);
                            });
    }

    // The plug-in sizes itself once activated, after the host has read its
    // latency: a new value comes back as a restart request, at once when the
    // host activated it from the thread that created it, else through the
    // plug-in's own message queue.
    bool waitForLatency (int expected, int timeoutMs = 5000)
    {
        return waitFor ([&]
                        {
                            drainMessageQueue();
                            return instance->getLatencySamples() == expected;
                        },
                        timeoutMs);
    }

    // One block at the transport's position; a playing transport then moves on by it.
    void run (juce::AudioBuffer<float>& audio, juce::MidiBuffer& midi)
    {
        instance->processBlock (audio, midi);
        transport.advance (audio.getNumSamples());
    }

    // Runs numSamples in blocks of blockSize (the last may be shorter) with
    // source(channel, t) as input, t counted from the first sample ever run;
    // keeps input, output and the MIDI that left. In real time, each block
    // waits for its time as an audio device would, so the plug-in's own
    // threads keep up as they do in a host.
    void play (juce::int64 numSamples, const std::function<float (int, juce::int64)>& source,
               const std::function<void (juce::int64 start, juce::MidiBuffer&)>& midiIn = {},
               bool realTime = false)
    {
        juce::AudioBuffer<float> audio (2, blockSize);
        juce::MidiBuffer midi;
        midi.ensureSize (4096);
        const double startMs = juce::Time::getMillisecondCounterHiRes();

        for (juce::int64 done = 0; done < numSamples;)
        {
            const int n = (int) juce::jmin ((juce::int64) blockSize, numSamples - done);

            if (realTime)
            {
                const double dueMs = startMs + 1000.0 * (double) done / sampleRate;

                while (juce::Time::getMillisecondCounterHiRes() < dueMs)
                    juce::Thread::sleep (1);
            }

            audio.setSize (2, n, false, false, true);

            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < n; ++i)
                    audio.setSample (c, i, source (c, played + i));

            for (int c = 0; c < 2; ++c)
                input[(size_t) c].insert (input[(size_t) c].end(), audio.getReadPointer (c), audio.getReadPointer (c) + n);

            midi.clear();

            if (midiIn)
                midiIn (played, midi);

            run (audio, midi);

            for (int c = 0; c < 2; ++c)
                output[(size_t) c].insert (output[(size_t) c].end(), audio.getReadPointer (c), audio.getReadPointer (c) + n);

            for (const auto m : midi)
                events.push_back ({ played + m.samplePosition, m.samplePosition, m.getMessage() });

            played += n;
            done += n;
        }
    }

    float in (int channel, juce::int64 t) const { return input[(size_t) channel][(size_t) t]; }
    float out (int channel, juce::int64 t) const { return output[(size_t) channel][(size_t) t]; }

    int samplesPerBar() const { return (int) (60.0 / transport.bpm * transport.numerator * sampleRate); }

    // Every host parameter's normalised value, in the host's order.
    std::vector<float> parameterValues() const
    {
        std::vector<float> values;

        for (auto* p : instance->getParameters())
            values.push_back (p->getValue());

        return values;
    }

    //==============================================================================
    // The host's state blob, and the plug-in's tree inside it.
    juce::MemoryBlock getState() const
    {
        juce::MemoryBlock state;
        runOnMessageThread ([&] { instance->getStateInformation (state); });
        return state;
    }

    void setState (const juce::MemoryBlock& state)
    {
        runOnMessageThread ([&] { instance->setStateInformation (state.getData(), (int) state.getSize()); });
    }

    // Opens a project to render it offline, as a DAW's export does: the switch to
    // offline takes effect at the next prepare, and the project comes after it.
    void openForOfflineRender (const juce::MemoryBlock& state)
    {
        instance->setNonRealtime (true);
        prepare (sampleRate, blockSize);
        setState (state);
    }

    // The processor's own tree in a blob of this host: the component's part,
    // which the wrapper ends with its own private data.
    static juce::ValueTree pluginTreeOf (const juce::MemoryBlock& hostState)
    {
        const auto component = componentStateOf (hostState);
        return juce::ValueTree::readFromData (component.getData(), component.getSize());
    }

    // The blob with the processor's tree replaced by tree; the controller's part stays.
    static juce::MemoryBlock withPluginTree (const juce::MemoryBlock& hostState, const juce::ValueTree& tree)
    {
        juce::MemoryBlock component;
        {
            juce::MemoryOutputStream out (component, false);
            tree.writeToStream (out);
        }

        return withComponentBytes (hostState, component);
    }

    // The blob with the component's part replaced by any bytes.
    static juce::MemoryBlock withComponentBytes (const juce::MemoryBlock& hostState, const juce::MemoryBlock& component)
    {
        auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
        jassert (xml != nullptr);

        if (auto* element = xml->getChildByName ("IComponent"))
        {
            element->deleteAllChildElements();
            element->addTextElement (component.toBase64Encoding());
        }

        juce::MemoryBlock result;
        juce::AudioProcessor::copyXmlToBinary (*xml, result);
        return result;
    }

    static juce::MemoryBlock componentStateOf (const juce::MemoryBlock& hostState)
    {
        juce::MemoryBlock component;

        if (auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize()))
            if (auto* element = xml->getChildByName ("IComponent"))
                component.fromBase64Encoding (element->getAllSubText());

        return component;
    }

    std::unique_ptr<juce::AudioPluginInstance> instance;
    juce::String error;
    HostTransport transport;
    double sampleRate = 44100.0;
    int blockSize = 512;

    std::array<std::vector<float>, 2> input, output;
    std::vector<OutEvent> events;
    juce::int64 played = 0;
};
// A short stereo tone written as a file in the test's home, for the pads to load.
inline juce::File writePadSample()
{
    const auto file = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("pad.wav");
    file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file), 44100.0, 2, 16, {}, 0));

    if (writer != nullptr)
    {
        const auto audio = makeBuffer (2, 22050, [] (int, int i) { return 0.2f * std::sin ((float) i * 0.05f); });
        writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    }

    return file;
}

// The plug-in's tree with every pad's player set to load path.
inline juce::ValueTree withPadFiles (const juce::ValueTree& tree, const juce::String& path)
{
    auto copy = tree.createCopy();

    for (int i = 0; i < 6; ++i)
    {
        auto data = copy.getChildWithName ("Sampler" + juce::String (i))
                        .getChildWithName ("SamplePlayer")
                        .getOrCreateChildWithName ("samplePlayer", nullptr);
        data.setProperty ("fileToLoad", path, nullptr);
        data.setProperty ("path", path, nullptr);
    }

    return copy;
}

// A project as this host saves it from a new instance, with every pad set to load
// path. A fatal failure when no instance can be made: call it in ASSERT_NO_FATAL_FAILURE.
inline void saveProjectWithPadFiles (const juce::String& path, juce::MemoryBlock& project)
{
    HostedKettlerun saved;
    ASSERT_TRUE (saved.isValid()) << saved.error;
    const auto state = saved.getState();
    project = HostedKettlerun::withPluginTree (state, withPadFiles (HostedKettlerun::pluginTreeOf (state), path));
}
} // namespace testing_support
