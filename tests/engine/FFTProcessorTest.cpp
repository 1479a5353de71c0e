/*
 * Checks the FFT analyser processor from its creation by the factory to use by two threads at
 * once. Audio goes in through processBlock, which feeds the first channel into a FIFO, and results
 * come out through getMelSpectrum and getMagnitudes on the view side. A mel read with nothing new
 * in the FIFO returns the bands of the read before. Tests that need a certain frame size set it
 * after prepareToPlay, which picks a size itself.
 */
#include "core/TestProcessor.h"
#include "engine/FFTProcessor.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
using namespace testing_support;

// Both channels get the same sine at amplitude 0.5. The offset counts samples from the start of
// the tone, so a block made with offset b * 512 carries on in phase where block b - 1 ended.
juce::AudioBuffer<float> sineBlock (int numSamples, double hz, double rate, int offset = 0)
{
    juce::AudioBuffer<float> block (2, numSamples);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < numSamples; ++i)
            block.setSample (ch, i, 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * hz * (offset + i) / rate));

    return block;
}

TEST (FFTProcessor, IsTheTypeTwelveAnalyserOfTheFactory)
{
    std::unique_ptr<InternalPlugin> made;
    runOnMessageThread ([&] { made.reset (InternalPlugin::createInternalEffect (12)); });

    ASSERT_NE (dynamic_cast<FFTProcessor*> (made.get()), nullptr);
    EXPECT_EQ (made->getName(), "FFT Processor");
    EXPECT_EQ (made->typeCode, 12);

    // The static cast relies on the ASSERT above, which has left the test if the object is of
    // another type.
    auto* analyser = static_cast<FFTProcessor*> (made.get());
    EXPECT_EQ (analyser->getFFTSize(), 2048);
    EXPECT_EQ (analyser->getWindowType(), 1);
    EXPECT_EQ (analyser->getHop(), 0.0f);
    // Room for two frames and one slot more: 2 * 2048 + 1 = 4097.
    EXPECT_EQ (analyser->getInputFifo (0).getTotalSize(), 2 * 2048 + 1);
    EXPECT_STREQ (FFTProcessor::noteNames[1], "C#");
    EXPECT_FLOAT_EQ (FFTProcessor::ratios[6], 45.0f / 32.0f);

    // Destroys the plugin on the message thread, where it was made; left to the unique_ptr, this
    // would happen on the test's own thread.
    runOnMessageThread ([&] { made.reset(); });
}

TEST (FFTProcessor, PrepareSizesTheRingTheTransformAndTheFifos)
{
    MessageThreadOwned<FFTProcessor> analyser;
    runOnMessageThread ([&] { analyser->prepareToPlay (44100.0, 512); });

    EXPECT_EQ (analyser->getInputRing().getNumChannels(), 2);
    // Two seconds at 44.1 kHz. The hop below is half the frame of 8192, and each FIFO has 2 * 8192
    // + 1 = 16385 slots.
    EXPECT_EQ (analyser->getInputRing().getNumSamples(), 88200);
    EXPECT_EQ (analyser->getFFTSize(), 8192);
    EXPECT_EQ (analyser->getHop(), 4096.0f);
    EXPECT_TRUE (analyser->getSizeFlag());
    EXPECT_EQ (analyser->getInputFifo (0).getTotalSize(), 16385);
    EXPECT_EQ (analyser->getInputFifo (1).getTotalSize(), 16385);
    EXPECT_EQ ((int) analyser->getResult (3).size(), 8192);
    EXPECT_EQ (analyser->getTotalNumInputChannels(), 2);

    // A repeat keeps everything, the hop included.
    analyser->setHop (100.0f);
    // 8000 rounds up to 8192, the size already set, so the call reports no change and the hop
    // stays at 100 instead of returning to 4096.
    EXPECT_FALSE (analyser->setFFTSize (8000));
    EXPECT_EQ (analyser->getHop(), 100.0f);
}

TEST (FFTProcessor, ProcessFeedsTheNewestSamplesOfTheFirstChannel)
{
    // Declared before the analyser so that it is destroyed after it, since the processor keeps the
    // pointer.
    StaticPlayHead head;
    MessageThreadOwned<FFTProcessor> analyser;
    analyser->setPlayHead (&head);
    runOnMessageThread ([&] { analyser->prepareToPlay (44100.0, 512); });
    analyser->setFFTSize (256);

    // A block longer than N - 1 leaves only its newest N - 1 samples.
    juce::AudioBuffer<float> block (2, 400);

    for (int i = 0; i < 400; ++i)
    {
        block.setSample (0, i, (float) i * 1.0e-3f);
        block.setSample (1, i, 0.0f);
    }

    // The analyser only listens, so the block must come back from processBlock unaltered; the copy
    // is what it is compared with.
    const auto original = block;
    juce::MidiBuffer midi;
    analyser->processBlock (block, midi);

    EXPECT_EQ (analyser->getInputFifo (0).getNumReady(), 255);
    EXPECT_EQ (analyser->getInputFifo (1).getNumReady(), 0);
    EXPECT_TRUE (analyser->hasSignal());
    EXPECT_TRUE (analyser->isLive());

    for (int i = 0; i < 400; ++i)
        ASSERT_EQ (block.getSample (0, i), original.getSample (0, i));

    // Disabled, nothing is fed.
    analyser->enabledParam.setPlainValue (0.0f);
    analyser->processBlock (block, midi);
    EXPECT_EQ (analyser->getInputFifo (0).getNumReady(), 255);

    analyser->enabledParam.setPlainValue (1.0f);
    // The signal flag follows the latest block: a silent one has to turn it off again.
    block.clear();
    analyser->processBlock (block, midi);
    EXPECT_FALSE (analyser->hasSignal());
}

TEST (FFTProcessor, ViewsReadTheSpectrumAndKeepTheMelBandsWithoutNewInput)
{
    StaticPlayHead head;
    MessageThreadOwned<FFTProcessor> analyser;
    analyser->setPlayHead (&head);
    runOnMessageThread ([&] { analyser->prepareToPlay (44100.0, 512); });
    analyser->setFFTSize (2048);

    // 1 kHz sits between bins 46 and 47 of 2048 at 44.1 kHz.
    juce::MidiBuffer midi;

    // Eight blocks of 512 make 4096 samples, two whole frames of 2048, and the single mel read
    // below must use them all up.
    for (int b = 0; b < 8; ++b)
    {
        auto block = sineBlock (512, 1000.0, 44100.0, b * 512);
        analyser->processBlock (block, midi);
    }

    const auto bands = analyser->getMelSpectrum (128);
    ASSERT_EQ ((int) bands.size(), 128);
    const auto peak = std::distance (bands.begin(), std::max_element (bands.begin(), bands.end()));
    // Turns the band index back into a frequency. Near 1 kHz neighbouring centres lie about 45 Hz
    // apart, so 60 Hz lets the peak be one band off but not two.
    const double centre = FrameEngine::melToHz (FrameEngine::frameMelLow()
                                                + (double) peak / 128.0 * (FrameEngine::frameMelHigh() - FrameEngine::frameMelLow()));
    EXPECT_NEAR (centre, 1000.0, 60.0);

    // Nothing new in the FIFO: the same bands come back.
    EXPECT_EQ (analyser->getInputFifo (0).getNumReady(), 0);
    EXPECT_EQ (analyser->getMelSpectrum (128), bands);

    auto block = sineBlock (512, 1000.0, 44100.0);
    analyser->processBlock (block, midi);
    const auto& magnitudes = analyser->getMagnitudes();
    ASSERT_EQ ((int) magnitudes.size(), 2048);
    // Only bins 0 to 1024 are searched, because the upper half mirrors them for real input. The
    // expected place is 46.44, so the tolerance of 1 admits bins 46 and 47.
    const auto bin = std::distance (magnitudes.begin(), std::max_element (magnitudes.begin(), magnitudes.begin() + 1025));
    EXPECT_NEAR ((double) bin, 1000.0 / 44100.0 * 2048.0, 1.0);
}

// The view thread changes the size and reads at once while the audio thread
// feeds: the FIFO is never resized under a write (clean under ThreadSanitizer).
TEST (FFTProcessor, ViewReadsRightAfterASizeChangeWhileTheAudioThreadFeeds)
{
    StaticPlayHead head;
    MessageThreadOwned<FFTProcessor> analyser;
    analyser->setPlayHead (&head);
    runOnMessageThread ([&] { analyser->prepareToPlay (44100.0, 512); });

    std::atomic<bool> running { true };
    std::thread audio ([&]
                       {
                           auto block = sineBlock (512, 440.0, 44100.0);
                           juce::MidiBuffer midi;

                           while (running.load())
                           {
                               // Taken anew for each block and dropped in between, so another
                               // thread that wants the lock gets a turn.
                               const juce::ScopedLock sl (analyser->getCallbackLock());
                               analyser->processBlock (block, midi);
                           }
                       });

    // All are powers of two, so nothing is rounded and n can be compared directly. The sizes both
    // grow and shrink, and 30 rounds go through the list five times.
    const int sizes[] = { 1024, 4096, 512, 2048, 8192, 256 };

    for (int round = 0; round < 30; ++round)
    {
        const int n = sizes[round % 6];
        analyser->setFFTSize (n);
        EXPECT_EQ (analyser->getInputFifo (0).getTotalSize(), 2 * n + 1);

        for (int i = 0; i < 5; ++i)
        {
            // Empty until the FIFO, emptied by the size change, has new samples.
            const auto bands = (int) analyser->getMelSpectrum (64).size();
            EXPECT_TRUE (bands == 0 || bands == 64) << bands;
            EXPECT_EQ ((int) analyser->getMagnitudes().size(), n);
        }

        // The FIFO was big enough, so reading never resized it.
        EXPECT_EQ (analyser->getInputFifo (0).getTotalSize(), 2 * n + 1);
    }

    running = false;
    // The thread uses this test's locals by reference, so it must end before they do. The loop
    // above uses EXPECT for the same reason: a failed ASSERT would return with the thread still
    // joinable, and its destructor would end the program.
    audio.join();
}
} // namespace
