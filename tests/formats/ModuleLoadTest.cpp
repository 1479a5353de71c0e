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
#include <elf.h>
#include <set>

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

// The names the module's dynamic symbol table defines for a host to bind to.
std::set<std::string> moduleDefinedDynamicSymbols (const juce::File& module)
{
    juce::MemoryBlock bytes;

    if (! module.loadFileAsData (bytes) || bytes.getSize() < sizeof (Elf64_Ehdr))
        return {};

    const auto* data = static_cast<const char*> (bytes.getData());
    const auto size = bytes.getSize();
    const auto* header = reinterpret_cast<const Elf64_Ehdr*> (data);

    if (std::memcmp (header->e_ident, ELFMAG, SELFMAG) != 0 || header->e_ident[EI_CLASS] != ELFCLASS64
        || header->e_shoff + (size_t) header->e_shnum * sizeof (Elf64_Shdr) > size)
        return {};

    const auto* sections = reinterpret_cast<const Elf64_Shdr*> (data + header->e_shoff);
    std::set<std::string> names;

    for (int i = 0; i < header->e_shnum; ++i)
    {
        const auto& table = sections[i];

        if (table.sh_type != SHT_DYNSYM || table.sh_link >= header->e_shnum)
            continue;

        const auto& strings = sections[table.sh_link];

        if (table.sh_offset + table.sh_size > size || strings.sh_offset + strings.sh_size > size)
            return {};

        const auto* symbols = reinterpret_cast<const Elf64_Sym*> (data + table.sh_offset);

        for (size_t k = 0; k < table.sh_size / sizeof (Elf64_Sym); ++k)
        {
            const auto type = ELF64_ST_TYPE (symbols[k].st_info);

            if (symbols[k].st_shndx != SHN_UNDEF && symbols[k].st_name < strings.sh_size
                && (type == STT_FUNC || type == STT_OBJECT || type == STT_GNU_IFUNC))
                names.insert (data + strings.sh_offset + symbols[k].st_name);
        }
    }

    return names;
}

// A host that exports symbols of its own framework copy (a test host linked
// with its dynamic symbols, a host built on the same framework) must never
// bind the module's template instances to its code: the module defines its
// entry points and nothing else.
TEST (ModuleLoad, DefinesOnlyItsEntryPointsForTheHost)
{
    const auto names = moduleDefinedDynamicSymbols (builtVst3Binary());
    const std::set<std::string> entryPoints { "GetPluginFactory", "ModuleEntry", "ModuleExit" };
    EXPECT_EQ (names, entryPoints);
}
} // namespace
