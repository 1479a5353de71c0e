#include "browser/ValueTreeTable.h"

ValueTreeTable::ValueTreeTable()
{
    addAndMakeVisible (header);
}

ValueTreeTable::~ValueTreeTable() = default;

void ValueTreeTable::setColumns (const juce::StringArray& names)
{
    header.removeAllColumns();
    columnNames = names;

    for (int i = 0; i < names.size(); ++i)
        header.addColumn (names[i].upToFirstOccurrenceOf ("_", false, false), i + 1, defaultColumnWidth);
}

void ValueTreeTable::resized()
{
    header.setBounds (getLocalBounds().removeFromTop (headerHeight));
}
