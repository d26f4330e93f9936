#include "support/JuceTestEnvironment.h"

#if MORVEX_TEST_NEEDS_NETNS
 #include "support/NetworkSandbox.h"
#endif

int main (int argc, char** argv)
{
#if MORVEX_TEST_NEEDS_NETNS
    // Before any thread exists: never touch the host's network.
    TestSupport::enterPrivateNetworkOrSkip();
#endif
    ::testing::InitGoogleTest (&argc, argv);
    ::testing::AddGlobalTestEnvironment (new TestSupport::JuceTestEnvironment());
    return RUN_ALL_TESTS();
}
