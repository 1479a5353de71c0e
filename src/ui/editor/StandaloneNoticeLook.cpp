/*
 * Finds the notice bar among the editor's siblings, lends it a look held by this object, and takes
 * that look back on destruction.
 */
#include "ui/editor/StandaloneNoticeLook.h"

StandaloneNoticeLook::~StandaloneNoticeLook()
{
    // The bar outlives the editor in the standalone's window.
    if (bar != nullptr)
        bar->setLookAndFeel (nullptr);
}

void StandaloneNoticeLook::applyBeside (juce::Component& editor)
{
    auto* parent = editor.getParentComponent();

    // A found bar ends later calls here; until then, or after that bar is deleted, the search can
    // be repeated.
    if (parent == nullptr || bar != nullptr)
        return;

    for (auto* sibling : parent->getChildren())
    {
        if (sibling == &editor)
            continue;

        for (auto* child : sibling->getChildren())
        {
            if (dynamic_cast<juce::Label*> (child) != nullptr && child->getName() == "notification")
            {
                bar = sibling;
                sibling->setLookAndFeel (&frameworkLook);
                return;
            }
        }
    }
}
