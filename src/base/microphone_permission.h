#pragma once

#include <QCoro/QCoroTask>
#include <optional>
#include <string>

namespace ostinel {

enum class PermissionStatus { denied, granted, restricted, limited, permanentlyDenied };

// The status's text form, as the start-up log line shows it: "PermissionStatus.granted".
std::string permissionStatusText(PermissionStatus status);

// Asks the operating system for microphone access. Linux desktops have no such prompt:
// access is granted. Tests can fix the answer.
QCoro::Task<PermissionStatus> requestMicrophonePermission();
void setMicrophonePermissionForTests(std::optional<PermissionStatus> answer);

}  // namespace ostinel
