#include "browser/SearchLayout.h"

SearchLayout::SearchLayout (InternalPlugin* ownerToSearchFor)
    : owner (ownerToSearchFor)
{
    table.setColumns ({ "name", "user_name" });
    addAndMakeVisible (table);
}

SearchLayout::~SearchLayout() = default;

void SearchLayout::resized()
{
    table.setBounds (getLocalBounds());
}
