/*
 * Owns one child, opens at the child's size, then keeps it inset by the margin on every resize.
 */
#include "ui/sampler/SimpleHolder.h"

SimpleHolder::SimpleHolder (std::unique_ptr<juce::Component> childToHold)
    : child (std::move (childToHold))
{
    if (child == nullptr)
        return;

    addAndMakeVisible (*child);
    setSize (child->getWidth(), child->getHeight());
}

void SimpleHolder::resized()
{
    if (child != nullptr)
        child->setBounds (getLocalBounds().reduced (margin));
}
