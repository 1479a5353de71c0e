// The built VST3 in a host without any display, as a DAW's command-line export
// runs it: loading, restoring a project and rendering it connect to no X
// server, and an editor asked for there says that no display could be had
// instead of ending the process. ctest runs these cases in a process of their
// own (KettlerunVst3Headless.WithoutAnyDisplay): DISPLAY unset, and a recorder
// preloaded that refuses and counts every connection to an X server. Elsewhere
// they skip.
#include "core/TestProcessor.h"
#include "engine/KettlerunProc.h"
#include "formats/HostedKettlerun.h"
#include "support/AudioBuffers.h"
#include "ui/Snapshot.h"
#include "ui/editor/NoDisplayEditor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

namespace
{
using namespace testing_support;

// A restore runs on the plug-in's load-save thread and reloads six pads.
constexpr int stateWaitMs = 20000;

// The preloaded recorder (tests/support/x-connection-recorder.c).
struct XConnections
{
    using CountFn = int (*) (char*, int);

    static bool expected() { return std::getenv ("KETTLERUN_WITHOUT_DISPLAY") != nullptr; }

    XConnections() : count (reinterpret_cast<CountFn> (dlsym (RTLD_DEFAULT, "kettlerunXConnectionAttempts"))) {}

    bool present() const { return count != nullptr; }

    int attempts() const { return count (nullptr, 0); }

    juce::String first() const
    {
        char text[128] {};
        count (text, (int) sizeof text);
        return text;
    }

    CountFn count;
};

#define KETTLERUN_NEEDS_NO_DISPLAY(recorder)                                                                  \
    if (! XConnections::expected())                                                                           \
        GTEST_SKIP() << "runs without a display, as KettlerunVst3Headless.WithoutAnyDisplay";                \
    ASSERT_TRUE (recorder.present()) << "the X connection recorder is not preloaded";                         \
    ASSERT_EQ (std::getenv ("DISPLAY"), nullptr)

// What the process writes to its standard error while alive (the module's own
// log goes there: it has no logger of the host's).
class StandardErrorCapture
{
public:
    StandardErrorCapture()
    {
        std::fflush (stderr);
        saved = dup (STDERR_FILENO);
        const int fd = open (file.getFile().getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2 (fd, STDERR_FILENO);
        close (fd);
    }

    ~StandardErrorCapture() { restore(); }

    juce::String text()
    {
        restore();
        return file.getFile().loadFileAsString();
    }

private:
    void restore()
    {
        if (saved < 0)
            return;

        std::fflush (stderr);
        dup2 (saved, STDERR_FILENO);
        close (saved);
        saved = -1;
    }

    juce::TemporaryFile file { ".log" };
    int saved = -1;
};

int padsHolding (const HostedKettlerun& k, const juce::String& path)
{
    const auto tree = HostedKettlerun::pluginTreeOf (k.getState());
    int count = 0;

    for (int i = 0; i < 6; ++i)
        if (tree.getChildWithName ("Sampler" + juce::String (i))
                .getChildWithName ("SamplePlayer")
                .getChildWithName ("samplePlayer")["fileToLoad"]
                .toString()
            == path)
            ++count;

    return count;
}

// The thru path delays the input by the latency: a render that plays it.
float worstThruDifference (const HostedKettlerun& k)
{
    float worst = 0.0f, gain = 0.0f;

    for (juce::int64 t = latency; t < k.played; ++t)
        if (std::abs (k.in (0, t - latency)) > 0.1f)
        {
            gain = k.out (0, t) / k.in (0, t - latency);
            break;
        }

    if (gain == 0.0f)
        return 1.0f;

    for (juce::int64 t = 2 * latency; t < k.played; ++t)
        for (int c = 0; c < 2; ++c)
            worst = juce::jmax (worst, std::abs (k.out (c, t) - gain * k.in (c, t - latency)));

    return worst;
}

float tone (int channel, juce::int64 t)
{
    return 0.3f * std::sin (0.01f * (float) t + (float) channel);
}
} // namespace

// Made, given a project with six pads' files, rendered offline over two bars,
// saved again and deleted: no step of it tried to reach an X server.
TEST (KettlerunVst3Headless, ALoadARestoreAndAnOfflineRenderConnectToNoDisplay)
{
    XConnections recorder;
    KETTLERUN_NEEDS_NO_DISPLAY (recorder);

    const auto path = writePadSample().getFullPathName();

    {
        juce::MemoryBlock project;
        ASSERT_NO_FATAL_FAILURE (saveProjectWithPadFiles (path, project));

        HostedKettlerun k;
        ASSERT_TRUE (k.isValid()) << k.error;
        k.openForOfflineRender (project);
        k.play (2 * k.samplesPerBar(), tone);

        EXPECT_TRUE (waitFor ([&] { return padsHolding (k, path) == 6; }, stateWaitMs));
        EXPECT_LT (worstThruDifference (k), 1.0e-4f);
    }

    EXPECT_EQ (recorder.attempts(), 0) << "first: " << recorder.first();
}

// A host that asks for the editor without a display gets one that says so; the
// process goes on, and the instance renders after the editor has gone.
TEST (KettlerunVst3Headless, AnEditorAskedForWithoutADisplaySaysSoAndTheRenderGoesOn)
{
    XConnections recorder;
    KETTLERUN_NEEDS_NO_DISPLAY (recorder);

    HostedKettlerun k;
    ASSERT_TRUE (k.isValid()) << k.error;
    k.instance->setNonRealtime (true);

    juce::String said;

    {
        StandardErrorCapture capture;
        const bool made = runOnMessageThread ([&]
                                              {
                                                  std::unique_ptr<juce::AudioProcessorEditor> editor (k.instance->createEditorIfNeeded());
                                                  EXPECT_NE (editor, nullptr);
                                              });
        said = capture.text();
        ASSERT_TRUE (made);
    }

    EXPECT_TRUE (said.contains (NoDisplayEditor::describe())) << said;

    k.play (k.samplesPerBar(), tone);
    EXPECT_LT (worstThruDifference (k), 1.0e-4f);
}

// The same editor made in this process, by the processor itself: its one line
// says why there is nothing else, in a snapshot for a person to look at.
TEST (KettlerunVst3Headless, TheProcessorsEditorWithoutADisplayShowsWhy)
{
    XConnections recorder;
    KETTLERUN_NEEDS_NO_DISPLAY (recorder);

    MessageThreadOwned<KettlerunProc> proc;

    runOnMessageThread ([&]
                        {
                            std::unique_ptr<juce::AudioProcessorEditor> editor (proc->createEditor());
                            auto* notice = dynamic_cast<NoDisplayEditor*> (editor.get());
                            ASSERT_NE (notice, nullptr);
                            EXPECT_EQ (notice->getText(), NoDisplayEditor::describe());
                            EXPECT_TRUE (notice->getText().contains ("DISPLAY is not set")) << notice->getText();
                            writeSnapshot (*notice, "NoDisplayEditor");
                        });
}
