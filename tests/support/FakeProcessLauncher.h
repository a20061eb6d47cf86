// A launcher that only records what it was asked to start.
#pragma once

#include <vector>

#include "platform/ProcessLauncher.h"

class FakeProcessLauncher : public ProcessLauncher {
public:
    bool StartDetached(const ProcessLaunch& launch) override {
        launches.push_back(launch);
        return succeed;
    }

    std::vector<ProcessLaunch> launches;
    bool succeed = true;
};
