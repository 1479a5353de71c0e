#include "effects/dynamics/ConvolutionProcessor.h"

#include "core/OutsideFiles.h"
#include "core/StoredPath.h"
#include "core/WebLinks.h"
#include "effects/dynamics/EffectFrame.h"
#include "plugin/Defaults.h"
#include "plugin/Globals.h"
#include "web/ServiceAddress.h"

namespace
{
const char* const convolutionAudioInfoPath = "/audioclip/get_audio_info/";
const char* const convolutionPack = "Driftlatch";

// One plain file name: no separator, no drive, not "." or "..".
bool convolutionIsPlainName (const juce::String& name)
{
    return name.isNotEmpty() && name != "." && name != ".." && ! name.containsAnyOf ("/\\:")
           && ! holdsControlCharacters (name);
}

// folder / name when name is one plain name and the result stays in folder.
juce::File convolutionChildOf (const juce::File& folder, const juce::String& name)
{
    if (! convolutionIsPlainName (name))
        return {};

    const auto candidate = folder.getChildFile (name);
    return candidate.getParentDirectory() == folder ? candidate : juce::File();
}

bool convolutionIsAudioFile (const juce::File& file)
{
    return isRegularFile (file) && file.hasFileExtension ("wav;aif;aiff;flac;ogg;mp3");
}
} // namespace

ConvolutionProcessor::ConvolutionProcessor()
    : InternalPlugin (EffectFrame::stereoBuses (BusesProperties()))
{
    typeCode = convolutionTypeCode;
    EffectFrame::addPlainProxy (*this, mixParam);
    registerParameters();
    autoLoadDefaultPreset = false;
    convolution.reset();
}

ConvolutionProcessor::~ConvolutionProcessor()
{
    stopLoadSaveThread();
}

juce::File ConvolutionProcessor::getImpulseFolder()
{
    return apiMediaDir.getChildFile ("1").getChildFile (convolutionPack);
}

void ConvolutionProcessor::prepare (double sampleRate, int blockSize)
{
    setPlayConfigDetails (2, 2, sampleRate, blockSize);

    if ((int) sampleRate != lastSampleRate.load())
    {
        lastSampleRate = (int) sampleRate;
        const auto path = getImpulseResponsePath();

        if (path.isNotEmpty() && juce::File (path).existsAsFile())
            loadImpulseResponse (path);
    }

    preparedBlockSize = juce::jmax (1, blockSize);
    convolution.prepare (sampleRate, preparedBlockSize.load());
    prepared = true;

    // The engine adds no latency: an owner or host that compensates must not
    // be told a block it does not add.
    if (getLatencySamples() != 0)
        setLatencySamples (0);
}

void ConvolutionProcessor::process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    if (! prepared || buffer.getNumChannels() < 2)
        return;

    // The engine's fade buffers hold one prepared block: a longer block from
    // the host goes through in pieces.
    const int piece = preparedBlockSize.load();
    const int length = buffer.getNumSamples();

    for (int start = 0; start < length; start += piece)
    {
        float* channels[] = { buffer.getWritePointer (0, start), buffer.getWritePointer (1, start) };
        convolution.process (channels, juce::jmin (piece, length - start));
    }

    // The engine keeps its input history: a non-finite block must not stay in it.
    for (int ch = 0; ch < 2; ++ch)
    {
        const auto range = juce::FloatVectorOperations::findMinAndMax (buffer.getReadPointer (ch), buffer.getNumSamples());

        if (! std::isfinite (range.getStart()) || ! std::isfinite (range.getEnd()))
        {
            reset();
            break;
        }
    }
}

void ConvolutionProcessor::reset()
{
    convolution.reset();
}

void ConvolutionProcessor::forgetImpulseResponse()
{
    convolution.reset();
    const juce::ScopedLock sl (pathLock);
    irPath.clear();
    pathInUse.clear();
    forgottenLoads = newestLoad;
}

void ConvolutionProcessor::loadImpulseResponse (const juce::String& path)
{
    // Checked here, before the engine's background thread opens it: a FIFO or device
    // would hold that thread, and this processor's destruction with it, for good.
    if (! namesRegularFile (path))
        return;

    int number = 0;

    {
        const juce::ScopedLock sl (pathLock);
        number = ++newestLoad;
        irPath = path;
    }

    // Opened, checked and read on the engine's loader thread: a compressed file's
    // opening waits for its decoder, never on the caller's thread.
    ImpulseConvolver::Load load;
    load.file = juce::File (path);
    load.rate = (double) lastSampleRate.load(); // before the first prepare: the file's own
    load.maxSeconds = maxImpulseSeconds;
    load.finished = [this, number, path] (ImpulseConvolver::Outcome outcome) { finishLoad (number, path, outcome); };
    convolution.loadImpulseResponse (std::move (load));
}

void ConvolutionProcessor::finishLoad (int number, const juce::String& path, ImpulseConvolver::Outcome outcome)
{
    const bool refused = outcome == ImpulseConvolver::Outcome::refused;

    if (! refused)
        ++numLoads;

    const juce::ScopedLock sl (pathLock);

    // Asked for before the file was last forgotten.
    if (number <= forgottenLoads)
        return;

    if (! refused)
        pathInUse = path;
    else if (number == newestLoad)
        irPath = pathInUse;
}

juce::String ConvolutionProcessor::getImpulseResponsePath() const
{
    const juce::ScopedLock sl (pathLock);
    return irPath;
}

void ConvolutionProcessor::saveExtraState (juce::ValueTree& tree)
{
    const auto path = getImpulseResponsePath();

    if (path.isNotEmpty() && juce::File (path).existsAsFile())
        tree.setProperty ("file", path, nullptr);
}

void ConvolutionProcessor::loadExtraState (juce::ValueTree tree)
{
    const auto file = fixStoredPath (tree["file"].toString());

    if (file.isEmpty())
        return;

    if (juce::File::isAbsolutePath (file))
    {
        if (convolutionIsAudioFile (juce::File (file)))
            loadImpulseResponse (file);

        return;
    }

    const auto folder = getImpulseFolder();
    const auto byName = convolutionChildOf (folder, file);

    if (byName.existsAsFile())
    {
        loadImpulseResponse (byName.getFullPathName());
        return;
    }

    const auto presetName = tree["preset_name"].toString();

    if (presetName.isNotEmpty())
    {
        const auto byPreset = convolutionChildOf (folder, presetName.replaceCharacter (' ', '_') + ".wav");

        if (byPreset.existsAsFile())
        {
            loadImpulseResponse (byPreset.getFullPathName());
            return;
        }
    }

    if (juce::File::createFileWithoutCheckingPath (file).getFileNameWithoutExtension().isNotEmpty())
        requestFromStore (presetName.isNotEmpty() ? presetName : tree["presetName"].toString());
}

void ConvolutionProcessor::requestFromStore (const juce::String& presetName)
{
    if (! convolutionIsPlainName (presetName))
        return;

    auto url = juce::URL (getServiceRoot() + convolutionAudioInfoPath)
                   .withParameter ("pack", convolutionPack)
                   .withParameter ("file", presetName);

    const auto email = apiUserData["email"].toString();

    if (email.isNotEmpty())
        url = url.withParameter ("email", email);

    {
        const juce::ScopedLock sl (pathLock);
        pendingRequest = url;
        expectedDownload = juce::File();
    }

    apiClient.addRequest (url, 1, {});
}

void ConvolutionProcessor::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    // Before the base's pass, which removes every reply it looks at.
    if (source == &apiClient)
    {
        handleStoreReply();
        handleFinishedDownloads();
    }

    InternalPlugin::changeListenerCallback (source);
}

void ConvolutionProcessor::handleStoreReply()
{
    juce::URL request;

    {
        const juce::ScopedLock sl (pathLock);
        request = pendingRequest;
    }

    if (request.isEmpty())
        return;

    const auto reply = apiClient.getReply (request);

    if (reply.url.isEmpty())
        return;

    apiClient.removeReply (reply);

    // The full file when the store has one, else the preview.
    const auto link = reply.tree.hasProperty ("download_link") ? reply.tree["download_link"].toString()
                                                              : reply.tree["preview_link"].toString();
    const auto target = link.isNotEmpty() ? localFileForUrl (juce::URL (link)) : juce::File();

    {
        const juce::ScopedLock sl (pathLock);
        pendingRequest = juce::URL();
        expectedDownload = target;
    }

    if (target == juce::File())
        return;

    if (target.existsAsFile())
    {
        const juce::ScopedLock sl (pathLock);
        expectedDownload = juce::File();
    }

    if (target.existsAsFile())
        loadImpulseResponse (target.getFullPathName());
    else
        apiClient.downloadUrl (juce::URL (link));
}

void ConvolutionProcessor::handleFinishedDownloads()
{
    juce::File expected;

    {
        const juce::ScopedLock sl (pathLock);
        expected = expectedDownload;
    }

    if (expected == juce::File())
        return;

    if (apiClient.replies.size() > 9)
        apiClient.purgeOldReplies();

    // Only the download this processor asked for is loaded; the client's
    // other downloads belong to others.
    const auto finished = apiClient.replies.findLast ([&expected] (const ApiReply& r)
    {
        return r.url.toString (false).startsWith ("file") && juce::File (r.replyText) == expected;
    });

    if (finished.replyText.isEmpty() || ! expected.existsAsFile())
        return;

    {
        const juce::ScopedLock sl (pathLock);
        expectedDownload = juce::File();
    }

    loadImpulseResponse (expected.getFullPathName());
}
