#include "support/JuceTestEnvironment.h"
#include "support/NetworkSandbox.h"
#include "support/RunAllTests.h"

// The main of every test built by morvex_add_test (unless NO_MAIN): processors in tests may reach for a device
// address at any time, so every test binary runs in a private network.
int main (int argc, char** argv)
{
    // Before any thread exists: never touch the host's network.
    TestSupport::enterPrivateNetworkOrSkip();
    ::testing::InitGoogleTest (&argc, argv);
    ::testing::AddGlobalTestEnvironment (new TestSupport::JuceTestEnvironment());
    return TestSupport::runAllTests();
}
