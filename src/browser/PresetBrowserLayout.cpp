#include "browser/PresetBrowserLayout.h"

PresetBrowserLayout::PresetBrowserLayout (InternalPlugin* p)
    : processor (p)
{
}

PresetBrowserLayout::~PresetBrowserLayout() = default;
