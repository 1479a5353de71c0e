// The preset and audio search page of a processor: search box, tabs and the
// result table. The search itself comes with the content store; until then the
// page holds its processor and its table. Message thread only.
#pragma once

#include "browser/ValueTreeTable.h"
#include "ui/look/ColorShiftingComponent.h"

class InternalPlugin;

class SearchLayout : public ColorShiftingComponent
{
public:
    explicit SearchLayout (InternalPlugin* owner);
    ~SearchLayout() override;

    InternalPlugin* getOwner() const noexcept { return owner; }

    void resized() override;

    ValueTreeTable table;

private:
    InternalPlugin* owner = nullptr; // not owned; outlives the page

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SearchLayout)
};
