/*
 * Tests the preset combo box against three kinds of processor: one with preset files on disk, one
 * that only offers programs, and an effect slot that can be empty. The test body runs beside the
 * message thread, so components are made, used and destroyed inside runOnMessageThread. What a
 * posted message changes is checked only after drainMessageQueue. In the preset tests, files come
 * first and the box second, because making the box starts the scan that fills the processor's
 * list. A last group renders single menu items to images and compares their tint.
 */
#include "ui/look/PresetsComboBox.h"

#include "core/HostedProcessor.h"
#include "core/TestProcessor.h"
#include "effects/host/EffectsHost.h"
#include "plugin/Defaults.h"
#include "plugin/MySharedData.h"
#include "ui/look/StyleSheet.h"

#include "support/ShownView.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
using namespace testing_support;

// The parts of a menu item that the tests compare, copied out so that one EXPECT_EQ can check a
// whole menu. An expected entry may leave out the tick, as in { "Beat 1", 1 }, which then means
// not ticked.
struct MenuEntry
{
    juce::String text;
    int id = 0;
    bool ticked = false;

    bool operator== (const MenuEntry& other) const { return text == other.text && id == other.id && ticked == other.ticked; }
};

// gtest picks this up when a comparison fails and prints an entry as, for example, {C, 3, ticked}
// instead of raw bytes.
std::ostream& operator<< (std::ostream& out, const MenuEntry& e)
{
    return out << "{" << e.text << ", " << e.id << (e.ticked ? ", ticked}" : "}");
}

// Reads one level only, in menu order. An item that opens a submenu yields an entry with the
// submenu's title; its children take another call with that submenu.
std::vector<MenuEntry> entriesOf (const juce::PopupMenu& menu)
{
    std::vector<MenuEntry> entries;

    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        entries.push_back ({ it.getItem().text, it.getItem().itemID, it.getItem().isTicked });

    return entries;
}

// Pack title → its entries.
std::map<juce::String, std::vector<MenuEntry>> packsOf (const juce::PopupMenu& menu)
{
    // The map sorts by title and so loses the menu's own order, which titlesOf is there to check.
    // Items without a submenu are passed over, and a second pack of the same title would replace
    // the first.
    std::map<juce::String, std::vector<MenuEntry>> packs;

    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (auto* sub = it.getItem().subMenu.get())
            packs[it.getItem().text] = entriesOf (*sub);

    return packs;
}

juce::StringArray titlesOf (const juce::PopupMenu& menu)
{
    juce::StringArray titles;

    for (const auto& e : entriesOf (menu))
        titles.add (e.text);

    return titles;
}

// Gives each test a processor, and a box once makeBox is called. Files and state that the first
// refresh should see have to be in place before that call.
struct PresetBoxFixture : ::testing::Test
{
    void SetUp() override
    {
        // A directory directly below this folder becomes a pack in the menu, and the files in it
        // become that pack's entries.
        folder = userPresetsDir.getChildFile ("Test Processor");
        runOnMessageThread ([this] { processor = std::make_unique<TestProcessor>(); });
    }

    void TearDown() override
    {
        runOnMessageThread ([this]
                            {
                                // The box works on a raw pointer to the processor, so it goes
                                // first. Leaving both to the fixture's destructor would keep that
                                // order but run it off the message thread.
                                box.reset();
                                processor.reset();
                            });
    }

    void addPresets (const juce::StringArray& relativePaths) const
    {
        // Creating a file also creates its missing parent directories, so "Drums/Beat 1" makes the
        // Drums folder and an empty Beat 1.fx in it. A failed ASSERT leaves only this function;
        // the calling test is marked as failed but goes on.
        for (const auto& path : relativePaths)
            ASSERT_TRUE (folder.getChildFile (path + ".fx").create().wasOk()) << path;
    }

    // The box's first refresh starts a preset search; its hand-over tells the box to
    // rebuild from the records it then keeps, so both are waited for.
    void makeBox()
    {
        runOnMessageThread ([this] { box = std::make_unique<PresetsComboBox> (processor.get()); });
        // When the pass is over, its hand-over may still sit in the message queue, so the drain
        // has to follow the wait and not come before it.
        ASSERT_TRUE (waitFor ([this] { return ! processor->presetSearcher->isPassUnderWay(); }, 20000));
        drainMessageQueue();
    }

    juce::File folder;
    std::unique_ptr<TestProcessor> processor;
    std::unique_ptr<PresetsComboBox> box;
};

// An entry's id is one more than the preset's index in the processor's list, which leaves 0 free
// for "nothing chosen". The list runs over all packs together, so ids are not consecutive within a
// pack.
TEST_F (PresetBoxFixture, MenuGroupsPresetsByPackWithListIndexIds)
{
    addPresets ({ "Drums/Beat 1", "Drums/Beat 2", "Drums/Beat 10", "Keys/Pad", "Loose" });
    makeBox();

    runOnMessageThread ([this]
                        {
                            EXPECT_TRUE (processor->presetsScanned);
                            // Files that lie directly in the folder are gathered under "No Pack"
                            // as soon as there is a real pack beside them.
                            EXPECT_EQ (titlesOf (box->menu), juce::StringArray ({ "Drums", "Keys", "No Pack" }));

                            // Not const, because operator[] has to be able to insert: a missing
                            // pack then compares as an empty list and fails the check without a
                            // crash.
                            auto packs = packsOf (box->menu);
                            // The menu counts numbers as people do, 1, 2, 10, while the list is in
                            // plain text order: Beat 1, Beat 10, Beat 2, Loose, Pad. That gives
                            // Beat 2 the id 3 and Beat 10 the id 2, though Beat 2 is shown first.
                            EXPECT_EQ (packs["Drums"], (std::vector<MenuEntry> { { "Beat 1", 1 }, { "Beat 2", 3 }, { "Beat 10", 2 } }));
                            EXPECT_EQ (packs["Keys"], (std::vector<MenuEntry> { { "Pad", 5 } }));
                            EXPECT_EQ (packs["No Pack"], (std::vector<MenuEntry> { { "Loose", 4 } }));

                            // Each entry draws itself from the plug-in's record of its preset.
                            juce::PopupMenu::MenuItemIterator packIt (box->menu);
                            // An ASSERT in here returns from the lambda, not from the test body,
                            // and guards the dereferences that follow.
                            ASSERT_TRUE (packIt.next());
                            EXPECT_NE (packIt.getItem().image, nullptr); // the pack icon
                            juce::PopupMenu::MenuItemIterator it (*packIt.getItem().subMenu);
                            ASSERT_TRUE (it.next());
                            // The menu holds the reference to its custom component, so this
                            // pointer is good only until the menu is rebuilt.
                            auto* item = dynamic_cast<PresetMenuItem*> (it.getItem().customComponent.get());
                            ASSERT_NE (item, nullptr);
                            // Two ValueTrees are equal only when they refer to the same underlying
                            // node, so this asks for the processor's own shared record; a copy
                            // with the same properties would fail.
                            EXPECT_EQ (item->presetTree, processor->createPresetTree ("Beat 1"));

                            // Result 3 is index 2 in the list, "Beat 2". Result 0 is what JUCE
                            // reports for a menu closed without a choice, and it must add nothing
                            // to loadedPresets.
                            PresetsComboBox::handleMenuResult (3, box.get());
                            PresetsComboBox::handleMenuResult (0, box.get());
                            EXPECT_EQ (processor->loadedPresets, juce::StringArray ({ "Beat 2" }));
                        });
}

TEST_F (PresetBoxFixture, AFileMissingFromTheListIsLeftOutOfItsPack)
{
    addPresets ({ "Drums/Beat 1" });
    makeBox();
    addPresets ({ "Drums/Beat 2" }); // not scanned: the box's first refresh scanned already

    runOnMessageThread ([this]
                        {
                            // Beat 2 is now on disk but not in the processor's list, so it has no
                            // index from which to form an id. The rebuilt pack holds Beat 1 alone.
                            box->refreshPresets();
                            EXPECT_EQ (packsOf (box->menu)["Drums"], (std::vector<MenuEntry> { { "Beat 1", 1 } }));
                        });
}

TEST_F (PresetBoxFixture, OnlyLoosePresetsGiveAnEmptyMenu)
{
    addPresets ({ "Loose" });
    makeBox();

    runOnMessageThread ([this]
                        {
                            // Without a single pack there is not even a "No Pack" submenu,
                            // although the scan did put the preset in the processor's list, as the
                            // next check shows.
                            EXPECT_EQ (box->menu.getNumItems(), 0);
                            EXPECT_EQ (processor->presetFileNames, juce::StringArray ({ "Loose" }));
                        });
}

TEST_F (PresetBoxFixture, ShownTextFollowsNameDirtyFlagAndDebugVersion)
{
    // State is set before the box exists, so the text checked first is what the box works out for
    // itself while starting up.
    runOnMessageThread ([this]
                        {
                            processor->getStateTree().setProperty ("name", "Beat 1", nullptr);
                            processor->getStateTree().setProperty ("product_version", "8.30", nullptr);
                            processor->setDirty (true);
                        });
    makeBox();

    // The changed flag puts a star on both sides of the name. The version is already in the state
    // but stays out of the text until debug mode is on.
    runOnMessageThread ([this] { EXPECT_EQ (box->displayText, "*Beat 1*"); });

    // No refreshPresets here: the box has to notice the cleared flag by itself, and the drain lets
    // a posted refresh run before the text is read.
    runOnMessageThread ([this] { processor->setDirty (false); });
    drainMessageQueue();
    runOnMessageThread ([this] { EXPECT_EQ (box->displayText, "Beat 1"); });

    runOnMessageThread ([this]
                        {
                            // The flag sits in shared data, so it is set back before the lambda
                            // ends. The check in between is an EXPECT for that reason: an ASSERT
                            // that failed would return early and leave debug mode on.
                            processor->sharedData->debugMode = true;
                            box->refreshPresets();
                            EXPECT_EQ (box->displayText, "Beat 1 - 8.30");
                            processor->sharedData->debugMode = false;
                        });
}

// A processor no preset has named yet (a new one, or one given a project
// without a name) shows the placeholder, before and after a load clears its
// changed flag, never the marks around an empty name.
TEST_F (PresetBoxFixture, AnUnnamedPresetShowsThePlaceholderChangedOrNot)
{
    makeBox();
    // A window is made and closed on the message thread only: X calls from
    // this thread could deadlock with the message thread's.
    std::unique_ptr<ShownView> shown;
    runOnMessageThread ([&] { shown = std::make_unique<ShownView> (*box, juce::Rectangle<int> (40, 40, 160, 24)); });
    juce::Image changed, unchanged;

    for (bool dirty : { true, false })
    {
        runOnMessageThread ([&]
                            {
                                processor->setDirty (dirty);
                                box->refreshPresets();
                                // The placeholder is not part of displayText, which stays empty.
                                // Only the drawn pixels can show whether the flag alters the look,
                                // hence the two snapshots.
                                EXPECT_EQ (box->displayText, juce::String()) << dirty;
                                (dirty ? changed : unchanged) = box->createComponentSnapshot (box->getLocalBounds());
                            });
    }

    // The same text both ways: the box does not change its look with the flag.
    for (int y = 0; y < changed.getHeight(); ++y)
        for (int x = 0; x < changed.getWidth(); ++x)
            EXPECT_EQ (changed.getPixelAt (x, y), unchanged.getPixelAt (x, y)) << x << ", " << y;

    // The view shows the fixture's box, so it has to be gone before TearDown deletes that box.
    runOnMessageThread ([&] { shown.reset(); });
}

TEST_F (PresetBoxFixture, ProcessorChangeRefreshesLaterOnTheMessageThread)
{
    makeBox();

    runOnMessageThread ([this] { processor->getStateTree().setProperty ("name", "Later", nullptr); });

    // Listener calls may come from any thread, so this one comes from a thread that is neither the
    // test's nor the message thread. Joining it before the drain makes sure that the refresh has
    // been posted by then.
    std::thread other ([this] { box->audioProcessorChanged (processor.get(), juce::AudioProcessorListener::ChangeDetails()); });
    other.join();
    drainMessageQueue();

    // The stars show that the processor counts as changed here, although this test never calls
    // setDirty.
    runOnMessageThread ([this] { EXPECT_EQ (box->displayText, "*Later*"); });

    // A refresh posted for a box deleted meanwhile is dropped.
    runOnMessageThread ([this]
                        {
                            // Notification and deletion share one message-thread call, so the
                            // posted refresh cannot run in between; it comes up in the drain
                            // below, when the box is gone.
                            box->audioProcessorChanged (processor.get(), juce::AudioProcessorListener::ChangeDetails());
                            box.reset();
                        });
    drainMessageQueue();
}

TEST_F (PresetBoxFixture, HeightStaysAtMostHalfTheWidth)
{
    makeBox();

    runOnMessageThread ([this]
                        {
                            // Pairs of asked and expected bounds. The limit is half the width,
                            // rounded down: a width of 101 allows 50. A height below the limit is
                            // kept, and so is the position.
                            const std::pair<juce::Rectangle<int>, juce::Rectangle<int>> cases[] = {
                                { { 5, 7, 100, 60 }, { 5, 7, 100, 50 } },
                                { { 0, 0, 100, 30 }, { 0, 0, 100, 30 } },
                                { { 0, 0, 101, 60 }, { 0, 0, 101, 50 } },
                            };

                            for (const auto& [asked, expected] : cases)
                            {
                                // The bounds are read back at once, so the correction has to
                                // happen within setBounds and not through a later message.
                                box->setBounds (asked);
                                EXPECT_EQ (box->getBounds(), expected) << asked.toString();
                            }
                        });
}

// The menu window the framework shows; message thread.
juce::Component* findMenuWindow (juce::Component& besides)
{
    auto& desktop = juce::Desktop::getInstance();

    // Passes over the test's own window and document windows; the first other showing window that
    // has children counts as the menu. Without one the result is nullptr, and the caller's count
    // of rows stays 0.
    for (int i = desktop.getNumComponents(); --i >= 0;)
        if (auto* c = desktop.getComponent (i); c != &besides && c->isShowing() && c->getNumChildComponents() > 0
                                                  && dynamic_cast<juce::DocumentWindow*> (c) == nullptr)
            return c;

    return nullptr;
}

TEST_F (PresetBoxFixture, ShownMenuItemHeightFollowsTheBoxHeight)
{
    addPresets ({ "Drums/Beat 1", "Keys/Pad" });
    makeBox();

    // Pairs of box height and expected row height. A row is lower than a box of 30 but taller than
    // a box of 10, so the two are not in a fixed ratio.
    for (const auto& [boxHeight, itemHeight] : { std::pair<int, int> { 30, 24 }, { 10, 12 } })
    {
        // Reset by hand at the end of each round: parent is declared later and would otherwise be
        // destroyed before the view that shows it.
        std::unique_ptr<ShownView> shown;
        juce::Component parent;

        runOnMessageThread ([&]
                            {
                                parent.setSize (200, 100);
                                parent.addAndMakeVisible (*box);
                                // At a width of 100 the box may be up to 50 high, so neither
                                // tested height is cut down.
                                box->setBounds (10, 10, 100, boxHeight);
                                shown = std::make_unique<ShownView> (parent, juce::Rectangle<int> (100, 100, 200, 100));
                            });

        // A menu stays open only while the process holds the focus, so the
        // press and the measuring share one message-thread call with the grab.
        bool opened = false;
        // Tries again until the focus is granted. From then on opened is true and ends the wait
        // whatever was measured, so the box is clicked once per round.
        EXPECT_TRUE (waitFor ([&]
                              {
                                  runOnMessageThread ([&]
                                                      {
                                                          if (! shown->takeFocus())
                                                              return;

                                                          opened = true;
                                                          // In the parent's coordinates: 10 pixels inside the
                                                          // box's left edge and halfway down it, which is y =
                                                          // 25 for a height of 30.
                                                          shown->click ({ 20, 10 + boxHeight / 2 });
                                                          int measured = 0;

                                                          if (auto* menuWindow = findMenuWindow (shown->getWindow()))
                                                              for (auto* item : menuWindow->getChildren())
                                                                  if (item->isVisible() && item->getHeight() > 0 && item->getWidth() > 40)
                                                                  {
                                                                      EXPECT_EQ (item->getHeight(), itemHeight) << "box height " << boxHeight;
                                                                      ++measured;
                                                                  }

                                                          EXPECT_EQ (measured, 2) << "box height " << boxHeight; // "Drums" and "Keys"
                                                      });
                                  return opened;
                              },
                              3000));

        runOnMessageThread ([&]
                            {
                                // The options must give the same height as the rows measured on
                                // screen.
                                EXPECT_EQ (box->getMenuOptions().getStandardItemHeight(), itemHeight);
                                juce::PopupMenu::dismissAllActiveMenus();
                                // The box belongs to the fixture and lives on into the next round,
                                // while parent ends with this one, so the two are separated first.
                                parent.removeChildComponent (box.get());
                                shown.reset();
                            });
        // Lets whatever closing the menu has posted run while the box still exists.
        drainMessageQueue();
    }
}

//==============================================================================
// Another maker's plug-in: the box lists its programs.
struct ProgramProcessor : HostedProcessor
{
    int getNumPrograms() override { return names.size(); }
    int getCurrentProgram() override { return current; }
    // Records the request and leaves current alone, so a test can tell what was asked for without
    // the displayed program changing.
    void setCurrentProgram (int index) override { chosen.add (index); }
    const juce::String getProgramName (int index) override { return names[index]; }

    // The empty name in the middle is there to test the text shown for an unnamed program.
    juce::StringArray names { "A", "", "C" };
    int current = 2;
    juce::Array<int> chosen;
};

TEST (PresetsComboBox, OtherProcessorsListTheirProgramsInTurningBlues)
{
    ProgramProcessor programs;

    runOnMessageThread ([&]
                        {
                            // A local of the lambda, so it is made and destroyed on the message
                            // thread and is gone before the processor it points to.
                            PresetsComboBox box (&programs);
                            EXPECT_EQ (box.displayText, "C");
                            // An empty name is listed as "program", and the tick goes to index 2,
                            // the current program. Ids are again index plus one.
                            EXPECT_EQ (entriesOf (box.menu),
                                       (std::vector<MenuEntry> { { "A", 1 }, { "program", 2 }, { "C", 3, true } }));

                            juce::Array<juce::Colour> colours;

                            for (juce::PopupMenu::MenuItemIterator it (box.menu); it.next();)
                                colours.add (it.getItem().colour);

                            EXPECT_EQ (colours[0], juce::Colour (0xffadd8e6));
                            EXPECT_NE (colours[1], colours[0]);
                            EXPECT_NE (colours[2], colours[0]); // a hue step of 1/500 is below one colour step

                            // Id 2 has to reach the processor as program index 1.
                            PresetsComboBox::handleMenuResult (2, &box);
                            EXPECT_EQ (programs.chosen, juce::Array<int> ({ 1 }));
                        });
}

//==============================================================================
struct SlotFixture : ::testing::Test
{
    void SetUp() override
    {
        runOnMessageThread ([this]
                            {
                                // Slot 0 of a new host holds no effect yet, so the box starts out
                                // on an empty slot.
                                host = std::make_unique<EffectsHost>();
                                slot = host->getSlot (0);
                                box = std::make_unique<PresetsComboBox> (slot.get());
                            });
    }

    void TearDown() override
    {
        runOnMessageThread ([this]
                            {
                                // The box was given the slot's raw pointer, so it goes first, then
                                // the fixture's reference to the slot, then the host. The drain
                                // below handles what this leaves in the queue before the next test
                                // begins.
                                box.reset();
                                slot = nullptr;
                                host.reset();
                            });
        drainMessageQueue();
    }

    std::unique_ptr<EffectsHost> host;
    PluginReferencer::Ptr slot;
    std::unique_ptr<PresetsComboBox> box;
};

TEST_F (SlotFixture, EmptySlotDisablesTheBoxUntilAnEffectArrives)
{
    runOnMessageThread ([this]
                        {
                            EXPECT_FALSE (box->isEnabled());
                            EXPECT_EQ (box->getProcessor(), nullptr);

                            const auto list = host->sharedData->getEffectPluginList();
                            const auto* gain = std::find_if (list.begin(), list.end(),
                                                             [] (const juce::PluginDescription& d) { return d.name == "Gain"; });
                            // Stops the lambda before the iterator is dereferenced if the list has
                            // no such plug-in.
                            ASSERT_NE (gain, list.end());
                            slot->selectPlugin (*gain, true);
                        });
    // The box is not told to refresh; it has to follow the slot by itself, and any message this
    // takes is handled here. The same goes for clearing the slot below.
    drainMessageQueue();

    runOnMessageThread ([this]
                        {
                            ASSERT_NE (box->getProcessor(), nullptr);
                            EXPECT_TRUE (box->isEnabled());
                            slot->clearProcessor();
                        });
    drainMessageQueue();

    runOnMessageThread ([this] { EXPECT_FALSE (box->isEnabled()); });
}

TEST_F (SlotFixture, RefreshNeverWaitsForTheSlotsEffectLock)
{
    juce::WaitableEvent held, release;
    // Plays the part of an audio thread that keeps the effect lock. Its wait is twice as long as
    // the refresh is given below, so the lock stays taken for that whole time, yet the thread ends
    // even if it is never released.
    std::thread audio ([&]
                       {
                           const juce::ScopedLock sl (slot->effect->effectLock);
                           held.signal();
                           release.wait (10000);
                       });
    // Without this wait the refresh could run before the lock is taken, and the test would pass
    // without testing anything.
    ASSERT_TRUE (held.wait (5000));

    // False means that the refresh did not finish within the limit, as when it waits for the lock.
    const bool returned = runOnMessageThread ([this] { box->refreshPresets(); }, 5000);
    // Release and join come before the check, so that a refresh which did block can finish and
    // leave the message thread free for TearDown.
    release.signal();
    audio.join();
    EXPECT_TRUE (returned);
}

//==============================================================================
// Store presets that are owned or free are tinted green; priced and local ones are not.
float greenExcess (const juce::Image& image)
{
    // Mean over the pixels of green less the average of red and blue: 0 for any grey, 1 for pure
    // green, -0.5 for pure blue. Grey text or background adds nothing, whatever its brightness.
    // The image needs at least one pixel.
    double sum = 0.0;

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto c = image.getPixelAt (x, y);
            sum += c.getFloatGreen() - 0.5 * (c.getFloatRed() + c.getFloatBlue());
        }

    return (float) (sum / (image.getWidth() * image.getHeight()));
}

TEST (PresetMenuItem, OwnedOrFreeStorePresetsRenderGreener)
{
    runOnMessageThread ([]
                        {
                            juce::Component parent;
                            parent.setBounds (0, 0, 400, 100);

                            // Draws a record with the same name each time, so two results can
                            // differ only through the properties that fill adds.
                            auto render = [&parent] (std::function<void (juce::ValueTree&)> fill)
                            {
                                juce::ValueTree record ("Preset");
                                record.setProperty ("name", "Beat 1", nullptr);
                                fill (record);
                                // Menu components are reference counted; this one lives on the
                                // stack, so nothing may keep a counted reference to it.
                                PresetMenuItem item (record);
                                int w = 0, h = 0;
                                item.getIdealSize (w, h);
                                EXPECT_EQ (w, 170);
                                EXPECT_EQ (h, 20);
                                parent.addAndMakeVisible (item);
                                item.setBounds (30, 40, w, h);
                                const auto image = item.createComponentSnapshot (item.getLocalBounds());
                                parent.removeChildComponent (&item);
                                return greenExcess (image);
                            };

                            // A price of 0 counts as free without any "owned" property.
                            const auto free = render ([] (auto& r) { r.setProperty ("price", 0, nullptr); });
                            const auto owned = render ([] (auto& r)
                                                       {
                                                           r.setProperty ("price", 3, nullptr);
                                                           r.setProperty ("owned", true, nullptr);
                                                       });
                            const auto priced = render ([] (auto& r) { r.setProperty ("price", 3, nullptr); });
                            // No price at all. A missing property would read as 0 when turned into
                            // a number, yet such a record must look like a priced one and not like
                            // a free one.
                            const auto local = render ([] (auto&) {});

                            // The margin keeps rounding in the pixels from passing as a tint.
                            EXPECT_GT (free, priced + 0.01f);
                            EXPECT_GT (owned, priced + 0.01f);
                            EXPECT_FLOAT_EQ (local, priced);
                        });
}
} // namespace
