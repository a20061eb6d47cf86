// A launcher that only records what it was asked to start.
#pragma once

#include <QString>

#include <optional>
#include <vector>

#include "platform/ProcessLauncher.h"

class FakeProcessLauncher : public ProcessLauncher {
public:
    std::optional<QString> StartDetached(const ProcessLaunch& launch) override {
        launches.push_back(launch);
        return failure;
    }

    std::vector<ProcessLaunch> launches;
    // Why every start fails; none: they all start.
    std::optional<QString> failure;
};
