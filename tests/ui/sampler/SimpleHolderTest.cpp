/*
 * A holder takes ownership of a child, copies its size, shows it inside a margin and deletes it
 * when it goes.
 */
#include "ui/sampler/SimpleHolder.h"

#include "support/TestHelpers.h"

#include <gtest/gtest.h>

TEST (SimpleHolder, TakesItsChildsSizeAndLaysItOutInsideAMargin)
{
    testing_support::runOnMessageThread ([]
    {
        auto child = std::make_unique<juce::Component>();
        child->setBounds (10, 20, 300, 180);
        juce::Component::SafePointer<juce::Component> held (child.get());

        {
            SimpleHolder holder (std::move (child));
            EXPECT_EQ (holder.getWidth(), 300);
            EXPECT_EQ (holder.getHeight(), 180);
            EXPECT_TRUE (held->isVisible());
            EXPECT_EQ (held->getParentComponent(), &holder);

            holder.resized();
            // Four pixels go on each side, so 300 x 180 leaves 292 x 172 at (4, 4).
            EXPECT_EQ (held->getBounds(), juce::Rectangle<int> (4, 4, 292, 172));

            // A later size change moves the child too, with no call to resized() by hand.
            holder.setSize (100, 50);
            EXPECT_EQ (held->getBounds(), juce::Rectangle<int> (4, 4, 92, 42));
        }

        EXPECT_EQ (held.getComponent(), nullptr);  // deleted with the holder
    });
}
