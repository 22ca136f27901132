// vantrel-admin: the operator's tool for the backend's store (see admin_commands.h).

#include <iostream>
#include <string>
#include <vector>

#include "admin/admin_commands.h"

int main(int argc, char** argv) {
    return vantrel::admin::RunAdmin(std::vector<std::string>(argv + 1, argv + argc), std::cout,
                                    std::cerr);
}
