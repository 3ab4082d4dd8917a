/*
 * Answers the microphone question without prompting anyone. The coroutine returns the fixed test
 * answer when one is set, otherwise granted.
 */
#include "base/microphone_permission.h"

namespace ostinel {
namespace {
// Empty until setMicrophonePermissionForTests stores an answer; passing nullopt empties it again.
std::optional<PermissionStatus>& fixedAnswer() {
  static std::optional<PermissionStatus> answer;
  return answer;
}
}  // namespace

std::string permissionStatusText(PermissionStatus status) {
  switch (status) {
    case PermissionStatus::denied: return "PermissionStatus.denied";
    case PermissionStatus::granted: return "PermissionStatus.granted";
    case PermissionStatus::restricted: return "PermissionStatus.restricted";
    case PermissionStatus::limited: return "PermissionStatus.limited";
    case PermissionStatus::permanentlyDenied: return "PermissionStatus.permanentlyDenied";
  }
  // A value outside the enumerators reads as denied.
  return "PermissionStatus.denied";
}

QCoro::Task<PermissionStatus> requestMicrophonePermission() {
  co_return fixedAnswer().value_or(PermissionStatus::granted);
}

void setMicrophonePermissionForTests(std::optional<PermissionStatus> answer) {
  fixedAnswer() = answer;
}

}  // namespace ostinel
