// Loading the module and asking for its factory must leave the disk untouched.
#include "support/TestHelpers.h"
#include "support/Vst3Host.h"

#include <gtest/gtest.h>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wattributes"
#include <pluginterfaces/base/ipluginbase.h>
#pragma GCC diagnostic pop

#include <array>
#include <cstring>
#include <dlfcn.h>

namespace
{
using namespace testing_support;

// A class id as the module's factory writes it on Linux: four big-endian words.
std::array<char, 16> classId (uint32_t a, uint32_t b, uint32_t c, uint32_t d)
{
    std::array<char, 16> id {};
    const uint32_t words[] = { a, b, c, d };

    for (int w = 0; w < 4; ++w)
        for (int i = 0; i < 4; ++i)
            id[(size_t) (w * 4 + i)] = (char) ((words[w] >> (24 - 8 * i)) & 0xff);

    return id;
}

constexpr uint32_t fourCC (const char (&s)[5])
{
    return ((uint32_t) (uint8_t) s[0] << 24) | ((uint32_t) (uint8_t) s[1] << 16)
           | ((uint32_t) (uint8_t) s[2] << 8) | (uint32_t) (uint8_t) s[3];
}

TEST (ModuleLoad, EntryPointsCreateNothingOnDisk)
{
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    ASSERT_TRUE (home.isDirectory());
    const auto before = listTree (home);

    void* handle = dlopen (builtVst3Binary().getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE (handle, nullptr) << dlerror();

    using EntryFn = bool (*) (void*);
    using ExitFn = bool (*)();
    using FactoryFn = Steinberg::IPluginFactory* (*)();

    auto moduleEntry = reinterpret_cast<EntryFn> (dlsym (handle, "ModuleEntry"));
    auto moduleExit = reinterpret_cast<ExitFn> (dlsym (handle, "ModuleExit"));
    auto getFactory = reinterpret_cast<FactoryFn> (dlsym (handle, "GetPluginFactory"));
    ASSERT_NE (moduleEntry, nullptr);
    ASSERT_NE (moduleExit, nullptr);
    ASSERT_NE (getFactory, nullptr);

    EXPECT_TRUE (moduleEntry (handle));

    auto* factory = getFactory();
    ASSERT_NE (factory, nullptr);

    std::vector<std::array<char, 16>> ids;

    for (Steinberg::int32 i = 0; i < factory->countClasses(); ++i)
    {
        Steinberg::PClassInfo info {};
        ASSERT_EQ (factory->getClassInfo (i, &info), Steinberg::kResultOk);
        std::array<char, 16> id {};
        std::memcpy (id.data(), info.cid, 16);
        ids.push_back (id);
    }

    // The component and the controller; the compatibility class exists only in newer wrappers.
    const auto component = classId (0xABCDEF01, 0x9182FAEB, fourCC ("Tnhw"), fourCC ("Ktrn"));
    const auto controller = classId (0xABCDEF01, 0x1234ABCD, fourCC ("Tnhw"), fourCC ("Ktrn"));
    ASSERT_EQ (ids.size(), 2u);
    EXPECT_NE (std::find (ids.begin(), ids.end(), component), ids.end());
    EXPECT_NE (std::find (ids.begin(), ids.end(), controller), ids.end());

    factory->release();
    EXPECT_TRUE (moduleExit());
    dlclose (handle);

    EXPECT_EQ (listTree (home), before);
}
} // namespace
