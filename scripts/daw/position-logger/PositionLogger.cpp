// A plain effect for checking a host's transport: it passes its input through
// unchanged, reports a latency of KETTLERUN_LOGGER_LATENCY samples (default
// 2048, as the product at 120 BPM and 44.1 kHz, so that the host rolls that
// much ahead of a render's start), and appends one line per block to the file
// KETTLERUN_POSITION_LOG names (with the process id appended):
//
//   block <index> n=<samples> offline=<0|1> playing=<0|1> samples=<time in samples>
//         ppq=<quarter notes> ppqSamples=<the same in samples> bar=<last bar start>
//         bpm=<tempo>
//
// and a line for each prepare and each switch of the non-realtime mode. The
// lines are kept in memory on the audio thread and written out every 256
// blocks, at release and when the processor ends. Its VST3 wrapper is a copy
// of JUCE's that passes the host's sample clock on as it is (JUCE's gives a
// negative one as 0): see CMakeLists.txt.
#include <juce_audio_utils/juce_audio_utils.h>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace
{
class PositionLogger final : public juce::AudioProcessor
{
public:
    PositionLogger()
        : AudioProcessor (BusesProperties().withInput ("In", juce::AudioChannelSet::stereo())
                                           .withOutput ("Out", juce::AudioChannelSet::stereo()))
    {
        if (const char* latency = std::getenv ("KETTLERUN_LOGGER_LATENCY"))
            latencySamples = std::atoi (latency);

        setLatencySamples (latencySamples);

        if (const char* path = std::getenv ("KETTLERUN_POSITION_LOG"))
            logPath = juce::String (path) + "." + juce::String ((int) getpid());

        text.preallocateBytes (1 << 20);
    }

    ~PositionLogger() override { writeOut(); }

    const juce::String getName() const override { return "Position Logger"; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    double getTailLengthSeconds() const override { return 0.0; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}
    bool hasEditor() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override
    {
        return layouts.getMainInputChannelSet() == layouts.getMainOutputChannelSet();
    }

    void prepareToPlay (double sampleRate, int maximumBlockSize) override
    {
        setLatencySamples (latencySamples);
        add (juce::String::formatted ("prepare rate=%.1f max=%d offline=%d latency=%d",
                                      sampleRate, maximumBlockSize, (int) isNonRealtime(), latencySamples));
    }

    void releaseResources() override
    {
        add ("release");
        writeOut();
    }

    // The wrapper calls this before every block: only a switch is logged.
    void setNonRealtime (bool offline) noexcept override
    {
        if (offline != isNonRealtime())
            add (juce::String ("setNonRealtime ") + (offline ? "1" : "0"));

        AudioProcessor::setNonRealtime (offline);
    }

    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
    {
        // The buffer is the output too: the input passes through as it is.
        const auto position = getPlayHead() != nullptr ? getPlayHead()->getPosition() : juce::nullopt;
        const int n = buffer.getNumSamples();

        if (! position.hasValue())
        {
            add (juce::String::formatted ("block %ld n=%d offline=%d no position", block++, n, (int) isNonRealtime()));
        }
        else
        {
            const double bpm = position->getBpm().orFallback (0.0);
            const double ppq = position->getPpqPosition().orFallback (-1.0e9);
            const double samplesPerQuarter = bpm > 0.0 ? 60.0 * getSampleRate() / bpm : 0.0;

            add (juce::String::formatted ("block %ld n=%d offline=%d playing=%d samples=%lld ppq=%.9f ppqSamples=%.3f bar=%.6f bpm=%.3f",
                                          block++, n, (int) isNonRealtime(), (int) position->getIsPlaying(),
                                          (long long) position->getTimeInSamples().orFallback (-1),
                                          ppq, ppq * samplesPerQuarter,
                                          position->getPpqPositionOfLastBarStart().orFallback (-1.0e9), bpm));
        }

        if (block % 256 == 0)
            writeOut();
    }

private:
    void add (const juce::String& line)
    {
        const juce::SpinLock::ScopedLockType sl (lock);
        text << line << "\n";
    }

    void writeOut()
    {
        const juce::SpinLock::ScopedLockType sl (lock);

        if (logPath.isEmpty() || text.isEmpty())
            return;

        if (auto* file = std::fopen (logPath.toRawUTF8(), "a"))
        {
            std::fputs (text.toRawUTF8(), file);
            std::fclose (file);
        }

        text.clear();
        text.preallocateBytes (1 << 20);
    }

    int latencySamples = 2048;
    juce::String logPath;
    juce::String text;
    juce::SpinLock lock;
    long block = 0;
};
} // namespace

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new PositionLogger();
}
