// For test programs that ctest runs once per target, with ZORV_TARGET set:
// when the library runs another target than the one asked for (this
// processor lacks it), the program reports itself skipped (exit status 77)
// instead of testing the same target twice. Include it in one file of the
// program.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "zorv.h"

namespace zorv::test {

// Set by a program that can tell which targets this processor runs: then it
// is skipped only for those, and a runnable target not in use is a failure
// its own tests report.
inline bool (*requestedTargetRuns)(const char* name) = nullptr;

class RequestedTarget : public ::testing::Environment {
public:
    void SetUp() override {
        const char* requested = std::getenv("ZORV_TARGET");
        if (requested == nullptr || std::strcmp(requested, ZorvTargetName()) == 0) return;
        if (requestedTargetRuns != nullptr && requestedTargetRuns(requested)) return;
        std::printf("target %s not available here (running %s): skipped\n", requested, ZorvTargetName());
        std::fflush(stdout);
        std::_Exit(77);
    }
};

inline const bool kRequestedTargetRegistered = [] {
    ::testing::AddGlobalTestEnvironment(new RequestedTarget);
    return true;
}();

}  // namespace zorv::test
