#include "core/StateProcessor.h"
#include "support/TestHelpers.h"
#include "support/TreeNoticeThreads.h"

#include <gtest/gtest.h>

namespace
{
using namespace testing_support;

// A processor that embeds another and keeps its state inside its own.
class Container : public StateProcessor
{
public:
    Container() : StateProcessor ("Container") { inner = std::make_unique<StateProcessor> ("Inner Proc"); }

    ~Container() override { stopLoadSaveThread(); }

    void saveExtraState (juce::ValueTree& tree) override
    {
        StateProcessor::saveExtraState (tree);
        inner->saveStateInto (tree);
    }

    void loadExtraState (juce::ValueTree tree) override
    {
        inner->loadStateFrom (tree);
        StateProcessor::loadExtraState (tree);
    }

    std::unique_ptr<StateProcessor> inner;
};
} // namespace

TEST (InnerProcessorState, InnerStateGoesFirstWithoutSessionAndIsAppliedOnItsOwnThread)
{
    juce::MemoryBlock block;

    {
        MessageThreadOwned<Container> src;
        src->inner->alpha->setPlainValue (3.0f);
        src->inner->beta->setPlainValue (4.0f);
        runOnMessageThread ([&] { src->getStateInformation (block); });
    }

    const auto tree = juce::ValueTree::readFromData (block.getData(), block.getSize());
    const auto innerTree = tree.getChild (0);
    ASSERT_EQ (innerTree.getType().toString(), "InnerProc") << "inserted before the container's children";
    EXPECT_FALSE (innerTree.getChildWithName ("session").isValid());
    EXPECT_FALSE (innerTree.getChildWithName ("Beta").isValid());
    EXPECT_TRUE (innerTree.getChildWithName ("Alpha").isValid());

    MessageThreadOwned<Container> dst;
    dst->inner->beta->setPlainValue (1.0f);
    dst->setStateInformation (block.getData(), (int) block.getSize());

    ASSERT_TRUE (dst->waitForRun (0));
    ASSERT_TRUE (dst->inner->waitForRun (0));
    EXPECT_EQ (dst->inner->alpha->getPlainValue(), 3.0f);
    EXPECT_EQ (dst->inner->beta->getPlainValue(), 1.0f);
    EXPECT_EQ (dst->inner->extraThread.load(), dst->inner->loadSaveThread.get());
    EXPECT_EQ (dst->inner->sessionLoads.load(), 0);
}

// The container's load-save thread lets go of the tree it applied when its run
// ends. The inner processor's tree, which the message thread keeps and listens
// to, must be no part of it, or the container's thread would reach that tree's
// listeners (and the inner processor) while the message thread uses them.
TEST (InnerProcessorState, TheInnersTreeIsItsOwnAndHearsNothingFromTheContainersThread)
{
    juce::MemoryBlock block;

    {
        MessageThreadOwned<Container> src;
        src->inner->alpha->setPlainValue (3.0f);
        runOnMessageThread ([&] { src->getStateInformation (block); });
    }

    MessageThreadOwned<Container> dst;
    dst->holdRuns = true;
    dst->setStateInformation (block.getData(), (int) block.getSize());

    // The inner processor has taken up its part before the container's run is held.
    ASSERT_TRUE (waitFor ([&] { return dst->runsHeld.load() == 1; }));
    std::unique_ptr<TreeNoticeThreads> innerTree;
    runOnMessageThread ([&]
                        {
                            EXPECT_FALSE (dst->inner->state.getParent().isValid());
                            innerTree = std::make_unique<TreeNoticeThreads> (dst->inner->state);
                        });

    // A newer state replaces the pending one: the held run's tree now goes with the run.
    dst->loadSaveThread->request (2, juce::ValueTree::readFromData (block.getData(), block.getSize()));
    dst->holdRuns = false;
    ASSERT_TRUE (dst->waitForRun (1));
    ASSERT_TRUE (dst->inner->waitForRun (0));
    drainMessageQueue();

    EXPECT_EQ (innerTree->elsewhere(), 0);
    EXPECT_EQ (dst->inner->alpha->getPlainValue(), 3.0f);
    runOnMessageThread ([&] { innerTree.reset(); });
}
