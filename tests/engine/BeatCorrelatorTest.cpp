/*
 * Tests a six-pad matcher that learns a sound from one onset frame, scores later onsets against it
 * and records hits on a bar of 256 steps. Hand-made frames drive the matching, assignment and
 * unlearning rules, while frames analysed from synthesised audio check that a rebuilt pad still
 * matches. The state tests follow one cycle: a taught pad is saved or resized, its derived
 * features become outdated, and a rebuild restores them from the kept audio. Pads carry state from
 * call to call, above all the sounding flag, so the tables of cases start from fresh objects. One
 * test runs teaching and state work against a matching thread.
 */
#include "engine/BeatCorrelator.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
constexpr int bands = 128;

// A synthetic onset frame: a mel row with a broad bump at melCentre over a
// floor of 1, and a change row with a narrower bump at changeCentre.
std::unique_ptr<AnalysisFrame> makeOnset (float changeCentre, float strength = 1.0f, float onsetPos = 0.25f,
                                          float melCentre = 40.0f, float changeWidth = 4.0f, int fftSize = 1024)
{
    auto frame = std::make_unique<AnalysisFrame> (fftSize);

    for (int j = 0; j < bands; ++j)
    {
        const float m = (j - melCentre) / 8.0f;
        const float c = (j - changeCentre) / changeWidth;
        frame->mel[(size_t) j] = 1.0f + 2.0f * std::exp (-m * m);
        frame->melChange[(size_t) j] = strength * std::exp (-c * c);
    }

    // The growing amplitude makes samples at different offsets differ, so the resize tests can
    // tell a shifted or truncated copy from the right one.
    for (int i = 0; i < fftSize; ++i)
        frame->samples[(size_t) i] = std::sin ((float) i * 0.1f) * (float) i / (float) fftSize;

    // The statistics are derived from the rows, so both rows must be filled first. The pads'
    // thresholds and the automatic assignment depend on them.
    frame->melStats.compute (frame->mel.data(), bands);
    frame->melChangeStats.compute (frame->melChange.data(), bands);
    frame->onset_pos = onsetPos;
    frame->empty = false;
    return frame;
}

// A mel row unlike the bump: a comb.
std::unique_ptr<AnalysisFrame> makeUnlikeOnset (float changeCentre)
{
    // The change row still places the onset at changeCentre, which decides the pad it belongs to,
    // but its width of 12 differs from the default of 4.
    auto frame = makeOnset (changeCentre, 1.0f, 0.5f, 100.0f, 12.0f);

    for (int j = 0; j < bands; ++j)
        frame->mel[(size_t) j] = (j % 3 == 0) ? 3.0f : 1.0f;

    // makeOnset computed these for the bump, so they have to be computed again for the comb.
    frame->melStats.compute (frame->mel.data(), bands);
    return frame;
}

TEST (BeatCorrelator, PadsStartWithTheirSixthOfTheBandsAndDefaultSettings)
{
    BeatCorrelator correlator;

    for (int i = 0; i < BeatCorrelator::numPads; ++i)
    {
        auto* pad = correlator.getPad (i);
        ASSERT_NE (pad, nullptr);
        // The ranges tile 0 to 1 without gaps: pad 2 covers 2/6 to 3/6, which is bands 42.7 to 64
        // of 128.
        EXPECT_FLOAT_EQ (pad->scan_lo, (float) i / 6.0f);
        EXPECT_FLOAT_EQ (pad->scan_hi, (float) (i + 1) / 6.0f);
        EXPECT_FLOAT_EQ (pad->matchSensitivity, 0.8f);
        EXPECT_EQ (pad->magnitudeThreshold.load(), -36.0f);
        EXPECT_EQ (pad->varianceThreshold.load(), -12.0f);
        EXPECT_EQ (pad->correlationThreshold.load(), 70.0f);
        EXPECT_TRUE (pad->enabled);
        EXPECT_FALSE (pad->learned);
        EXPECT_FALSE (pad->sounding);
        EXPECT_EQ (pad->learnedFrame.getSize(), 1024);
        EXPECT_GE (pad->audioBuffer.capacity(), 15008u);
    }

    // An index outside 0 to 5 yields null, so a caller that has not checked its index must test
    // the result.
    EXPECT_EQ (correlator.getPad (6), nullptr);
    EXPECT_EQ (correlator.getPad (-1), nullptr);
}

TEST (BeatCorrelator, ATaughtOnsetHitsItselfAtItsStepWithAGainRelativeToTheTaughtLevel)
{
    struct Case
    {
        float onsetPos;
        int step;
        float strength;
        float gain;
    };

    // The step is the fractional part of the position times 256, cut to an integer: 0.25 gives 64,
    // 0.999 gives 255.7 and so 255, and 1.3 wraps to 0.3, giving 76.8 and so 76.
    const Case cases[] = {
        { 0.25f, 64, 1.0f, 1.0f },
        { 0.999f, 255, 2.0f, 1.0f }, // twice as strong: clamped
        { 1.3f, 76, 0.5f, 0.5f },    // positions past the bar wrap
    };

    for (const auto& c : cases)
    {
        // A hit leaves its pad sounding, and a sounding pad is skipped, so a correlator shared
        // between the cases would miss the second hit.
        BeatCorrelator correlator;
        auto taught = makeOnset (10.0f);
        correlator.learnPad (0, taught.get());

        auto* pad = correlator.getPad (0);
        ASSERT_TRUE (pad->learned);
        EXPECT_EQ (pad->audioBuffer.size(), 1024u);
        // Teaching builds the windowed fingerprint at once, so the pad can match without a
        // separate rebuild.
        EXPECT_EQ (pad->windowedFrame.cepstrum[0].signature.size(), 64);

        auto onset = makeOnset (10.0f, c.strength, c.onsetPos);
        correlator.matchOnset (*onset);

        const auto hit = pad->getStep (c.step);
        EXPECT_TRUE (hit.hitMark) << c.onsetPos;
        EXPECT_EQ (hit.hitCount, 1);
        EXPECT_NEAR (hit.gain, c.gain, 1e-4) << c.onsetPos;
        EXPECT_NEAR (hit.score, 1.0f, 1e-4);
        EXPECT_NEAR (hit.averageScore, 1.0f, 1e-4);
        EXPECT_EQ (hit.lag, 0.0f);
        EXPECT_EQ (hit.peak, 0.0f);
        EXPECT_EQ (pad->learnedFrame.hits, 1);
        EXPECT_EQ (pad->learnedFrame.attempts, 1);
        EXPECT_TRUE (pad->sounding);
        EXPECT_TRUE (pad->newHit);
        // 0.001 of a bar is about a quarter of a step, so the query falls inside the step of the
        // hit and not on its edge.
        EXPECT_EQ (correlator.getPadsHitAt (c.step / 256.0 + 0.001), juce::Array<int> { 0 });

        // A hit inside the pad's own range teaches no other pad.
        for (int i = 1; i < 6; ++i)
            EXPECT_FALSE (correlator.getPad (i)->learned) << i;
    }
}

TEST (BeatCorrelator, PadsThatCannotScoreKeepTheirCounters)
{
    struct Case
    {
        const char* what;
        std::function<void (PadFingerprint&, const AnalysisFrame&)> setUp;
        int attempts;
    };

    // The attempt count separates two outcomes. At sensitivity 1 the onset is scored and counted
    // but is no hit, whereas a threshold or the enabled flag stops the pad before scoring and
    // leaves the count at 0.
    const Case cases[] = {
        { "sensitivity 1 needs more than a perfect score",
          [] (PadFingerprint& p, const AnalysisFrame&) { p.matchSensitivity = 1.0f; }, 1 },
        { "magnitude threshold above the onset's level",
          [] (PadFingerprint& p, const AnalysisFrame& o) { p.magnitudeThreshold = o.melChangeStats.positiveLevelDb + 0.5f; }, 0 },
        { "variance threshold above the onset's flatness",
          [] (PadFingerprint& p, const AnalysisFrame& o) { p.varianceThreshold = o.melStats.flatnessDb + 0.5f; }, 0 },
        { "disabled", [] (PadFingerprint& p, const AnalysisFrame&) { p.enabled = false; }, 0 },
    };

    for (const auto& c : cases)
    {
        BeatCorrelator correlator;
        auto onset = makeOnset (10.0f);
        correlator.learnPad (0, onset.get());
        auto* pad = correlator.getPad (0);
        // The threshold cases go half a decibel above what this very onset measures, so a small
        // excess is enough to shut out an onset that would otherwise hit.
        c.setUp (*pad, *onset);

        correlator.matchOnset (*onset);

        EXPECT_EQ (pad->learnedFrame.attempts, c.attempts) << c.what;
        EXPECT_EQ (pad->learnedFrame.hits, 0) << c.what;
        EXPECT_FALSE (pad->getStep (64).hitMark) << c.what;
        EXPECT_FALSE (pad->sounding) << c.what;
    }
}

TEST (BeatCorrelator, ASoundingPadIsSkippedAndBlocksAutomaticAssignment)
{
    BeatCorrelator correlator;
    auto taught = makeOnset (10.0f);
    correlator.learnPad (0, taught.get());
    correlator.matchOnset (*taught);

    auto* pad0 = correlator.getPad (0);
    ASSERT_TRUE (pad0->sounding);

    // An onset in pad 2's sixth, unlike pad 0's sound.
    auto other = makeUnlikeOnset (53.0f);
    // Pad 0 is still sounding, so it is neither scored nor counted, and the onset is not handed to
    // pad 2 although that pad's range contains 53/128.
    correlator.matchOnset (*other);
    EXPECT_EQ (pad0->learnedFrame.attempts, 1);
    EXPECT_FALSE (correlator.getPad (2)->learned);

    // Matching leaves the flag set, so the test ends the sound itself. The same onset now counts
    // as a second attempt on pad 0, misses, and teaches pad 2.
    pad0->sounding = false;
    correlator.matchOnset (*other);
    EXPECT_EQ (pad0->learnedFrame.attempts, 2);
    EXPECT_EQ (pad0->learnedFrame.hits, 1);
    EXPECT_TRUE (correlator.getPad (2)->learned);
}

TEST (BeatCorrelator, AnUntaughtPadTakesTheFirstOnsetInItsSixth)
{
    BeatCorrelator correlator;
    auto onset = makeOnset (53.0f); // 53/128 = 0.41: pad 2's sixth
    // Dividing by the 128 bands turns band units into the 0 to 1 scale of the scan range.
    const float centroid = onset->melChangeStats.powerCentroid / bands;
    const float spread = onset->melChangeStats.powerSpread / bands;

    correlator.matchOnset (*onset);

    for (int i = 0; i < 6; ++i)
        EXPECT_EQ ((bool) correlator.getPad (i)->learned, i == 2) << i;

    auto* pad = correlator.getPad (2);
    // Automatic teaching replaces the pad's sixth with a range of one spread on either side of the
    // change row's centroid.
    EXPECT_NEAR (pad->scan_lo, centroid - spread, 1e-6);
    EXPECT_NEAR (pad->scan_hi, centroid + spread, 1e-6);
    EXPECT_EQ (pad->audioBuffer.size(), 1024u);
    EXPECT_FLOAT_EQ (pad->learnedFrame.melChange[53], 1.0f);
    EXPECT_FLOAT_EQ (pad->scanRangeUsed[0], pad->scan_lo);
    EXPECT_EQ (pad->getLabel(), "MID");

    // The same onset again now hits the pad it taught.
    correlator.matchOnset (*onset);
    // The count is 1 and not 2 because the pass that teaches a pad does not count as a hit on it.
    EXPECT_EQ (pad->learnedFrame.hits, 1);
    EXPECT_FALSE (correlator.getPad (3)->learned);
}

TEST (BeatCorrelator, APadWithoutHitsIsUnlearnedOnlyWhileAnEnabledPadIsUntaught)
{
    for (const bool otherPadsEnabled : { true, false })
    {
        BeatCorrelator correlator;
        auto taught = makeOnset (10.0f);
        correlator.learnPad (0, taught.get());

        for (int i = 1; i < 6; ++i)
            correlator.getPad (i)->enabled = otherPadsEnabled;

        auto* pad = correlator.getPad (0);
        auto miss = makeUnlikeOnset (10.0f); // scored by pad 0, never a hit, teaches nobody

        // Twenty misses are tolerated in both runs; the pass after them decides whether the pad
        // keeps its sound.
        for (int attempt = 1; attempt <= 20; ++attempt)
            correlator.matchOnset (*miss);

        EXPECT_TRUE (pad->learned);
        EXPECT_EQ (pad->learnedFrame.attempts, 20);
        EXPECT_EQ (pad->learnedFrame.hits, 0);

        correlator.matchOnset (*miss);

        // While enabled pads still wait for a sound, the 21st pass unlearns pad 0 and resets its
        // attempts to 0. With the others disabled, pad 0 stays taught and its count goes on to 21.
        EXPECT_EQ ((bool) pad->learned, ! otherPadsEnabled) << otherPadsEnabled;
        EXPECT_EQ (pad->learnedFrame.attempts, otherPadsEnabled ? 0 : 21);

        for (int i = 1; i < 6; ++i)
            EXPECT_FALSE (correlator.getPad (i)->learned) << i;
    }
}

TEST (BeatCorrelator, LabelsFollowTheCentreOfTheScanRange)
{
    BeatCorrelator correlator;
    auto taught = makeOnset (10.0f);
    correlator.learnPad (0, taught.get());

    // With lo equal to hi the centre is the value itself, so neighbouring entries bracket the
    // borders: 0.33 is still LO and 0.34 is MID, 0.66 is still MID and 0.67 is HI.
    const float centres[] = { 0.1f, 0.33f, 0.34f, 0.66f, 0.67f, 0.95f };
    const char* labels[] = { "LO", "LO", "MID", "MID", "HI", "HI" };

    for (int i = 0; i < 6; ++i)
        correlator.getPad (i)->setScanRange (centres[i], centres[i]);

    correlator.autoAssignOnset (*taught); // falls in pad 0's range: nobody is taught

    for (int i = 0; i < 6; ++i)
        EXPECT_EQ (correlator.getPad (i)->getLabel(), labels[i]) << i;
}

TEST (BeatCorrelator, ScanWindowTapersAroundTheRangeCentre)
{
    std::vector<float> lowRow (bands, 1.0f), highRow (bands, 1.0f), narrowRow (bands, 1.0f);

    BeatCorrelator::applyScanWindow (lowRow, 0.0f, 1.0f / 6.0f);
    // Zero beyond 1/12 x 128 + 1.1 x 128/6 = 34.1 bands (about 0.267 of the row).
    EXPECT_GT (lowRow[34], 0.0f);
    EXPECT_EQ (lowRow[35], 0.0f);
    EXPECT_EQ (lowRow[127], 0.0f);
    // Band 11 lies 0.33 bands from the centre at 10.67, so it is almost unweighted and the
    // expected factor is just below 1.
    EXPECT_NEAR (lowRow[11], std::sin (0.33 / 23.47) / (0.33 / 23.47), 1e-3);

    // This range is centred on band 117.3, yet its window leaves even band 0 above zero, unlike
    // the low range, which cuts off the far end of the row.
    BeatCorrelator::applyScanWindow (highRow, 5.0f / 6.0f, 1.0f);
    for (float v : highRow)
        EXPECT_GT (v, 0.0f);

    // 0.005 of 128 bands is 0.64 of a band.
    BeatCorrelator::applyScanWindow (narrowRow, 0.0f, 0.005f); // width below one band: unchanged
    for (float v : narrowRow)
        EXPECT_EQ (v, 1.0f);
}

TEST (BeatCorrelator, SimilarityMeasures)
{
    BeatCorrelator correlator;
    // Only positive entries count: scaled doubles a wherever a is positive and does not follow it
    // at -3, yet the distance is 0. Rows without a common positive entry, and rows of length 0,
    // give 1.
    const float a[] = { 1.0f, 2.0f, 0.0f, -3.0f };
    const float scaled[] = { 2.0f, 4.0f, 0.0f, -1.0f };
    const float disjoint[] = { 0.0f, 0.0f, 5.0f, 0.0f };
    const float negative[] = { -1.0f, -1.0f, -1.0f, -1.0f };

    EXPECT_NEAR (correlator.spectralDistance (a, scaled, 4), 0.0f, 1e-6);
    EXPECT_NEAR (correlator.spectralDistance (a, disjoint, 4), 1.0f, 1e-6);
    EXPECT_EQ (correlator.spectralDistance (a, negative, 4), 1.0f);
    EXPECT_EQ (correlator.spectralDistance (a, a, 0), 1.0f);

    // The compared entries are 1, 1, 0, 0 in x and 1, 0, 0 and a missing one in y. They agree at
    // positions 0, 2 and 3, hence 3 of 4.
    CepstrumSignature x, y;
    x.resize (8);
    y.resize (3);
    x.set (0, true);
    y.set (0, true);
    x.set (1, true);
    // Only the first half of x (4 entries) counts; y's missing entries read false.
    EXPECT_FLOAT_EQ (BeatCorrelator::signatureSimilarity (x, y), 3.0f / 4.0f);
    // An empty first signature leaves nothing to compare, and the result is 0 rather than a
    // perfect score or a division by zero.
    EXPECT_EQ (BeatCorrelator::signatureSimilarity (CepstrumSignature {}, y), 0.0f);
}

TEST (BeatCorrelator, OnsetFlagsCarryOverPassedStepsAndClearTheirHitMarks)
{
    BeatCorrelator correlator;
    auto* pad = correlator.getPad (3);
    // The marks are planted by hand to show that a mark lasts until the flag position passes its
    // step: 5 goes on the move to 8, while 9 stays until the move to 258.
    pad->steps[5].hitMark = true;
    pad->steps[9].hitMark = true;
    pad->steps[1].hitMark = true;

    correlator.setOnsetFlag (4, true);
    EXPECT_TRUE (correlator.getOnsetFlag (4));
    EXPECT_EQ (correlator.getOnsetFlagPosition(), 4);

    correlator.setOnsetFlag (8, false); // passes 4..7 with the flag of step 4
    for (int s = 4; s < 8; ++s)
        EXPECT_TRUE (correlator.getOnsetFlag (s)) << s;
    EXPECT_FALSE (correlator.getOnsetFlag (8));
    EXPECT_FALSE (pad->getStep (5).hitMark);
    EXPECT_TRUE (pad->getStep (9).hitMark);

    // 258 is taken modulo 256, which gives step 2. The flag of step 8, false, is carried over the
    // passed steps, 255 included.
    correlator.setOnsetFlag (258, true); // wraps: passes 8..255 and 0..1
    EXPECT_EQ (correlator.getOnsetFlagPosition(), 2);
    EXPECT_FALSE (correlator.getOnsetFlag (255));
    EXPECT_FALSE (pad->getStep (9).hitMark);
    EXPECT_FALSE (pad->getStep (1).hitMark);
    EXPECT_TRUE (correlator.getOnsetFlag (2));
}

TEST (BeatCorrelator, LevelTracksTheTaughtBandAndKeepsItsPeak)
{
    BeatCorrelator correlator;
    auto taught = makeOnset (10.0f);
    correlator.learnPad (0, taught.get());
    auto* pad = correlator.getPad (0);
    // The level is summed over the bands within one spread of the centroid of the taught row, so
    // both values come from the pad's learned frame and not from the frame being measured.
    const float c = pad->learnedFrame.melStats.centroid;
    const float d = pad->learnedFrame.melStats.spread;

    AnalysisFrame frame (1024);
    std::fill (frame.mel.begin(), frame.mel.end(), 1.0f);
    float expected = 0.0f;

    // In a row of ones the sum equals the number of bands. The cast cuts the lower edge down to a
    // whole band, and the count agrees only if the correlator rounds that edge the same way.
    for (int j = (int) (c - d); (float) j <= c + d; ++j)
        expected += 1.0f;

    correlator.updatePadLevel (frame, 0);
    EXPECT_FLOAT_EQ (pad->level, expected);
    EXPECT_FLOAT_EQ (pad->peakLevel, expected);

    // Halving the row halves the level at once, while the peak holds the earlier, larger value.
    std::fill (frame.mel.begin(), frame.mel.end(), 0.5f);
    correlator.updatePadLevel (frame, 0);
    EXPECT_FLOAT_EQ (pad->level, expected / 2.0f);
    EXPECT_FLOAT_EQ (pad->peakLevel, expected);
}

//==============================================================================
TEST (BeatCorrelator, TaughtPadsKeepTheirAudioThroughPrepareAndResizes)
{
    BeatCorrelator correlator;
    auto taught = makeOnset (10.0f, 1.0f, 0.25f, 40.0f, 4.0f, 2048);
    correlator.learnPad (0, taught.get());
    auto* pad = correlator.getPad (0);
    auto* untaught = correlator.getPad (1);

    // At 44100 Hz this sizes the frames to a tenth of a second, 4410 samples, although the taught
    // frame has 2048.
    correlator.prepare (44100.0, 512);

    // The taught audio ends where the frame ends, as a hit does in an onset frame.
    constexpr int front = 4410 - 2048;
    EXPECT_EQ (pad->learnedFrame.getSize(), 4410);
    EXPECT_TRUE (pad->learned);
    EXPECT_TRUE (pad->needsFeatureRebuild()); // the next pass rebuilds its features
    // The 4410 - 2048 = 2362 samples ahead of the taught audio are padding, so taught sample 0
    // lands at index 2362.
    EXPECT_EQ (pad->learnedFrame.samples[front - 1], 0.0f);
    EXPECT_EQ (pad->learnedFrame.samples[front + 100], taught->samples[100]);
    EXPECT_EQ (pad->learnedFrame.samples[front + 2047], taught->samples[2047]);
    // Index 4410 lies past the frame itself: the sample store is longer than getSize() and holds
    // zero here.
    EXPECT_EQ (pad->learnedFrame.samples[4410], 0.0f);
    EXPECT_FLOAT_EQ (pad->learnedFrame.melChange[10], 1.0f); // rows survive a resize
    EXPECT_TRUE (untaught->learnedFrame.empty);
    EXPECT_FALSE (untaught->needsFeatureRebuild());

    correlator.resizeFrames (1024); // the oldest samples dropped
    EXPECT_EQ (pad->learnedFrame.getSize(), 1024);
    EXPECT_EQ (pad->learnedFrame.samples[0], taught->samples[1024]);
    EXPECT_EQ (pad->learnedFrame.samples[1023], taught->samples[2047]);
    EXPECT_EQ (pad->learnedFrame.samples[1024], 0.0f);
    EXPECT_EQ (pad->audioBuffer.size(), 2048u); // the taught audio itself stays whole

    correlator.resizeFrames (4096);
    juce::ValueTree session ("session");
    correlator.saveState (session);
    const auto* audio = session.getChildWithName ("FP0").getProperty ("onsetAudio").getArray();
    ASSERT_NE (audio, nullptr);
    // Saving takes the 2048 taught samples, not the frame just enlarged to 4096, and adds as many
    // zeros, which makes 4096 values.
    ASSERT_EQ (audio->size(), 4096);
    EXPECT_FLOAT_EQ ((float) (double) (*audio)[2047], taught->samples[2047]);
    EXPECT_EQ ((double) (*audio)[2048], 0.0);

    // A pad the 20-attempt rule unlearned is not brought back by a resize.
    pad->learned = false;
    // A loaded pad that waits for its rebuild also has learned false, but no features yet. A
    // signature with a length marks this pad as unlearned instead, so it is set by hand before the
    // resize.
    pad->learnedFrame.cepstrum[0].signature.resize (64);
    correlator.resizeFrames (2048);
    EXPECT_TRUE (pad->learnedFrame.empty);

    pad->clear();
    EXPECT_TRUE (pad->audioBuffer.empty());
}

TEST (BeatCorrelator, SavingWritesOneChildPerPadInOrder)
{
    BeatCorrelator correlator;
    auto taught = makeOnset (10.0f, 1.0f, 0.25f, 40.0f, 4.0f, 2048);
    // A non-zero length in the source shows that the 0 expected in the saved state comes from
    // teaching.
    taught->onset_length = 0.02f;
    correlator.learnPad (0, taught.get());
    correlator.getPad (3)->matchSensitivity = 0.5f;

    juce::ValueTree session ("session");
    session.setProperty ("recMidi", true, nullptr);
    correlator.saveState (session);

    ASSERT_EQ (session.getNumChildren(), 6);

    for (int i = 0; i < 6; ++i)
    {
        const auto child = session.getChild (i);
        EXPECT_EQ (child.getType().toString(), "FP" + juce::String (i));
        // Untaught pads save their settings but no audio, so the presence of this property tells
        // which pads have a sound to restore.
        EXPECT_EQ (child.hasProperty ("onsetAudio"), i == 0);
        EXPECT_NEAR ((double) child["scan_lo"], i / 6.0, 1e-6);
        EXPECT_NEAR ((double) child["scan_hi"], (i + 1) / 6.0, 1e-6);
        EXPECT_EQ ((double) child["magnitudeThreshold"], -36.0);
        EXPECT_EQ ((double) child["varianceThreshold"], -12.0);
        EXPECT_EQ ((double) child["correlationThreshold"], 70.0);
    }

    const auto fp0 = session.getChild (0);
    EXPECT_EQ (fp0.getPropertyName (0).toString(), "onsetAudio"); // written in table order
    EXPECT_EQ (fp0.getPropertyName (9).toString(), "scan_hi");
    EXPECT_EQ (fp0["onsetAudio"].getArray()->size(), 4096);
    EXPECT_EQ (fp0["melSpecChange"].getArray()->size(), 128);
    EXPECT_FLOAT_EQ ((float) (double) fp0["onset_pos"], 0.25f);
    EXPECT_EQ ((double) fp0["onset_length"], 0.0); // teaching copies no onset length
    EXPECT_FLOAT_EQ ((float) (double) session.getChild (3)["matchSensitivity"], 0.5f);

    // A pad unlearned for lack of hits keeps its audio in memory but saves none,
    // so a restored project does not bring it back taught.
    {
        BeatCorrelator unlearnedSource;
        unlearnedSource.learnPad (0, taught.get());
        unlearnedSource.getPad (0)->learnedFrame.cepstrum[0].signature.resize (64); // its features are built
        unlearnedSource.getPad (0)->learned = false;
        juce::ValueTree unlearnedSession ("session");
        unlearnedSource.saveState (unlearnedSession);
        EXPECT_FALSE (unlearnedSession.getChild (0).hasProperty ("onsetAudio"));

        BeatCorrelator restored;
        restored.loadState (unlearnedSession);
        EXPECT_FALSE (restored.getPad (0)->needsFeatureRebuild());
        EXPECT_FALSE (restored.getPad (0)->learned);
    }

    // A second save into the same tree adds nothing, and a cleared pad leaves no audio behind.
    correlator.getPad (0)->clear();
    correlator.saveState (session);
    EXPECT_EQ (session.getNumChildren(), 6);
    EXPECT_FALSE (session.getChild (0).hasProperty ("onsetAudio"));
}

TEST (BeatCorrelator, LoadingRestoresSettingsAndAudioForARebuild)
{
    BeatCorrelator source;
    auto taught = makeOnset (10.0f, 1.0f, 0.25f, 40.0f, 4.0f, 2048);
    source.learnPad (0, taught.get());
    juce::ValueTree session ("session");
    source.saveState (session);

    // Through the binary stream a host stores.
    juce::MemoryOutputStream out;
    // The samples have to come back as an array of numbers, since a text in their place is refused
    // on loading.
    session.writeToStream (out);
    const auto restored = juce::ValueTree::readFromData (out.getData(), out.getDataSize());

    BeatCorrelator fresh;
    fresh.loadState (restored);
    auto* pad = fresh.getPad (0);

    // The 4096 saved values give a frame of half that size, because half of them are the padding
    // added on saving.
    EXPECT_EQ (pad->learnedFrame.getSize(), 2048);
    EXPECT_FALSE (pad->learned); // set once the analysis pass has rebuilt the features
    EXPECT_TRUE (pad->needsFeatureRebuild());
    EXPECT_EQ (pad->audioBuffer.size(), 2048u);
    EXPECT_FLOAT_EQ (pad->learnedFrame.samples[777], taught->samples[777]);
    EXPECT_FLOAT_EQ (pad->learnedFrame.melChange[10], 1.0f);
    EXPECT_FLOAT_EQ (pad->learnedFrame.onset_pos, 0.25f);
    EXPECT_TRUE (fresh.getPad (1)->learnedFrame.empty);

    // A resize before the rebuild keeps the loaded audio too.
    fresh.resizeFrames (4096);
    EXPECT_TRUE (pad->needsFeatureRebuild());
    // Loaded audio is aligned to the frame end as well, so it starts at 4096 - 2048 = 2048.
    EXPECT_FLOAT_EQ (pad->learnedFrame.samples[2048 + 777], taught->samples[777]);
}

TEST (BeatCorrelator, LoadingOneFingerprintChild)
{
    // Builds a pad that needs no rebuild, so a request for one after loading can only come from
    // loadState. keepTaughtAudio runs after the copy because it takes the audio from the learned
    // frame.
    auto makeTaughtPad = []
    {
        auto pad = std::make_unique<PadFingerprint>();
        auto onset = makeOnset (10.0f);
        pad->learnedFrame.copyFrom (*onset);
        pad->keepTaughtAudio();
        pad->learnedFrame.cepstrum[0].signature.resize (64);
        pad->learned = true;
        return pad;
    };

    auto sixNumbers = []
    {
        juce::ValueTree child ("FP0");
        child.setProperty ("magnitudeThreshold", -20.0, nullptr);
        child.setProperty ("varianceThreshold", -30.0, nullptr);
        child.setProperty ("correlationThreshold", 50.0, nullptr);
        child.setProperty ("matchSensitivity", 0.6, nullptr);
        child.setProperty ("scan_lo", 0.5, nullptr);
        child.setProperty ("scan_hi", 0.25, nullptr);
        return child;
    };

    // Each value equals its index, so a sample read back tells which array entry it came from.
    auto numbers = [] (int count)
    {
        juce::Array<juce::var> list;
        for (int i = 0; i < count; ++i)
            list.add ((double) i);
        return juce::var (list);
    };

    juce::Array<juce::var> withNaN;
    withNaN.add (1.0);
    withNaN.add (std::nan (""));

    struct Case
    {
        const char* what;
        juce::var onsetAudio; // void: absent
        bool loadsAudio;
        int frameSize;
    };

    // The frame size is half the count, rounded down: 4097 / 2 = 2048, and the odd last value is
    // dropped. The count 2^20 + 2 is even and its values are finite, so that array is refused for
    // its length alone.
    const Case cases[] = {
        { "only the six numbers", {}, false, 1024 },
        { "4097 values: 4096 samples in a frame of 2048", numbers (4097), true, 2048 },
        { "a text", juce::var ("1, 2, 3"), false, 1024 },
        { "a number that is not finite", juce::var (withNaN), false, 1024 },
        { "more than 2^20 values", numbers ((1 << 20) + 2), false, 1024 },
        { "fewer than two values", numbers (1), false, 1024 },
    };

    for (const auto& c : cases)
    {
        auto pad = makeTaughtPad();
        // Copied before loading, because a refused array must leave the kept audio unchanged value
        // for value.
        const auto audioBefore = pad->audioBuffer;
        auto child = sixNumbers();

        // Setting a void value would still create the property, and the case needs a child without
        // one.
        if (! c.onsetAudio.isVoid())
            child.setProperty ("onsetAudio", c.onsetAudio, nullptr);

        pad->loadState (child);

        // The settings load in every case; lo above hi is lowered to hi.
        EXPECT_EQ (pad->magnitudeThreshold.load(), -20.0f) << c.what;
        EXPECT_EQ (pad->varianceThreshold.load(), -30.0f) << c.what;
        EXPECT_EQ (pad->correlationThreshold.load(), 50.0f) << c.what;
        EXPECT_FLOAT_EQ (pad->matchSensitivity, 0.6f) << c.what;
        EXPECT_EQ (pad->scan_lo.load(), 0.25f) << c.what;
        EXPECT_EQ (pad->scan_hi.load(), 0.25f) << c.what;

        // A pad that was already taught stays learned while new audio waits for its rebuild; a
        // fresh pad becomes learned only through the rebuild.
        EXPECT_TRUE (pad->learned) << c.what;
        EXPECT_EQ (pad->learnedFrame.getSize(), c.frameSize) << c.what;

        if (c.loadsAudio)
        {
            EXPECT_EQ (pad->learnedFrame.samples[4095], 4095.0f) << c.what;
            EXPECT_EQ (pad->audioBuffer.size(), 2048u) << c.what;
            EXPECT_TRUE (pad->needsFeatureRebuild()) << c.what;
        }
        else
        {
            EXPECT_EQ (pad->audioBuffer, audioBefore) << c.what;
            EXPECT_FALSE (pad->needsFeatureRebuild()) << c.what;
        }
    }

    // Absent or broken numbers keep the current values.
    PadFingerprint pad;
    juce::ValueTree partial ("FP0");
    partial.setProperty ("matchSensitivity", "high", nullptr);
    partial.setProperty ("scan_hi", std::numeric_limits<double>::infinity(), nullptr);
    pad.loadState (partial);
    EXPECT_FLOAT_EQ (pad.matchSensitivity, 0.8f);
    // A pad made outside a correlator has an upper limit of 1 and not the end of a sixth, so this
    // is its untouched default.
    EXPECT_EQ (pad.scan_hi.load(), 1.0f);
    EXPECT_EQ (pad.magnitudeThreshold.load(), -36.0f);
}
} // namespace

namespace
{
// The editor teaches, saves and loads pads while the analysis thread matches.
TEST (BeatCorrelator, TeachingAndStateWorkWhileTheAnalysisMatches)
{
    BeatCorrelator correlator;
    auto taught = makeOnset (10.0f);
    correlator.learnPad (0, taught.get());

    // The thread uses these and the correlator by reference, so it must be joined before they go
    // out of scope.
    std::atomic<bool> stop { false };
    std::atomic<int> passes { 0 };

    std::thread analysis ([&]
                          {
                              auto kick = makeOnset (10.0f);
                              auto snare = makeOnset (53.0f, 1.0f, 0.5f, 60.0f);
                              int step = 0;

                              while (! stop)
                              {
                                  correlator.setOnsetFlag (step, true);
                                  correlator.matchOnset ((step & 1) != 0 ? *kick : *snare);
                                  correlator.updatePadLevel (*kick, 0);
                                  // A pad that hit once would be skipped from then on if its flag
                                  // stayed set, and the loop would stop exercising the scoring.
                                  correlator.getPad (0)->sounding = false;
                                  correlator.getPad (2)->sounding = false;
                                  correlator.getPadsHitAt (0.25);
                                  // Adding 3 switches between odd and even, also at the wrap from
                                  // 255 to 2, so the two onsets alternate. As 3 and 256 share no
                                  // factor, each step is visited within 256 passes.
                                  step = (step + 3) % 256;
                                  ++passes;
                              }
                          });

    auto other = makeOnset (90.0f, 1.0f, 0.75f, 20.0f);

    // i % 6 is odd exactly when i is, so pads 1, 3 and 5 are taught one sound and pads 0, 2 and 4
    // the other.
    for (int i = 0; i < 200; ++i)
    {
        correlator.learnPad (i % 6, (i & 1) != 0 ? taught.get() : other.get());

        juce::ValueTree session ("session");
        correlator.saveState (session);
        correlator.loadState (session);

        // Frame sizes change while the other thread may be matching: prepare runs at i = 0, 50,
        // 100 and 150, and the resizes at multiples of 40 switch between 2048 and 1024.
        if (i % 50 == 0)
            correlator.prepare (44100.0, 512);

        if (i % 40 == 0)
            correlator.resizeFrames (i % 80 == 0 ? 2048 : 1024);

        correlator.getPad (i % 6)->matchSensitivity = 0.7f + 0.001f * (float) (i % 50);
        correlator.getPad (i % 6)->getLabel();
        correlator.getPad (i % 6)->getStep (64);
    }

    // Teaching may finish before the thread has done much, so this waits until matching has really
    // run. No results are compared: a fault would show as a crash, a hang or a report from a race
    // detector.
    while (passes.load() < 100)
        std::this_thread::yield();

    // This must come before the join, or the analysis loop would never end and the join would
    // block.
    stop = true;
    analysis.join();

    EXPECT_GT (passes.load(), 0);
}
} // namespace

namespace
{
// Frames analysed from audio: silence, then a decaying noise burst in the second frame.
struct AnalysedOnset
{
    FrameEngine engine, cepstrumEngine;
    AnalysisFrame previous { 2048 }, onset { 2048 };

    AnalysedOnset()
    {
        constexpr int n = 2048;
        // An engine works at one transform size at a time, so the cepstrum gets an engine of its
        // own beside the one for audio frames.
        cepstrumEngine.setFFTSize (FrameEngine::cepstrumSize);
        engine.setFFTSize (n);

        juce::AudioBuffer<float> audio (2, 4 * n);
        audio.clear();
        // The fixed seed makes the burst the same on each run.
        juce::Random random (11);

        // The burst starts at sample 2048 + 300, which is index 300 of the second frame. Its level
        // falls by a factor of e every 400 samples.
        for (int i = 0; i < n; ++i)
            for (int ch = 0; ch < 2; ++ch)
                audio.setSample (ch, n + 300 + i, (random.nextFloat() - 0.5f) * std::exp (-(float) i / 400.0f));

        engine.writeInput (audio, 4 * n);
        // The first frame has no predecessor and is compared with itself. The second is compared
        // with that silent frame, so the burst shows up as change.
        analyse (previous, previous, 0);
        analyse (onset, previous, n);
        onset.findOnsetPosition();
    }

    void analyse (AnalysisFrame& frame, const AnalysisFrame& before, int start)
    {
        // The order matters: a row must be filled before its cepstrum is taken, and the change row
        // needs the mel rows of both frames.
        engine.fillFrame (start, 2048, frame);
        frame.computeSpectrumStats();
        frame.computeMel (44100.0);
        FrameEngine::computeCepstrum (frame, cepstrumEngine, frame.mel, 0);
        frame.computeFlux (before);
        frame.computeMelChange (before);
        FrameEngine::computeCepstrum (frame, cepstrumEngine, frame.melChange, 1);
    }
};

TEST (BeatCorrelator, ALoadedOrResizedPadIsRebuiltIntoTheSameFingerprint)
{
    AnalysedOnset audio;
    // -36 is a pad's default magnitude threshold. A quieter onset would not be scored at all, and
    // the matches further down would fail for a reason unrelated to the rebuild.
    ASSERT_GT (audio.onset.melChangeStats.positiveLevelDb, -36.0f);
    ASSERT_GE (audio.onset.onsetIndex, 300);

    BeatCorrelator taughtHere;
    taughtHere.learnPad (0, &audio.onset);
    const auto taughtSignature = taughtHere.getPad (0)->windowedFrame.cepstrum[0].coefficients;

    juce::ValueTree session ("session");
    taughtHere.saveState (session);

    BeatCorrelator restored;
    restored.loadState (session);
    // This moves the audio into a frame of 4410 samples and the resize moves it back into 2048, so
    // the rebuild has to cope with audio that was moved twice.
    restored.prepare (44100.0, 512);
    restored.resizeFrames (2048); // as the first frame-ring rebuild does

    auto* pad = restored.getPad (0);
    EXPECT_FALSE (restored.rebuildLoadedPad (1, audio.engine, 44100.0)); // nothing to rebuild
    ASSERT_TRUE (restored.rebuildLoadedPad (0, audio.engine, 44100.0));
    // A rebuild settles the request, so asking again finds nothing to do.
    EXPECT_FALSE (restored.rebuildLoadedPad (0, audio.engine, 44100.0));

    EXPECT_TRUE (pad->learned);
    EXPECT_EQ (pad->learnedFrame.onsetIndex, audio.onset.onsetIndex);

    // The tolerance grows with the coefficient, since the rebuild computes it again from the saved
    // audio instead of reading a stored copy.
    for (size_t k = 0; k < taughtSignature.size(); ++k)
        ASSERT_NEAR (pad->windowedFrame.cepstrum[0].coefficients[k], taughtSignature[k], 1e-3f * (1.0f + std::abs (taughtSignature[k]))) << k;

    restored.matchOnset (audio.onset);
    EXPECT_EQ (pad->learnedFrame.hits, 1);
    EXPECT_TRUE (pad->getStep ((int) (256 * audio.onset.onset_pos)).hitMark);

    // A pad taught here and resized keeps recognising after its rebuild too.
    taughtHere.resizeFrames (2048);
    ASSERT_TRUE (taughtHere.rebuildLoadedPad (0, audio.engine, 44100.0));
    taughtHere.matchOnset (audio.onset);
    EXPECT_EQ (taughtHere.getPad (0)->learnedFrame.hits, 1);
}

// The onset index a rebuilt pad finds places recorded notes on the hit, so it
// must not depend on when the rebuild runs, and must follow the frame size.
TEST (BeatCorrelator, ARebuiltPadKeepsItsOnsetAtTheSameDistanceFromTheFrameEnd)
{
    AnalysedOnset audio;
    const int taughtIndex = audio.onset.onsetIndex;
    // The tree outlives the correlator that fills it, so the cases can draw on nothing but the
    // saved state.
    juce::ValueTree session ("session");

    {
        BeatCorrelator taught;
        taught.learnPad (0, &audio.onset);
        taught.saveState (session);
    }

    struct Case { const char* what; int resizeTo, engineSize, expectedIndex; };
    // What stays fixed is the distance to the frame end. A taught index of 300 lies 2048 - 300 =
    // 1748 samples before the end; in a frame of 4096 that is index 4096 - 1748 = 2348, or 300 +
    // 2048.
    const Case cases[] = {
        // The pass ran before the ring's rebuild, with the pad still at the
        // prepare's tenth of a second: its transform must not clear the audio.
        { "rebuilt at the prepare's size", 4410, 2048, taughtIndex },
        // A larger frame puts the hit as far from the end as the taught frame did.
        { "rebuilt at a larger frame", 4096, 4096, taughtIndex + 2048 },
        { "rebuilt at the taught size", 2048, 2048, taughtIndex },
    };

    for (const auto& c : cases)
    {
        BeatCorrelator restored;
        restored.loadState (session);
        restored.prepare (44100.0, 512);
        restored.resizeFrames (c.resizeTo);

        FrameEngine engine;
        // The rebuild brings the pad to this engine's transform size, so in the first case a pad
        // of 4410 samples ends up at 2048.
        engine.setFFTSize (c.engineSize);
        ASSERT_TRUE (restored.rebuildLoadedPad (0, engine, 44100.0)) << c.what;

        const auto* pad = restored.getPad (0);
        EXPECT_EQ (pad->learnedFrame.getSize(), c.engineSize) << c.what;
        EXPECT_EQ (pad->learnedFrame.onsetIndex, c.expectedIndex) << c.what;
        EXPECT_TRUE (pad->learned) << c.what;
    }
}
} // namespace
