/*
 * Checks how command-line text reaches the processor: assignments must set the right parameter
 * value, and preset names must select the right key. Each test builds its own processor on a fresh
 * fixture folder, so they share no state.
 */
#include "tools/CliSupport.h"
#include "tools/PresetCommands.h"

#include "support/AudioFixtures.h"

#include <gtest/gtest.h>

using namespace caldrith;
using namespace caldrith::cli;

namespace
{
// The parameter stores a value from 0 to 1; converting it back gives the plain one, which for a
// choice is its index.
float plainValue (CaldrithProcessor& proc, const char* id)
{
    auto& p = findParameter (proc, id);
    return p.convertFrom0to1 (p.getValue());
}
} // namespace

// "voices=4" is the choice index 4 as it always was; "voices=@4" is the choice the field shows as "4".
TEST (CliSupport, SetTakesPlainValuesNamesOrTheParametersOwnText)
{
    test::FixtureFolder folder;
    CaldrithProcessor proc (folder.file ("presets"));
    struct Case
    {
        const char* assignment;
        const char* id;
        float plain;
    };
    const Case cases[] = {
        {"voices=3", "voices", 3.0f},        {"voices=@4", "voices", 0.0f},        {"voices=@32", "voices", 3.0f},
        {"a_fType=@LP 24", "a_fType", 1.0f}, {"a_engine=Grain", "a_engine", 2.0f},
    };
    // All cases run on one processor in order. Voices goes to 3, 0 and 3 again, so an assignment
    // that did nothing would fail the second or third case.
    for (const auto& c : cases)
    {
        applySet (proc, c.assignment);
        EXPECT_EQ (plainValue (proc, c.id), c.plain) << c.assignment;
    }
    EXPECT_THROW (applySet (proc, "nosuch=@1"), UsageError);
}

TEST (CliSupport, PresetTakesAKeyOrABareFactoryName)
{
    test::FixtureFolder folder;
    CaldrithProcessor proc (folder.file ("presets"));
    // The bare name must come back with the factory prefix, while the full key below must stay as
    // given.
    loadPresetKey (proc, "Midnight Haze");
    EXPECT_EQ (proc.getPresetManager().getCurrentKey(), "factory:Midnight Haze");
    loadPresetKey (proc, "factory:Init");
    EXPECT_EQ (proc.getPresetManager().getCurrentKey(), "factory:Init");
    // Caught by hand instead of with EXPECT_THROW, because the message has to be checked for its
    // hint on how a key is written.
    try
    {
        loadPresetKey (proc, "No Such Preset");
        FAIL() << "an unknown name was accepted";
    }
    catch (const UsageError& e)
    {
        EXPECT_NE (e.message.find ("a key is factory:NAME or user:FILE"), std::string::npos) << e.message;
    }
}
