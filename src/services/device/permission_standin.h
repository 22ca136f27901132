#pragma once
// The operating system's runtime permission dialog, stood in for: permissions are granted up
// front or by the simulated user's answer to a request. Requests are counted and remembered so
// tests and the program's report can tell what was asked. Main thread only.

#include <set>
#include <string>
#include <vector>

#include "platform/permission.h"

namespace vantrel::device {

class PermissionStandIn final : public platform::PermissionService {
  public:
    /// `grantOnRequest`: how the simulated user answers a request.
    explicit PermissionStandIn(bool grantOnRequest = true) : grantOnRequest_(grantOnRequest) {}

    bool HasUserAuthorizedPermission(const std::string& permission) const override {
        return granted_.count(permission) != 0;
    }
    void RequestUserPermission(const std::string& permission) override {
        requests_.push_back(permission);
        if (grantOnRequest_) granted_.insert(permission);
    }

    void Grant(const std::string& permission) { granted_.insert(permission); }
    const std::vector<std::string>& requests() const { return requests_; }

  private:
    bool grantOnRequest_;
    std::set<std::string> granted_;
    std::vector<std::string> requests_;
};

}  // namespace vantrel::device
