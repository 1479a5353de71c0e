// How processors shape a parameter (ranges, skew, default, modes, units) and
// how its value becomes text.  Almost everything acts on the value object, so
// every proxy on it follows at once.
#include "core/MidiParam.h"

#include <cmath>

namespace
{
const juce::String tempoUnits ("meas");

float clampUnit (float x) noexcept
{
    return juce::jlimit (0.0f, 1.0f, x);
}
} // namespace

void MidiParam::setRange (float min, float max)
{
    if (valueObject != nullptr)
        valueObject->setRange (min, max);
}

void MidiParam::setCurrentRange (float min, float max)
{
    if (valueObject == nullptr)
        return;

    auto& vo = *valueObject;
    auto& settings = vo.getActiveSettings();
    Range full, current;
    settings.copyRanges (full, current);

    if (current.start == min && current.end == max)
        return;

    // A range still at the 0..1 it was made with is a placeholder: take the new one whole.
    // Otherwise the full range only ever widens.
    if ((full.start == 0.0f && full.end == 1.0f) || min < full.start || max > full.end)
        settings.setRange (min, max);

    settings.setCurrentRange (min, max);
    vo.setValue (juce::jlimit (juce::jmin (min, max), juce::jmax (min, max), vo.getValue()));
    postChangeMessage();
}

void MidiParam::setDefaultValue (float newDefault, bool isNormalised)
{
    if (valueObject != nullptr)
        valueObject->setDefaultValue (newDefault, isNormalised);
}

float MidiParam::getDefaultProportion() const
{
    return valueObject != nullptr ? valueObject->getDefaultValue() : 0.0f;
}

float MidiParam::getDefaultValue() const
{
    // Mirrored for an inverted parameter, as a state's default is.
    const auto n = applySkew (getDefaultProportion());
    return isInverted() ? 1.0f - n : n;
}

void MidiParam::setModeRange (int mode, const Range& range, bool withBaseKey)
{
    if (valueObject != nullptr)
        valueObject->setModeRange (mode, range, withBaseKey);
}

void MidiParam::setSkewForCentre (float centre)
{
    if (valueObject == nullptr)
        return;

    const auto range = valueObject->copyRange();
    valueObject->setSymmetricSkew (false);
    valueObject->setSkew (std::log (0.5) / std::log ((double) (centre - range.start) / (double) (range.end - range.start)));
}

void MidiParam::setSkew (double skew)
{
    if (valueObject != nullptr)
        valueObject->setSkew (skew);
}

float MidiParam::applySkew (float proportion) const
{
    const auto x = clampUnit (proportion);
    const auto skew = valueObject != nullptr ? valueObject->getSkew() : 1.0f;

    if (skew == 1.0f)
        return x;

    if (x == 0.0f)
        return 0.0f;

    const auto result = std::pow (x, skew);
    return std::isnan (result) ? 0.0f : clampUnit (result);
}

float MidiParam::removeSkew (float normalised) const
{
    const auto skew = valueObject != nullptr ? valueObject->getSkew() : 1.0f;

    if (skew == 1.0f)
        return normalised;

    if (normalised == 0.0f)
        return 0.0f;

    return clampUnit (std::pow (normalised, 1.0f / skew));
}

void MidiParam::setBeatQuantisation (int type)
{
    if (valueObject != nullptr)
        valueObject->setBeatQuantisation (type);
}

void MidiParam::setPitchQuantisation (int mask)
{
    if (valueObject != nullptr)
        valueObject->setPitchQuantisation (mask);
}

void MidiParam::setBaseKey (int pitchClass)
{
    if (valueObject != nullptr)
        valueObject->setBaseKey (pitchClass);
}

void MidiParam::setUnits (const juce::String& newUnits)
{
    if (valueObject == nullptr || newUnits == valueObject->getUnits())
        return;

    // Measures only make sense where the value can follow the tempo.
    if (newUnits == tempoUnits && ! valueObject->tempoSettings.available)
        return;

    valueObject->setUnits (newUnits);
}

juce::String MidiParam::getUnits() const
{
    return valueObject != nullptr ? valueObject->getUnits() : juce::String();
}

//==============================================================================
MidiParam::Range MidiParam::copyMappedRange() const
{
    if (valueObject == nullptr)
        return {};

    const auto& settings = valueObject->getActiveSettings();
    return settings.withMapping (settings.copyRange());
}

juce::String MidiParam::getText (float controlValue, int) const
{
    // The host passes control values: undo the inversion so the text names
    // the plain value this control value stands for.
    auto x = clampUnit (std::isnan (controlValue) ? 0.0f : controlValue);

    if (isInverted())
        x = 1.0f - x;

    const auto range = copyMappedRange();
    const auto plain = range.snapToLegalValue (range.convertFrom0to1 (x));

    // Six significant digits without trailing zeros, as streams print numbers.
    return juce::String (juce::String::formatted ("%g", (double) plain));
}

float MidiParam::getValueForText (const juce::String& text) const
{
    const auto range = copyMappedRange();
    const auto plain = text.trimStart().getFloatValue();
    const auto normalised = range.convertTo0to1 (range.snapToLegalValue (plain));
    return isInverted() ? 1.0f - normalised : normalised;
}

juce::String MidiParam::getCurrentValueAsText() const
{
    return juce::String (getPlainValue(), 2);
}

bool MidiParam::isBoolean() const
{
    const auto range = copyRange();
    return range.start == 0.0f && range.end == 1.0f && valueObject != nullptr && valueObject->usesWholeNumbers();
}
