// The main processor's view and the window around it, here with the views so
// that the engine includes no view header.
#include "engine/KettlerunProc.h"

#include "plugin/MySharedData.h"
#include "ui/editor/AP_Editor.h"
#include "ui/editor/Kettlefold_Editor.h"
#include "ui/editor/NoDisplayEditor.h"
#include "ui/look/StyleSheet.h"
#include "web/API_Adaptor.h"

juce::Component* KettlerunProc::createUI()
{
    return new Kettlefold_Editor (this);
}

juce::AudioProcessorEditor* KettlerunProc::createEditor()
{
    if (! MySharedData::openDesktopForEditor())
        return new NoDisplayEditor (*this);

    auto* view = createUI();

    // One session request per process; an idle client frees itself.
    (new API_Adaptor_Deleting())->startSession();

    // A dark steel blue until the user's own scheme is restored by the frame.
    if (auto* sheet = dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel()))
    {
        const juce::Colour steelBlue (0xff4682b4);
        sheet->setSeedColor (juce::Colour (steelBlue.getHue(), steelBlue.getSaturation(), 0.1f, 1.0f), 0.1f, 0.0f);
    }

    auto* editor = new AP_Editor (view, this);
    editor->layout.showPresetBar();
    editor->resized();
    return editor;
}
