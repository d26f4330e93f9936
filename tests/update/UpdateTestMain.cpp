// The update-check tests' main: a private network namespace, then the maker's site made and trusted inside a
// private mount namespace (both before any thread exists, so that every later thread shares them).
#include "support/TemporaryFolder.h"
#include "TestSite.h"
#include "support/JuceTestEnvironment.h"
#include "support/NetworkSandbox.h"
#include "support/RunAllTests.h"

#include <cstdio>
#include <cstdlib>

int main (int argc, char** argv)
{
    TestSupport::enterPrivateNetworkOrSkip();

    // Requests go straight to the local site, never through a proxy named in the environment.
    for (const char* name : { "http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY" })
        ::unsetenv (name);

    const auto folder = TestSupport::makeTemporaryFolder ("morvex-site").value();
    UpdateTest::Certificates certificates;
    std::string why;
    if (! UpdateTest::makeCertificates (folder, MORVEX_VENDOR_HOST, certificates, why))
    {
        std::fprintf (stderr, "cannot make the test certificates: %s\n", why.c_str());
        folder.deleteRecursively();
        return 1;
    }
    if (! UpdateTest::trustOnlyHere (folder, certificates, MORVEX_VENDOR_HOST, why))
    {
        std::fprintf (stderr, "test site sandbox unavailable, skipping: %s\n", why.c_str());
        folder.deleteRecursively();
        return TestSupport::skipExitCode;
    }
    UpdateTest::setSite (folder, certificates);

    ::testing::InitGoogleTest (&argc, argv);
    ::testing::AddGlobalTestEnvironment (new TestSupport::JuceTestEnvironment());
    const int result = TestSupport::runAllTests();
    folder.deleteRecursively();
    return result;
}
