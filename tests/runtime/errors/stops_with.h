// The death-test check of the run-time error a statement stops with, for the tests of the
// checks over either arithmetic.
#pragma once

#include <gtest/gtest.h>

#include "runtime/errors/errors.h"

// Runs `body` in a child and expects it to stop with run-time error `number`.
#define EXPECT_STOPS_WITH(body, number) \
    EXPECT_EXIT(                        \
        {                               \
            InitRuntime();              \
            body;                       \
        },                              \
        ::testing::ExitedWithCode(number), "")
