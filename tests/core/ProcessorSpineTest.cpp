/*
 * Checks that a newly built processor exposes exactly thirteen parameters.
 */
#include "core/PluginProcessor.h"
#include "support/JuceTestEnvironment.h"

TEST (ProcessorSpine, Builds)
{
    KOV::PluginProcessor p;
    EXPECT_EQ (p.getParameters().size(), 13);
}
