// A write to a pipe or socket whose reader has gone (the framework's message
// queue while a host tears it down, a web connection the far side dropped)
// raises SIGPIPE on the writing thread, and by default that ends the host's
// whole process. The system's own threads block it for themselves, so such a
// write fails with EPIPE instead; the process's signal handlers stay as the host
// set them.
#pragma once

// Call first thing in each thread the system starts. Any thread.
void ignoreBrokenPipesOnThisThread() noexcept;
