#include "browser/SearchLayout.h"

#include "core/TestProcessor.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

using testing_support::runOnMessageThread;

TEST (ValueTreeTable, SetColumnsReplacesTheColumnsAndKeepsTheirPropertyNames)
{
    runOnMessageThread ([]
                        {
                            ValueTreeTable table;
                            table.setColumns ({ "name", "user_name" });
                            table.setColumns ({ "name", "user_name", "pack_name" });

                            EXPECT_EQ (table.getColumns(), juce::StringArray ({ "name", "user_name", "pack_name" }));
                            auto& header = table.getHeader();
                            ASSERT_EQ (header.getNumColumns (false), 3);

                            // Identifiers 1, 2, 3, headed by the part before "_".
                            for (int i = 0; i < 3; ++i)
                                EXPECT_EQ (header.getColumnIdOfIndex (i, false), i + 1);

                            EXPECT_EQ (header.getColumnName (1), "name");
                            EXPECT_EQ (header.getColumnName (2), "user");
                            EXPECT_EQ (header.getColumnName (3), "pack");
                        });
}

TEST (SearchLayout, WorksForItsProcessorWithTheDefaultColumns)
{
    runOnMessageThread ([]
                        {
                            TestProcessor processor;
                            SearchLayout page (&processor);
                            EXPECT_EQ (page.getOwner(), &processor);
                            EXPECT_EQ (page.table.getColumns(), juce::StringArray ({ "name", "user_name" }));
                            page.setSize (276, 428);
                            EXPECT_EQ (page.table.getBounds(), page.getLocalBounds());
                        });
}
