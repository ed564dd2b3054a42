/*
 * Checks the filter list built for a mini-system action: a fixed list of 21 folder filters, 13 of
 * them empty-folder filters, followed by one no-creation filter for each extra application path
 * that is absolute. Entries at chosen indices are compared whole, type and path together. The same
 * call returns nothing for an action of another type.
 */
#include <gtest/gtest.h>

#include "setup/core/MiniSystemFilters.h"

using model::OSLFilter;
using model::OstrelAction;
using setup::MiniSystemFilters;

TEST(MiniSystemFilters, TheFixedListThenOneNoCreationFilterPerOtherApplication) {
    auto fixed = MiniSystemFilters::fixedList();
    // Asserted rather than expected, because the indexed checks below would read past the end of a
    // shorter list.
    ASSERT_EQ(fixed.size(), 21u);
    EXPECT_EQ(fixed[0], OSLFilter::filterWithType(OSLFilter::kEmptyFolderFilter, "/Users"));
    EXPECT_EQ(fixed[2], OSLFilter::filterWithType(OSLFilter::kNoCreationFolderFilter,
                                                  "/Applications/Xcode.app"));
    EXPECT_EQ(fixed[10],
              OSLFilter::filterWithType(OSLFilter::kNoCreationFolderFilter,
                                        "/Library/Application Support/TechTool Protection"));
    EXPECT_EQ(fixed[18],
              OSLFilter::filterWithType(OSLFilter::kEmptyFolderFilter, "/private/var/folders"));
    EXPECT_EQ(fixed[20], OSLFilter::filterWithType(OSLFilter::kNoCreationFolderFilter,
                                                   "/Library/GlimmerBlocker"));
    int empty = 0;
    for (const auto& f : fixed) {
        // The comparison yields a bool that adds 0 or 1, so this counts entries by type alone.
        empty += f.type() == OSLFilter::kEmptyFolderFilter;
    }
    EXPECT_EQ(empty, 13);

    OstrelAction mini;
    mini.setType(OstrelAction::kTypeMiniSystem);
    EXPECT_EQ(MiniSystemFilters::defaultFiltersForMiniOS(mini, {}), fixed);
    auto all = MiniSystemFilters::defaultFiltersForMiniOS(
        mini, {"/Applications/Other.app", "", "relative.app", "/Applications/Tools"});
    ASSERT_EQ(all.size(), 23u);
    EXPECT_EQ(all[21], OSLFilter::filterWithType(OSLFilter::kNoCreationFolderFilter,
                                                 "/Applications/Other.app"));
    EXPECT_EQ(all[22],
              OSLFilter::filterWithType(OSLFilter::kNoCreationFolderFilter, "/Applications/Tools"));

    OstrelAction clone;
    clone.setType(OstrelAction::kTypeClone);
    // A clone gets no default filters at all, even when an application path is given.
    EXPECT_TRUE(MiniSystemFilters::defaultFiltersForMiniOS(clone, {"/Applications/X.app"}).empty());
}
