// The built VST3's editor as a host opens it: in a top-level window of the
// host's, while the host keeps rendering blocks on its audio thread.
#include "formats/HostedKettlerun.h"
#include "support/Vst3Host.h"

#include "core/StoredTreeReader.h"
#include "plugin/Defaults.h"

#include "ui/editor/AP_Editor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
using namespace testing_support;

// The frame around the main view, at its unscaled size.
constexpr int hostedEditorWidth = 708;
constexpr int hostedEditorHeight = 584;

const juce::String hostedEditorRendererName ("OpenGL Renderer");

// The ids of this process's threads named as the framework's OpenGL renderer.
juce::Array<int> hostedEditorRendererThreads()
{
    juce::Array<int> ids;

    for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
        if (task.getChildFile ("comm").loadFileAsString().trim() == hostedEditorRendererName)
            ids.addUsingDefaultSort (task.getFileName().getIntValue());

    return ids;
}

juce::Rectangle<int> hostedEditorBounds (HostedEditorWindow& window)
{
    auto bounds = std::make_shared<juce::Rectangle<int>>();
    auto* shown = &window;
    runOnMessageThread ([bounds, shown] { *bounds = shown->getEditor().getBounds(); });
    return *bounds;
}

// Renders blocks of a quiet sine on the calling thread until told to stop,
// paced as an audio device would.
struct HostedEditorRenderLoop
{
    void run (HostedKettlerun& k)
    {
        const double msPerBlock = 1000.0 * k.blockSize / k.sampleRate;
        juce::AudioBuffer<float> audio (2, k.blockSize);
        juce::MidiBuffer midi;
        midi.ensureSize (4096);
        double due = juce::Time::getMillisecondCounterHiRes();

        while (! stop)
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < k.blockSize; ++i)
                    audio.setSample (c, i, 0.1f * std::sin ((float) (rendered * k.blockSize + i) * 0.06f));

            midi.clear();
            k.run (audio, midi);
            ++rendered;

            due += msPerBlock;

            while (juce::Time::getMillisecondCounterHiRes() < due && ! stop)
                juce::Thread::sleep (1);
        }
    }

    std::atomic<bool> stop { false };
    std::atomic<int> rendered { 0 };
};

TEST (HostedEditor, TheInstanceReportsAnEditorThatOpensAtTheFramesSize)
{
    HostedKettlerun k;
    ASSERT_TRUE (k.isValid()) << k.error;

    bool has = false;
    runOnMessageThread ([&] { has = k.instance->hasEditor(); });
    ASSERT_TRUE (has);

    auto window = openEditorOnMessageThread (*k.instance);
    ASSERT_NE (window, nullptr);

    EXPECT_EQ (hostedEditorBounds (*window), juce::Rectangle<int> (hostedEditorWidth, hostedEditorHeight));

    bool shown = false;
    runOnMessageThread ([&]
                        {
                            shown = window->getWindow().isOnDesktop() && window->getWindow().isShowing()
                                    && window->getWindow().getBounds().getWidth() == hostedEditorWidth
                                    && window->getWindow().getBounds().getHeight() == hostedEditorHeight
                                    && k.instance->getActiveEditor() == &window->getEditor();
                        });
    EXPECT_TRUE (shown);

    ASSERT_TRUE (closeEditorOnMessageThread (std::move (window)));

    bool gone = false;
    runOnMessageThread ([&] { gone = k.instance->getActiveEditor() == nullptr; });
    EXPECT_TRUE (gone);
}

// Ten openings of one instance's editor while its blocks run, then the
// instance goes. Where the editor draws through OpenGL (a hardware renderer),
// each opening starts the framework's renderer thread and each closing ends
// it. The editor's settings reach the user file once the instance is gone.
TEST (HostedEditor, TenOpenCloseCyclesWhileRenderingThenTheInstanceGoes)
{
    auto k = std::make_unique<HostedKettlerun>();
    ASSERT_TRUE (k->isValid()) << k->error;

    HostedEditorRenderLoop render;
    std::atomic<int> cyclesDone { 0 };
    std::atomic<bool> cyclerFailed { false };
    juce::StringArray failures;

    // The editor opens and closes on the message thread, driven from a thread
    // of its own, while this one renders.
    std::thread cycler ([&]
                        {
                            auto fail = [&] (const juce::String& why)
                            {
                                failures.add (why);
                                cyclerFailed = true;
                            };

                            int namedAfterFirstClose = 0;
                            const bool throughOpenGL = AP_Editor::displayOffersOpenGL()
                                                       && ! AP_Editor::isSoftwareRenderer (AP_Editor::displayRendererName());

                            for (int cycle = 0; cycle < 10 && ! cyclerFailed; ++cycle)
                            {
                                const auto before = hostedEditorRendererThreads();
                                auto window = openEditorOnMessageThread (*k->instance);

                                if (window == nullptr)
                                {
                                    fail ("cycle " + juce::String (cycle) + ": no editor");
                                    break;
                                }

                                if (hostedEditorBounds (*window) != juce::Rectangle<int> (hostedEditorWidth, hostedEditorHeight))
                                    fail ("cycle " + juce::String (cycle) + ": opened at " + hostedEditorBounds (*window).toString());

                                // The renderer is the first new thread of that name: the GL
                                // driver's own workers inherit its name and stay for the process.
                                int renderer = 0;
                                waitFor ([&]
                                         {
                                             for (auto id : hostedEditorRendererThreads())
                                             {
                                                 if (! before.contains (id))
                                                 {
                                                     renderer = id;
                                                     break;
                                                 }
                                             }

                                             return renderer != 0;
                                         },
                                         throughOpenGL ? 5000 : 200);

                                // Let a few blocks and paints pass with the editor open.
                                const int renderedAtOpen = render.rendered;

                                if (! waitFor ([&] { return render.rendered >= renderedAtOpen + 8; }, 30000))
                                    fail ("cycle " + juce::String (cycle) + ": 8 blocks did not render within 30 s with the editor open");

                                if (! closeEditorOnMessageThread (std::move (window)))
                                {
                                    fail ("cycle " + juce::String (cycle) + ": the editor did not close within 30 s");
                                    break;
                                }

                                // Joined by the closing; the OS may list it a moment longer.
                                if (! throughOpenGL)
                                {
                                    if (renderer != 0)
                                        fail ("cycle " + juce::String (cycle) + ": a renderer thread on a software renderer");
                                }
                                else if (renderer == 0)
                                    fail ("cycle " + juce::String (cycle) + ": no renderer thread started");
                                else if (! waitFor ([renderer] { return ! juce::File ("/proc/self/task/" + juce::String (renderer)).isDirectory(); }, 10000))
                                    fail ("cycle " + juce::String (cycle) + ": the renderer thread outlived its editor");

                                const int named = hostedEditorRendererThreads().size();

                                if (cycle == 0)
                                    namedAfterFirstClose = named;
                                else if (named > namedAfterFirstClose)
                                    fail ("cycle " + juce::String (cycle) + ": threads named " + hostedEditorRendererName
                                          + " grew from " + juce::String (namedAfterFirstClose) + " to " + juce::String (named));

                                ++cyclesDone;
                            }

                            render.stop = true;
                        });

    render.run (*k);
    cycler.join();

    for (const auto& f : failures)
        ADD_FAILURE() << f;

    EXPECT_EQ (cyclesDone.load(), 10);
    // At least the 8 blocks each cycle waited for.
    EXPECT_GE (render.rendered.load(), 80);

    // The plug-in saves its user settings when its last instance goes.
    k.reset();

    const auto user = StoredTreeReader::readTreeFromFile (settingsDir.getChildFile ("user"));
    ASSERT_TRUE (user.isValid());
    const auto product = user.getChildWithName ("Kettlerun");
    ASSERT_TRUE (product.isValid()) << user.toXmlString();
    EXPECT_EQ ((int) product["width"], hostedEditorWidth);
    EXPECT_EQ ((int) product["height"], hostedEditorHeight);
    EXPECT_TRUE (product.hasProperty ("UISeedColor"));
    EXPECT_TRUE (product["useGL"].isBool() || product["useGL"].isInt());
    // Drawn through OpenGL unless the display's renderer is a software one.
    EXPECT_EQ ((bool) product["useGL"], ! AP_Editor::isSoftwareRenderer (AP_Editor::displayRendererName()));
}

// The host's parameter named name, or null.
juce::AudioProcessorParameter* hostedEditorParameter (juce::AudioPluginInstance& instance, const juce::String& name)
{
    for (auto* p : instance.getParameters())
        if (p->getName (1024) == name)
            return p;

    return nullptr;
}

// What the plug-in's own state holds for the parameter saved under key.
juce::var hostedEditorStoredValue (const HostedKettlerun& k, const juce::String& key)
{
    return HostedKettlerun::pluginTreeOf (k.getState()).getChildWithName (key)["value"];
}

struct HostedEditorChangeCounter : juce::AudioProcessorParameter::Listener
{
    void parameterValueChanged (int, float) override { ++changes; }
    void parameterGestureChanged (int, bool) override { ++changes; }
    std::atomic<int> changes { 0 };
};

// The editor's crossfade slider takes its default from the frame, never the
// parameter's value: a host's setting survives any number of openings.
TEST (HostedEditor, OpeningAndClosingTwiceLeavesTheHostsCrossfade)
{
    HostedKettlerun k;
    ASSERT_TRUE (k.isValid()) << k.error;

    auto* crossfade = hostedEditorParameter (*k.instance, "Crossfade");
    ASSERT_NE (crossfade, nullptr);

    // -100 .. 100, linear.
    constexpr float minus60 = 0.2f;
    ASSERT_NEAR (crossfade->getText (minus60, 100).getFloatValue(), -60.0f, 1.0e-3f);

    runOnMessageThread ([&]
                        {
                            crossfade->beginChangeGesture();
                            crossfade->setValueNotifyingHost (minus60);
                            crossfade->endChangeGesture();
                        });

    juce::AudioBuffer<float> audio (2, k.blockSize);
    juce::MidiBuffer midi;
    auto render = [&] (int blocks)
    {
        for (int b = 0; b < blocks; ++b)
        {
            audio.clear();
            midi.clear();
            k.run (audio, midi);
        }
    };

    render (4);
    drainMessageQueue();
    const auto stored = hostedEditorStoredValue (k, "Crossfade");
    ASSERT_FALSE (stored.isVoid());
    EXPECT_NEAR ((float) stored, -60.0f, 1.0e-3f);

    HostedEditorChangeCounter listener;
    crossfade->addListener (&listener);

    for (int opening = 0; opening < 2; ++opening)
    {
        auto window = openEditorOnMessageThread (*k.instance);
        ASSERT_NE (window, nullptr);
        render (8);
        ASSERT_TRUE (closeEditorOnMessageThread (std::move (window)));
        render (8);
    }

    drainMessageQueue();
    crossfade->removeListener (&listener);

    EXPECT_EQ (listener.changes.load(), 0);
    EXPECT_FLOAT_EQ (crossfade->getValue(), minus60);
    EXPECT_NEAR ((float) hostedEditorStoredValue (k, "Crossfade"), -60.0f, 1.0e-3f);
}
} // namespace
