// vantrel-server: the game's services in one process, listening on 127.0.0.1 unless told
// otherwise. Stops cleanly on SIGINT or SIGTERM.

#include <pthread.h>
#include <sys/resource.h>

#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include "server/server_config.h"
#include "server/server_services.h"

int main(int argc, char** argv) {
    using namespace vantrel::server;
    std::string error;
    const auto config = ParseServerArgs(std::vector<std::string>(argv + 1, argv + argc), &error);
    if (!config) {
        std::cerr << "vantrel-server: " << error << "\n" << Usage();
        return 2;
    }
    if (config->showHelp) {
        std::cout << Usage();
        return 0;
    }

    // Block the stop signals before any thread starts, so that only sigwait below receives them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    // Every kept-alive client holds a descriptor: take all the system allows.
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }

    ServerServices services;
    if (!services.Start(*config, std::cout, &error)) {
        std::cerr << "vantrel-server: " << error << "\n";
        return 1;
    }
    std::cout << "vantrel-server ready" << std::endl;

    int received = 0;
    sigwait(&stopSignals, &received);
    std::cout << "vantrel-server stopping (" << (received == SIGINT ? "SIGINT" : "SIGTERM") << ")"
              << std::endl;
    services.Stop();
    std::cout << "vantrel-server stopped" << std::endl;
    return 0;
}
