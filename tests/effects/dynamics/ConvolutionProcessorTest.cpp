#include "effects/dynamics/ConvolutionProcessor.h"
#include "effects/dynamics/FIRImpulseFilterUI.h"

#include "plugin/Defaults.h"
#include "plugin/Globals.h"
#include "ui/look/StyleSheet.h"
#include "support/AllocationCounter.h"
#include "support/DecoderWatch.h"
#include "support/HostileFiles.h"
#include "support/ProcessResources.h"
#include "support/SanitizerBuild.h"
#include "support/TestHelpers.h"
#include "support/ShownView.h"
#include "web/support/ClientTestSupport.h"
#include "web/support/StoreFixture.h"

#include <gtest/gtest.h>

#include <iostream>

using namespace testing_support;

namespace
{
// A stereo WAV (FLAC for ".flac") of length samples: decaying noise, left and
// right different, never zero at either end so trimming keeps every sample.
juce::File writeImpulseWav (const juce::File& file, int length, double rate)
{
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    juce::AudioBuffer<float> data (2, length);
    juce::Random random (7);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < length; ++i)
        {
            const auto decay = std::exp (-3.0f * (float) i / (float) length);
            const auto noise = random.nextFloat() - 0.5f;
            data.setSample (ch, i, (0.1f + 0.4f * std::abs (noise)) * decay * (noise < 0.0f ? -1.0f : 1.0f) * (ch == 0 ? 1.0f : 0.7f));
        }

    juce::WavAudioFormat wav;
    juce::FlacAudioFormat flac;
    const bool isFlac = file.hasFileExtension ("flac");
    std::unique_ptr<juce::AudioFormatWriter> writer ((isFlac ? static_cast<juce::AudioFormat&> (flac) : wav)
                                                         .createWriterFor (new juce::FileOutputStream (file), rate, 2,
                                                                           isFlac ? 24 : 32, {}, 0));
    writer->writeFromAudioSampleBuffer (data, 0, length);
    return file;
}

juce::File testFolder()
{
    return juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("ConvolutionProcessorTest");
}

// The tester, made and destroyed on the message thread.
struct Tester
{
    explicit Tester (double rate = 48000.0, int block = 512)
    {
        runOnMessageThread ([&]
                            {
                                effect = std::make_unique<ConvolutionProcessor>();
                                effect->prepareToPlay (rate, block);
                            });
    }

    ~Tester()
    {
        runOnMessageThread ([this] { effect.reset(); });
    }

    ConvolutionProcessor* operator->() const { return effect.get(); }
    ConvolutionProcessor& operator*() const { return *effect; }

    std::unique_ptr<ConvolutionProcessor> effect;
};

// Runs silent blocks through the engine until it uses a response of that
// size (the engine takes a new response at the start of a block).
bool convolutionWaitForSize (juce::dsp::Convolution& engine, int size, int blockSize = 512)
{
    juce::AudioBuffer<float> block (2, blockSize);

    return waitFor ([&]
                    {
                        block.clear();
                        juce::dsp::AudioBlock<float> b (block);
                        engine.process (juce::dsp::ProcessContextReplacing<float> (b));
                        return engine.getCurrentIRSize() == size;
                    },
                    10000);
}

bool testerWaitForSize (ConvolutionProcessor& tester, int size, int blockSize = 512)
{
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;

    return waitFor ([&]
                    {
                        block.clear();
                        tester.process (block, midi);
                        return tester.getCurrentImpulseSize() == size;
                    },
                    10000);
}

juce::AudioBuffer<float> impulseThrough (const std::function<void (juce::AudioBuffer<float>&)>& process, int length)
{
    juce::AudioBuffer<float> out (2, length);
    juce::AudioBuffer<float> block (2, 512);

    for (int start = 0; start < length; start += 512)
    {
        block.clear();

        if (start == 0)
        {
            block.setSample (0, 0, 1.0f);
            block.setSample (1, 0, 1.0f);
        }

        process (block);

        for (int ch = 0; ch < 2; ++ch)
            out.copyFrom (ch, start, block, ch, 0, juce::jmin (512, length - start));
    }

    return out;
}

juce::ValueTree savedExtra (ConvolutionProcessor& tester)
{
    juce::ValueTree tree ("state");
    tester.saveExtraState (tree);
    return tree;
}
} // namespace

TEST (ConvolutionProcessor, ImpulseGivesTheResponseOfADirectlyLoadedEngine)
{
    const auto wav = writeImpulseWav (testFolder().getChildFile ("half.wav"), 24000, 48000.0);
    Tester tester;
    EXPECT_EQ (tester->getName(), "Impulse Tester");
    EXPECT_EQ (tester->typeCode, 33);

    tester->loadImpulseResponse (wav.getFullPathName());
    ASSERT_TRUE (testerWaitForSize (*tester, 24000));

    juce::dsp::Convolution reference { juce::dsp::Convolution::Latency { 0 } };
    reference.prepare ({ 48000.0, 512, 2 });
    reference.loadImpulseResponse (wav, juce::dsp::Convolution::Stereo::yes, juce::dsp::Convolution::Trim::yes,
                                   192000, juce::dsp::Convolution::Normalise::yes);
    ASSERT_TRUE (convolutionWaitForSize (reference, 24000));

    tester->reset();
    reference.reset();
    juce::MidiBuffer midi;
    const auto ours = impulseThrough ([&] (auto& b) { tester->process (b, midi); }, 30720);
    const auto theirs = impulseThrough ([&] (auto& b)
                                        {
                                            juce::dsp::AudioBlock<float> block (b);
                                            reference.process (juce::dsp::ProcessContextReplacing<float> (block));
                                        },
                                        30720);

    for (int ch = 0; ch < 2; ++ch)
    {
        double err = 0.0, energy = 0.0;

        for (int i = 0; i < ours.getNumSamples(); ++i)
        {
            err += juce::square ((double) ours.getSample (ch, i) - theirs.getSample (ch, i));
            energy += juce::square ((double) theirs.getSample (ch, i));
        }

        EXPECT_GT (energy, 1.0e-3) << ch;
        EXPECT_LT (std::sqrt (err / ours.getNumSamples()), 1.0e-4) << ch;
    }

    EXPECT_EQ (tester->getLatencySamples(), 0);
}

// Four seconds at the current rate; a new rate reloads the file so the limit
// follows it, a new block size does not.
TEST (ConvolutionProcessor, CutsToFourSecondsAndReloadsOnlyOnARateChange)
{
    const auto wav = writeImpulseWav (testFolder().getChildFile ("long.wav"), 240000, 48000.0);
    Tester tester (48000.0, 512);

    tester->loadImpulseResponse (wav.getFullPathName());
    ASSERT_TRUE (testerWaitForSize (*tester, 192000));
    EXPECT_EQ (tester->getNumLoads(), 1);

    runOnMessageThread ([&] { tester->prepareToPlay (48000.0, 256); });
    EXPECT_EQ (tester->getNumLoads(), 1);
    EXPECT_EQ (tester->getLatencySamples(), 0);

    runOnMessageThread ([&] { tester->prepareToPlay (44100.0, 256); });
    EXPECT_EQ (tester->getNumLoads(), 2);
    EXPECT_EQ (tester->getLatencySamples(), 0);
    // 176400 samples at the file's rate, resampled to 44.1 kHz by the engine.
    EXPECT_TRUE (testerWaitForSize (*tester, 162068, 256) || testerWaitForSize (*tester, 162067, 256))
        << tester->getCurrentImpulseSize();
}

// A host block longer than the prepared size goes through the engine in
// pieces and gives what prepared-size blocks give.
TEST (ConvolutionProcessor, BlocksLongerThanPreparedGiveTheSameResponse)
{
    const auto wav = writeImpulseWav (testFolder().getChildFile ("pieces.wav"), 4800, 48000.0);
    Tester tester (48000.0, 256);
    tester->loadImpulseResponse (wav.getFullPathName());
    ASSERT_TRUE (testerWaitForSize (*tester, 4800, 256));

    juce::MidiBuffer midi;
    juce::AudioBuffer<float> whole (2, 6000), pieces (2, 6000);
    whole.clear();
    whole.setSample (0, 3, 1.0f);
    whole.setSample (1, 300, 1.0f);
    pieces.makeCopyOf (whole);

    tester->reset();
    tester->process (whole, midi);

    tester->reset();

    for (int start = 0; start < 6000; start += 256)
    {
        const auto n = juce::jmin (256, 6000 - start);
        juce::AudioBuffer<float> part (pieces.getArrayOfWritePointers(), 2, start, n);
        tester->process (part, midi);
    }

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 6000; ++i)
            ASSERT_NEAR (whole.getSample (ch, i), pieces.getSample (ch, i), 1.0e-6f) << ch << " " << i;

    EXPECT_GT (whole.getMagnitude (0, 6000), 1.0e-3f);
}

// A four-second response at 64-sample blocks: what the framework's uniformly
// partitioned engine gives for the same file and input, within float rounding.
TEST (ConvolutionProcessor, FourSecondResponseEqualsTheFrameworkEngine)
{
    constexpr double rate = 44100.0;
    constexpr int block = 64;
    constexpr int responseLength = 4 * 44100;
    const auto wav = writeImpulseWav (testFolder().getChildFile ("four.wav"), responseLength, rate);

    Tester tester (rate, block);
    tester->loadImpulseResponse (wav.getFullPathName());
    ASSERT_TRUE (testerWaitForSize (*tester, responseLength, block));

    juce::dsp::Convolution reference { juce::dsp::Convolution::Latency { 0 } };
    reference.prepare ({ rate, (juce::uint32) block, 2 });
    reference.loadImpulseResponse (wav, juce::dsp::Convolution::Stereo::yes, juce::dsp::Convolution::Trim::yes,
                                   (size_t) responseLength, juce::dsp::Convolution::Normalise::yes);
    ASSERT_TRUE (convolutionWaitForSize (reference, responseLength, block));

    tester->reset();
    reference.reset();

    // Longer than the response, so its last partitions are heard.
    constexpr int length = 3101 * block;
    juce::Random random (11);
    juce::AudioBuffer<float> ours (2, block), theirs (2, block);
    juce::MidiBuffer midi;
    double worst[2] {}, loudest[2] {};

    for (int start = 0; start < length; start += block)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < block; ++i)
                ours.setSample (ch, i, random.nextFloat() - 0.5f);

        theirs.makeCopyOf (ours);
        tester->process (ours, midi);
        juce::dsp::AudioBlock<float> b (theirs);
        reference.process (juce::dsp::ProcessContextReplacing<float> (b));

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < block; ++i)
            {
                worst[ch] = juce::jmax (worst[ch], std::abs ((double) ours.getSample (ch, i) - theirs.getSample (ch, i)));
                loudest[ch] = juce::jmax (loudest[ch], std::abs ((double) theirs.getSample (ch, i)));
            }
    }

    for (int ch = 0; ch < 2; ++ch)
    {
        EXPECT_GT (loudest[ch], 0.1) << ch;
        EXPECT_LE (worst[ch], 1.0e-5 * loudest[ch]) << ch;
    }

    EXPECT_EQ (tester->getLatencySamples(), 0);
}

// Taking a new response over, fading to it and handing the old engine back
// for freeing allocate nothing on the audio thread.
TEST (ConvolutionProcessor, TakesANewResponseOverWithoutAllocating)
{
    const auto first = writeImpulseWav (testFolder().getChildFile ("first.wav"), 4800, 48000.0);
    const auto second = writeImpulseWav (testFolder().getChildFile ("second.wav"), 96000, 48000.0);
    Tester tester (48000.0, 64);
    tester->loadImpulseResponse (first.getFullPathName());
    ASSERT_TRUE (testerWaitForSize (*tester, 4800, 64));

    juce::AudioBuffer<float> block (2, 64);
    juce::MidiBuffer midi;
    juce::Random random (2);
    tester->loadImpulseResponse (second.getFullPathName());

    int blocksAfterTheSwap = -1;
    const auto deadline = juce::Time::getMillisecondCounter() + 10000;

    {
        ScopedAllocationCounter counter (true);

        // Past the 50 ms fade (38 blocks), when the old engine is handed back.
        while (blocksAfterTheSwap < 80 && juce::Time::getMillisecondCounter() < deadline)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 64; ++i)
                    block.setSample (ch, i, random.nextFloat() - 0.5f);

            tester->process (block, midi);

            if (blocksAfterTheSwap >= 0 || tester->getCurrentImpulseSize() == 96000)
                ++blocksAfterTheSwap;
            else
                juce::Thread::sleep (1);
        }

        EXPECT_EQ (counter.allocations(), 0u) << counter.firstAllocationStack();
    }

    EXPECT_EQ (blocksAfterTheSwap, 80);
    EXPECT_GT (block.getMagnitude (0, 64), 0.0f);
}

TEST (ConvolutionProcessor, SavesTheFileOnlyWhileItExists)
{
    const auto wav = writeImpulseWav (testFolder().getChildFile ("kept.wav"), 4800, 48000.0);
    Tester tester;

    EXPECT_FALSE (savedExtra (*tester).hasProperty ("file"));

    tester->loadImpulseResponse (wav.getFullPathName());
    EXPECT_EQ (savedExtra (*tester)["file"].toString(), wav.getFullPathName());
    // The loader opens it meanwhile.
    ASSERT_TRUE (waitFor ([&] { return tester->getNumLoads() == 1; }, 10000));

    // A state without "file" changes nothing.
    tester->loadExtraState (juce::ValueTree ("state"));
    EXPECT_EQ (tester->getImpulseResponsePath(), wav.getFullPathName());

    tester->forgetImpulseResponse();
    EXPECT_FALSE (savedExtra (*tester).hasProperty ("file"));

    tester->loadImpulseResponse (wav.getFullPathName());
    ASSERT_TRUE (waitFor ([&] { return tester->getNumLoads() == 2; }, 10000));
    wav.deleteFile();
    EXPECT_FALSE (savedExtra (*tester).hasProperty ("file"));

    // Missing files and folders are ignored.
    tester->forgetImpulseResponse();
    tester->loadImpulseResponse (wav.getFullPathName());
    tester->loadImpulseResponse (testFolder().getFullPathName());
    EXPECT_EQ (tester->getImpulseResponsePath(), juce::String());
    EXPECT_EQ (tester->getNumLoads(), 2);
}

// Choosing a response waits for no decoder on the message thread: the effect's
// loader opens it, and the effect's end stops that opening. Here the decoder sends
// nothing, so that the opening lasts until its thread is asked to stop; unmended,
// the choice held the message thread for the decoder's stall bound (a minute here;
// half a second for a 10 MB MP3 whose frames change MPEG version, however long
// its opening took). The newest choice is what the
// effect names (and a state saves) meanwhile; one refused when opened gives way
// to the response in use.
TEST (ConvolutionProcessor, OpeningAResponseLeavesTheMessageThread)
{
    const auto good = writeImpulseWav (testFolder().getChildFile ("good.wav"), 4800, 48000.0);
    const auto flac = writeImpulseWav (testFolder().getChildFile ("hall.flac"), 9600, 48000.0);
    // 65 channels: beyond the bounds of outside audio.
    const auto refused = testFolder().getChildFile ("refused.wav");
    const auto beyond = hostile_files::wavBytes (65, 16, 48000, 1300, 1300);
    refused.replaceWithData (beyond.getData(), beyond.getSize());

    // Far above the mended waits (under a millisecond for the choice, at most 34 ms
    // for the end with two cores busy beside the test) and far below the unmended ones.
    const auto holdBoundMs = (double) sanitizerScaled (250);
    auto tester = std::make_unique<Tester>();
    (*tester)->loadImpulseResponse (good.getFullPathName());
    ASSERT_TRUE (testerWaitForSize (**tester, 4800));

    (*tester)->loadImpulseResponse (refused.getFullPathName());
    EXPECT_TRUE (waitFor ([&] { return (*tester)->getImpulseResponsePath() == good.getFullPathName(); }, 10000));
    EXPECT_EQ ((*tester)->getNumLoads(), 1);

    const auto children = process_resources::childProcesses();
    const decoder_watch::StallBound stall (60000);
    double choiceMs = 0.0, endMs = 0.0;

    {
        decoder_watch::StallingDecoder decoder (testFolder().getChildFile ("decoder"), nullptr);

        runOnMessageThread ([&]
                            {
                                const auto start = juce::Time::getMillisecondCounterHiRes();
                                (*tester)->loadImpulseResponse (flac.getFullPathName());
                                choiceMs = juce::Time::getMillisecondCounterHiRes() - start;
                            });

        ASSERT_TRUE (waitFor ([&] { return decoder.startCount() == 1; }, 10000));
        EXPECT_EQ ((*tester)->getImpulseResponsePath(), flac.getFullPathName());
        EXPECT_EQ (savedExtra (**tester)["file"].toString(), flac.getFullPathName());

        runOnMessageThread ([&]
                            {
                                const auto start = juce::Time::getMillisecondCounterHiRes();
                                tester->effect.reset();
                                endMs = juce::Time::getMillisecondCounterHiRes() - start;
                            });
        tester.reset();
    }

    std::cout << "choosing a response held the message thread " << juce::String (choiceMs, 1)
              << " ms; the effect's end, while the opening waited, " << juce::String (endMs, 1) << " ms\n";
    EXPECT_LT (choiceMs, holdBoundMs);
    EXPECT_LT (endMs, holdBoundMs);
    EXPECT_TRUE (waitFor ([&] { return process_resources::childProcesses() == children; }, 5000));
}

// A non-finite block clears the engine's history but keeps the file.
TEST (ConvolutionProcessor, RecoversAfterANaNBlockAndKeepsTheFile)
{
    const auto wav = writeImpulseWav (testFolder().getChildFile ("nan.wav"), 4800, 48000.0);
    Tester tester;
    tester->loadImpulseResponse (wav.getFullPathName());
    ASSERT_TRUE (testerWaitForSize (*tester, 4800));

    juce::AudioBuffer<float> block (2, 512);
    juce::MidiBuffer midi;
    block.clear();
    block.setSample (0, 10, std::numeric_limits<float>::quiet_NaN());
    block.setSample (1, 20, std::numeric_limits<float>::infinity());
    tester->process (block, midi);

    for (int n = 0; n < 20; ++n)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
                block.setSample (ch, i, 0.25f * std::sin (0.05f * (float) (i + n * 512)));

        tester->process (block, midi);
    }

    for (int ch = 0; ch < 2; ++ch)
    {
        const auto range = juce::FloatVectorOperations::findMinAndMax (block.getReadPointer (ch), 512);
        EXPECT_TRUE (std::isfinite (range.getStart()) && std::isfinite (range.getEnd()));
        EXPECT_GT (range.getEnd(), 0.0f);
    }

    EXPECT_EQ (savedExtra (*tester)["file"].toString(), wav.getFullPathName());
}

//==============================================================================
namespace
{
const juce::String convolutionInfoPath = "/audioclip/get_audio_info/";

class ConvolutionLookup : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder.deleteRecursively();
        folder.createDirectory();
    }

    void TearDown() override
    {
        apiUserData.removeAllProperties (nullptr);
        folder.deleteRecursively();
    }

    static juce::ValueTree stateWith (const juce::String& file, const juce::String& preset = {})
    {
        juce::ValueTree tree ("state");
        tree.setProperty ("file", file, nullptr);

        if (preset.isNotEmpty())
            tree.setProperty ("preset_name", preset, nullptr);

        return tree;
    }

    const juce::File folder = ConvolutionProcessor::getImpulseFolder();
    StandInServer server;
    ScopedServiceRoot root { server.getRoot() };
};
} // namespace

TEST_F (ConvolutionLookup, LoadsOnlyWhatStaysInItsPlace)
{
    const auto outside = writeImpulseWav (testFolder().getChildFile ("x.wav"), 480, 48000.0);
    const auto inFolder = writeImpulseWav (folder.getChildFile ("Room.WAV"), 480, 48000.0);
    const auto hall = writeImpulseWav (folder.getChildFile ("Big_Hall.wav"), 480, 48000.0);
    const auto notAudio = testFolder().getChildFile ("notes.txt");
    notAudio.replaceWithText ("text");

    struct Case
    {
        juce::String file, preset, loaded;
    };

    const Case cases[] = {
        { outside.getFullPathName(), {}, outside.getFullPathName() }, // an absolute existing audio file
        { "/etc/passwd", {}, {} },
        { notAudio.getFullPathName(), {}, {} },
        { testFolder().getFullPathName(), {}, {} },
        { "../../x.wav", {}, {} },
        { "..\\..\\x.wav", {}, {} },
        { "sub/Room.WAV", {}, {} },
        { "missing.wav", "../x", {} },
        { "Room.WAV", {}, inFolder.getFullPathName() }, // a bare name in the folder
        { "missing.wav", "Big Hall", hall.getFullPathName() },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file + " / " + c.preset);
        Tester tester;
        tester->loadExtraState (stateWith (c.file, c.preset));
        EXPECT_EQ (tester->getImpulseResponsePath(), c.loaded);

        // Only the preset case with a legal name could have asked the store: none
        // did. Looked at before the tester goes, whose client drops what it queued.
        ASSERT_TRUE (clientsSettle ({ &tester->apiClient }));
        EXPECT_TRUE (server.getRequests (convolutionInfoPath).empty());
    }
}

// The store is asked through the queue: the load-save thread goes on at once,
// and the reply's file is downloaded into the media folder and loaded.
TEST_F (ConvolutionLookup, AsksTheStoreWithoutWaitingAndLoadsTheRequestedDownload)
{
    for (const bool loggedIn : { false, true })
    {
        SCOPED_TRACE (loggedIn ? "logged in" : "nobody logged in");
        const auto before = server.getRequests (convolutionInfoPath).size();

        const auto source = writeImpulseWav (testFolder().getChildFile ("served.wav"), 960, 48000.0);
        juce::MemoryBlock bytes;
        source.loadFileAsData (bytes);
        const juce::String linkPath = "/API/Media/1/Driftlatch/Cave_" + juce::String ((int) loggedIn) + ".wav";
        server.setReply (linkPath, StandInReply::bytes (bytes, "audio/wav"));
        const auto info = StandInReply::json ("{\"download_link\":\"" + server.getRoot() + linkPath + "\"}");
        // The store answers only once the load has returned.
        auto storeMayAnswer = std::make_shared<juce::WaitableEvent> (true);
        auto storeAnswered = std::make_shared<std::atomic<bool>> (false);
        server.setHandler (convolutionInfoPath, [info, storeMayAnswer, storeAnswered] (const RecordedRequest&)
                           {
                               storeMayAnswer->wait (StandInServer::maxWaitMs);
                               *storeAnswered = true;
                               return info;
                           });

        Tester tester;

        // After the processor is made: making one reads the stored account.
        if (loggedIn)
            apiUserData.setProperty ("email", "a@b.c", nullptr);

        runOnMessageThread ([&] { tester->loadExtraState (stateWith ("Cave.wav", "Cave")); });

        // Returned while the store still held its answer.
        EXPECT_FALSE (storeAnswered->load());
        storeMayAnswer->signal();

        const auto target = apiMediaDir.getChildFile (linkPath.fromFirstOccurrenceOf ("/API/Media/", false, false));
        EXPECT_TRUE (waitFor ([&] { return tester->getImpulseResponsePath() == target.getFullPathName(); }, 10000));
        EXPECT_TRUE (target.existsAsFile());

        const auto posts = server.getRequests (convolutionInfoPath);
        ASSERT_EQ (posts.size(), before + 1);
        EXPECT_EQ (posts.back().method, "POST");
        EXPECT_EQ (posts.back().field ("pack"), "Driftlatch");
        EXPECT_EQ (posts.back().field ("file"), "Cave");
        EXPECT_EQ (posts.back().fieldNames.contains ("email"), loggedIn) << posts.back().rawFields.joinIntoString ("&");
    }
}

TEST_F (ConvolutionLookup, AnotherDownloadOfTheClientIsNotLoaded)
{
    const auto source = writeImpulseWav (testFolder().getChildFile ("other.wav"), 960, 48000.0);
    juce::MemoryBlock bytes;
    source.loadFileAsData (bytes);
    server.setReply ("/API/Media/1/Driftlatch/Other.wav", StandInReply::bytes (bytes, "audio/wav"));
    Tester tester;

    // Nothing requested: a finished download is someone else's.
    tester->apiClient.downloadUrl (juce::URL (server.getRoot() + "/API/Media/1/Driftlatch/Other.wav"));
    const auto other = apiMediaDir.getChildFile ("1/Driftlatch/Other.wav");
    // The download's thread announces the file only after it is in place, and
    // ends then; the processor hears the announcement on the message thread.
    ASSERT_TRUE (waitFor ([&] { return other.existsAsFile(); }, 10000));
    ASSERT_TRUE (clientsSettle ({ &tester->apiClient }));
    EXPECT_EQ (tester->getImpulseResponsePath(), juce::String());

    // Asked for "Cave", the store's reply names nothing to fetch: the other file still stays out.
    server.setReply (convolutionInfoPath, StandInReply::json ("{}"));
    runOnMessageThread ([&] { tester->loadExtraState (stateWith ("Cave.wav", "Cave")); });
    ASSERT_TRUE (server.waitForRequests (1, 5000, convolutionInfoPath));
    ASSERT_TRUE (clientsSettle ({ &tester->apiClient }));
    EXPECT_EQ (tester->getImpulseResponsePath(), juce::String());
}

//==============================================================================
TEST (FIRImpulseFilterUI, LaysOutItsPartsAndRepaintsTheHistogram)
{
    Tester tester;

    ASSERT_TRUE (runOnMessageThread ([&]
    {
        std::unique_ptr<juce::Component> made (tester->createUI());
        auto* ui = dynamic_cast<FIRImpulseFilterUI*> (made.get());
        ASSERT_NE (ui, nullptr);
        EXPECT_EQ (ui->getBounds(), juce::Rectangle<int> (0, 0, 300, 120));
        EXPECT_EQ (ui->loadButton.getBounds(), juce::Rectangle<int> (258, 2, 40, 40));
        EXPECT_EQ (ui->loadButton.getName(), "load");
        EXPECT_FALSE (ui->loadButton.getWantsKeyboardFocus());
        ASSERT_EQ (ui->sliders.size(), 1);
        EXPECT_EQ (ui->sliders[0]->getBounds(), juce::Rectangle<int> (10, 10, 20, 100));
        EXPECT_EQ (ui->histogram.getBounds(), juce::Rectangle<int> (10, 48, 280, 70));
        EXPECT_TRUE (ui->histogram.isOpaque());

        // Opaque, so it fills itself: inside its frame it shows the background colour.
        ui->histogram.setColour (StyleSheet::backgroundColorId, juce::Colour (0xff123456));
        const auto image = ui->histogram.createComponentSnapshot (ui->histogram.getLocalBounds());
        EXPECT_EQ (image.getPixelAt (140, 35), juce::Colour (0xff123456));
        EXPECT_GT (ui->histogram.numPaints, 0);

        // The button does nothing.
        const auto path = tester->getImpulseResponsePath();
        ui->loadButton.triggerClick();
        EXPECT_EQ (tester->getImpulseResponsePath(), path);
    }));
}

// Shown in a window, the histogram repaints itself from its 500 ms timer.
TEST (FIRImpulseFilterUI, HistogramRepaintsEveryHalfSecond)
{
    Tester tester;
    std::unique_ptr<juce::Component> ui;
    std::unique_ptr<ShownView> shown;

    ASSERT_TRUE (runOnMessageThread ([&]
    {
        ui.reset (tester->createUI());
        shown = std::make_unique<ShownView> (*ui, juce::Rectangle<int> (100, 100, 300, 120));
    }));

    auto paints = [&]
    {
        int n = 0;
        runOnMessageThread ([&] { n = dynamic_cast<FIRImpulseFilterUI&> (*ui).histogram.numPaints; });
        return n;
    };

    ASSERT_TRUE (waitFor ([&] { return paints() > 0; }, 5000));
    const auto first = paints();
    EXPECT_TRUE (waitFor ([&] { return paints() >= first + 2; }, 5000));

    runOnMessageThread ([&]
    {
        shown.reset();
        ui.reset();
    });
}
