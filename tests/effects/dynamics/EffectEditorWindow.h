// An effect's editor as a host opens it (createEditor: the frame around the
// effect's own view), shown in a real top-level window; the effect's view is
// found inside. Built and destroyed on the message thread.
#pragma once

#include "core/InternalPlugin.h"
#include "support/ShownView.h"
#include "support/TestHelpers.h"

#include <memory>

namespace testing_support
{
template <typename View>
View* findView (juce::Component& root)
{
    if (auto* v = dynamic_cast<View*> (&root))
        return v;

    for (auto* child : root.getChildren())
        if (auto* v = findView<View> (*child))
            return v;

    return nullptr;
}

template <typename View>
class EffectEditorWindow
{
public:
    explicit EffectEditorWindow (InternalPlugin& effectToShow) : effect (effectToShow)
    {
        runOnMessageThread ([this]
                            {
                                editor.reset (effect.createEditor());
                                view = findView<View> (*editor);
                                shown = std::make_unique<ShownView> (*editor, juce::Rectangle<int> (40, 40, editor->getWidth(), editor->getHeight()));
                            });
    }

    ~EffectEditorWindow()
    {
        runOnMessageThread ([this]
                            {
                                shown.reset();
                                effect.editorBeingDeleted (editor.get());
                                editor.reset();
                            });
    }

    InternalPlugin& effect;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    std::unique_ptr<ShownView> shown;
    View* view = nullptr;
};
} // namespace testing_support
