#pragma once
// The operating system's runtime permissions (the microphone for the match's voice chat).
// Main thread only.

#include <string>

namespace vantrel::platform {

inline constexpr const char* kRecordAudioPermission = "android.permission.RECORD_AUDIO";

class PermissionService {
public:
    virtual ~PermissionService() = default;
    virtual bool HasUserAuthorizedPermission(const std::string& permission) const = 0;
    /// Shows the system's request; the answer arrives later (or never) and is not reported.
    virtual void RequestUserPermission(const std::string& permission) = 0;
};

}  // namespace vantrel::platform
