// "KettlerunDecoder": decodes one compressed audio file from outside for the
// plug-in (core/OutsideAudioDecoder.h), so that a fault of a decoder ends this
// process only. The file is descriptor 0, the plug-in's socket descriptor 3;
// the one argument names the format to try first, or the picture mode
// (browser/PictureDecoder.h).
#include "browser/PictureDecoder.h"
#include "core/OutsideAudioDecoder.h"

#include <cstring>

#include <sys/resource.h>

namespace
{
// A decoder gone wild stops here; the plug-in ends a silent one much sooner.
constexpr rlim_t maxProcessorSeconds = 120;
constexpr rlim_t maxAddressSpaceBytes = (rlim_t) 4 << 30;

void limit (int resource, rlim_t value)
{
    const rlimit bound { value, value };
    setrlimit (resource, &bound);
}
} // namespace

int main (int argc, char* argv[])
{
    // No core file of a decoder that faulted lands in the host's working folder.
    limit (RLIMIT_CORE, 0);
    limit (RLIMIT_CPU, maxProcessorSeconds);

#if ! defined(__SANITIZE_ADDRESS__) && ! defined(__SANITIZE_THREAD__)
    // A sanitizer maps far more address space than it uses.
    limit (RLIMIT_AS, maxAddressSpaceBytes);
#endif

    if (argc > 1 && std::strcmp (argv[1], picture_decoder::programArgument) == 0)
        return picture_decoder::serve (0, 3);

    const auto hint = OutsideAudioDecoder::hintFromArgument (argc > 1 ? juce::String::fromUTF8 (argv[1]) : juce::String());
    return OutsideAudioDecoder::serve (0, 3, hint);
}
