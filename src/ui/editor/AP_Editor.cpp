#include "ui/editor/AP_Editor.h"

namespace
{
constexpr int fallbackWidth = 400, fallbackHeight = 300;
}

AP_Editor::AP_Editor (juce::Component* view, juce::AudioProcessor& p)
    : juce::AudioProcessorEditor (p), content (view)
{
    int w = fallbackWidth, h = fallbackHeight;

    if (content != nullptr)
    {
        addAndMakeVisible (*content);

        if (! content->getBounds().isEmpty())
        {
            w = content->getWidth();
            h = content->getHeight();
        }
    }

    setSize (w, h);
}

AP_Editor::~AP_Editor() = default;

void AP_Editor::resized()
{
    if (content != nullptr)
        content->setBounds (getLocalBounds());
}
