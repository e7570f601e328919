/*
 * Checks that the global parameter table holds exactly 35 entries.
 */
#include <gtest/gtest.h>
#include "plugin/Globals.h"
TEST (ParameterTable, HasThirtyFiveEntries) { EXPECT_EQ (Globals::paramTable().size(), 35u); }
