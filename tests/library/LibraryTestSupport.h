// A library of its own for a test, over generated audio files in the private
// home, with the waits a scan needs.
#pragma once

#include "library/LibraryManager.h"
#include "plugin/Defaults.h"
#include "plugin/MySharedData.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

namespace library_test_support
{
// A 16-bit mono WAV of the given seconds; a low rate keeps minute-long files small.
inline juce::File writeWav (const juce::File& file, double seconds, double rate = 1000.0)
{
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    juce::WavAudioFormat wav;
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, 1, 16, {}, 0));
    stream.release();
    const auto length = (int) std::llround (seconds * rate);
    juce::AudioBuffer<float> audio (1, juce::jmax (1, length));
    audio.clear();
    writer->writeFromAudioSampleBuffer (audio, 0, length);
    return file;
}

inline bool scannerRuns (LibraryManager& library)
{
    return library.scanner != nullptr && library.scanner->isThreadRunning();
}

// Waits for the library's scan to end and its entries to be merged. Test thread.
inline bool waitForScan (LibraryManager& library, int timeoutMs = 20000)
{
    if (! testing_support::waitFor ([&] { return testing_support::runOnMessageThread ([] {}) && ! scannerRuns (library); },
                                    timeoutMs))
        return false;

    testing_support::drainMessageQueue();
    return testing_support::runOnMessageThread ([] {});
}

// Makes the library on the message thread and waits for its start-up load and scan.
struct LibraryCase : ::testing::Test
{
    std::unique_ptr<LibraryManager> library;
    juce::File audio = userRoot.getSiblingFile ("audio-under-test");

    void makeLibrary()
    {
        ASSERT_TRUE (testing_support::runOnMessageThread ([this]
        {
            MySharedData::ensureStyleSheet();
            library = std::make_unique<LibraryManager>();
        }));
        ASSERT_TRUE (testing_support::waitFor ([this] { return library->isLoaded(); }, 10000));
        ASSERT_TRUE (waitForScan (*library));
    }

    void TearDown() override
    {
        testing_support::runOnMessageThread ([this] { library.reset(); });
        testing_support::drainMessageQueue();
        audio.deleteRecursively();
    }

    // Runs fn on the message thread; fails the test when it could not.
    template <typename Fn>
    void onMessageThread (Fn&& fn)
    {
        ASSERT_TRUE (testing_support::runOnMessageThread (std::forward<Fn> (fn)));
    }

    // Sets the scan folders as the panel does and waits for the scan.
    void scan (const juce::StringArray& folders)
    {
        onMessageThread ([&] { library->setScanFolders (folders); });
        ASSERT_TRUE (waitForScan (*library));
    }

    juce::ValueTree entryFor (const juce::File& file)
    {
        juce::ValueTree found;
        onMessageThread ([&]
        {
            const auto path = file.getFullPathName();
            found = library->samplesTree.getChildWithProperty ("path", path);

            if (! found.isValid())
                found = library->tracksTree.getChildWithProperty ("path", path);
        });
        return found;
    }
};
} // namespace library_test_support
