// Recognition of plain drum sounds without a click: a 200 ms sine kick and a
// 40 ms high-passed noise hat, taught to the first two pads as a user teaches
// them and played back as a beat over a faint noise floor.
#include "engine/AnalysisRig.h"
#include "engine/PadSounds.h"

#include <gtest/gtest.h>

namespace
{
using namespace testing_support;

constexpr int kickNote = 64, hatNote = 65;

struct PadSoundsRig : AnalysisRig
{
    std::vector<float> kick = makeKick(), hat = makeHat();

    // Taught at the onset thresholds a user sets for a quiet room. Each pad
    // gates its matches with thresholds of its own (-36/-12 from the start),
    // which the user lowers with the pad selected as well: the hat's onset
    // frames have a mel flatness of about -17 to -20 dB, so a pad left at -12
    // would skip every hat unscored.
    void teachBoth()
    {
        prepare();
        setThresholds (-36.0f, -48.0f);
        teach (kick, 0);
        teach (hat, 1);
        ASSERT_TRUE (proc->correlator.getPad (0)->learned.load());
        ASSERT_TRUE (proc->correlator.getPad (1)->learned.load());

        for (int pad : { 0, 1 })
        {
            proc->correlator.getPad (pad)->magnitudeThreshold = -36.0f;
            proc->correlator.getPad (pad)->varianceThreshold = -48.0f;
        }
    }

    // Kicks on beats 1 and 3, hats on 2 and 4.
    std::vector<Hit> beat() const
    {
        return { { 0.0, &kick }, { 1.0, &hat }, { 2.0, &kick }, { 3.0, &hat } };
    }
};

// Four bars from the transport's start: from the second bar on, each hit gives
// one note-on of its pad's note soon after it and a note-off before the next
// hit of that pad, no other note leaves, and the clip holds the bar's beat.
TEST (KettlerunPadSounds, ABeatOfPlainSoundsGivesOneNotePerHit)
{
    PadSoundsRig rig;
    rig.teachBoth();

    rig.stop();
    rig.clearCollected();
    ASSERT_TRUE (rig.proc->beatClip.recording.load());

    const int L = rig.barLength();
    // Past the kick that starts the fifth bar, and short of its hat, whose
    // frames would clear the fourth bar's hat from the clip before writing it anew.
    rig.play (rig.beat(), 4 * (juce::int64) L + L / 8);

    for (size_t i = 0; i < rig.collected.size(); ++i)
    {
        const auto& m = rig.collected[i];
        EXPECT_EQ (m.getChannel(), 1);

        if (rig.collectedAt[i] >= L)
            EXPECT_TRUE (m.getNoteNumber() == kickNote || m.getNoteNumber() == hatNote)
                << "note " << m.getNoteNumber() << " at " << rig.collectedAt[i];
    }

    for (int bar = 1; bar < 4; ++bar)
    {
        for (int beat = 0; beat < 4; ++beat)
        {
            const juce::int64 hit = (juce::int64) bar * L + beat * L / 4;
            const int note = beat % 2 == 0 ? kickNote : hatNote;
            SCOPED_TRACE ("bar " + juce::String (bar) + " beat " + juce::String (beat + 1));

            // Heard within an eighth of a bar; released before the pad's next hit.
            int ons = 0, offs = 0;

            for (size_t i = 0; i < rig.collected.size(); ++i)
            {
                const auto& m = rig.collected[i];
                const auto t = rig.collectedAt[i];

                if (m.getNoteNumber() != note)
                    continue;

                if (m.isNoteOn() && t >= hit && t < hit + L / 8)
                    ++ons;

                if (m.isNoteOff() && t >= hit && t < hit + L / 2)
                    ++offs;
            }

            EXPECT_EQ (ons, 1);
            EXPECT_EQ (offs, 1);
        }
    }

    // Every note-on is followed by its note-off before the next note-on of its note.
    std::map<int, bool> sounding;

    for (const auto& m : rig.collected)
    {
        if (m.isNoteOn())
        {
            EXPECT_FALSE (sounding[m.getNoteNumber()]) << "note " << m.getNoteNumber() << " on twice";
            sounding[m.getNoteNumber()] = true;
        }
        else if (m.isNoteOff())
        {
            EXPECT_TRUE (sounding[m.getNoteNumber()]) << "note " << m.getNoteNumber() << " off without an on";
            sounding[m.getNoteNumber()] = false;
        }
    }

    // The clip holds the last bar: kicks at 0 and 2, hats at 1 and 3.
    const std::map<int, std::vector<double>> expected { { kickNote, { 0.0, 2.0 } }, { hatNote, { 1.0, 3.0 } } };

    for (int note = 64; note < 70; ++note)
    {
        const auto notes = rig.proc->beatClip.getRow (note)->getNotes();
        const auto it = expected.find (note);
        EXPECT_EQ ((size_t) notes.size(), it != expected.end() ? it->second.size() : 0u) << "row " << note;

        for (size_t i = 0; it != expected.end() && i < it->second.size(); ++i)
        {
            bool near = false;

            for (const auto& n : notes)
            {
                const double d = std::fmod (std::abs (n->start - it->second[i]), 4.0);
                near = near || juce::jmin (d, 4.0 - d) <= 0.0625;
            }

            EXPECT_TRUE (near) << "row " << note << " has no note near " << it->second[i];
        }
    }
}
} // namespace
