// The silence a user hears when a host restores a state: from the host's
// restore call to the end of the load-save thread's apply run.
#include "core/BenchProcessor.h"
#include "support/Budget.h"

#include <thread>

namespace
{
using namespace bench_support;

void BM_RestoreToEndOfApplyRun (benchmark::State& state)
{
    const auto numParameters = (int) state.range (0);
    BenchProcessor source (numParameters), target (numParameters);

    for (int i = 0; i < numParameters; ++i)
        source.getParameterById (i)->setPlainValue ((float) (i % 10) / 10.0f);

    juce::MemoryBlock block;
    source.getStateInformation (block);

    for (auto _ : state)
    {
        target.setStateInformation (block.getData(), (int) block.getSize());
        // The benchmark's thread is the message thread: deliver the load request here.
        target.loadRequest.dispatchPendingMessages();

        while (target.loadSaveThread->isThreadRunning())
            std::this_thread::yield();
    }

    // Against a 512-sample block at 44.1 kHz.
    reportBudgetFraction (state, blockBudgetSeconds (512, 44100.0));
}
} // namespace

BENCHMARK (BM_RestoreToEndOfApplyRun)->Arg (200)->Unit (benchmark::kMillisecond);
