#include "account/AutoUpdater.h"

namespace
{
constexpr int stopTimeoutMs = 5000;
}

AutoUpdater::AutoUpdater() : juce::Thread ("AutoUpdater Thread") {}

AutoUpdater::~AutoUpdater()
{
    stopThread (stopTimeoutMs);
}

void AutoUpdater::run() {}
