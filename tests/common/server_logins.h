#pragma once
// Client services on a running vantrel-server for the worlds of a bots::LocalMatch, so that
// each of them logs in to the server's backend (a guest account per device) and the server's
// room service knows it by that session.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "bots/client_services.h"
#include "engine/world.h"

namespace vantrel::testing {

inline std::function<app::ClientServices(World&, int)> ServerLogins(int backendPort, std::filesystem::path keyFile,
                                                                    std::string devicePrefix) {
    return [=](World& world, int index) {
        bots::ServerServicesOptions so;
        so.port = backendPort;
        so.identityKeyFile = keyFile;
        so.deviceUniqueIdentifier = devicePrefix + std::to_string(index);
        std::string error;
        auto services = bots::MakeServerServices(world, so, &error);
        EXPECT_TRUE(services) << error;
        return services ? std::move(*services) : app::ClientServices{};
    };
}

}  // namespace vantrel::testing
