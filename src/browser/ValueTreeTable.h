// The result table of a search page: one column per property name of its rows,
// headed by the part of the name before "_". Its rows come with the content
// store; until then it keeps only its columns. Message thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class ValueTreeTable : public juce::Component
{
public:
    ValueTreeTable();
    ~ValueTreeTable() override;

    // Replaces all columns by one per name, in order, with identifiers 1, 2, 3...
    void setColumns (const juce::StringArray& names);
    // The property names the columns show, in order.
    juce::StringArray getColumns() const { return columnNames; }

    juce::TableHeaderComponent& getHeader() noexcept { return header; }

    void resized() override;

    static constexpr int headerHeight = 20;
    static constexpr int defaultColumnWidth = 100;

private:
    juce::TableHeaderComponent header;
    juce::StringArray columnNames;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ValueTreeTable)
};
