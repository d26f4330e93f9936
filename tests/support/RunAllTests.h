#pragma once

#include "support/NetworkSandbox.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace TestSupport
{
// RUN_ALL_TESTS for every test main. GoogleTest passes a run in which a test skipped itself (GTEST_SKIP) or is
// disabled (DISABLED_), and one that selected no test at all; CTest would read all of them as passed. Here a
// run without failures that left a test out ends with the skip code (CTest: "Skipped", which scripts/test.sh
// lists and which fails CI), and a run that selected nothing fails. Call it on the main thread, once.
inline int runAllTests()
{
    const int result = RUN_ALL_TESTS();
    const auto& run = *::testing::UnitTest::GetInstance();
    if (result != 0 || GTEST_FLAG_GET (list_tests))
        return result;
    if (run.test_to_run_count() == 0)
    {
        std::fprintf (stderr, "no test was selected (check --gtest_filter)\n");
        return 1;
    }
    if (run.skipped_test_count() > 0 || run.reportable_disabled_test_count() > 0)
    {
        std::fprintf (stderr, "%d test(s) skipped, %d disabled: the run reads as skipped\n", run.skipped_test_count(),
                      run.reportable_disabled_test_count());
        return skipExitCode;
    }
    return 0;
}
} // namespace TestSupport
