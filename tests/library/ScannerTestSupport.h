// Starting maintenance scanners and reading what they sent, for the scanner tests.
#pragma once

#include "core/InternalPlugin.h"
#include "library/Preset_Scanner.h"
#include "support/TestHelpers.h"
#include "web/support/StandInServer.h"

#include <memory>
#include <vector>

namespace testing_support
{
// Starts a scanner of mode as processor's maintenance job, on the message thread.
inline Preset_Scanner* startScanner (InternalPlugin& processor, int mode)
{
    Preset_Scanner* scanner = nullptr;
    runOnMessageThread ([&]
    {
        auto job = std::make_unique<Preset_Scanner> (&processor);
        job->mode = mode;
        scanner = job.get();
        processor.startMaintenanceJob (std::move (job));
    });
    return scanner;
}

// The requests for path whose field has value, in arrival order.
inline std::vector<RecordedRequest> requestsWith (const StandInServer& server, const char* path,
                                                  const juce::String& field, const juce::String& value)
{
    std::vector<RecordedRequest> found;

    for (const auto& request : server.getRequests (path))
        if (request.field (field) == value)
            found.push_back (request);

    return found;
}
} // namespace testing_support
