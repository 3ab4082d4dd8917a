#pragma once

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdlib>
#include <string>

namespace ostinel::testing {

// Points USERPROFILE into a temporary folder for as long as it lives, and reads back the
// crash log that the profile's desktop folder holds.
class CrashLogSandbox {
 public:
  CrashLogSandbox() {
    profile_ = dir_.path().toStdString() + "/profile";
    QDir().mkpath(QString::fromStdString(profile_ + "/Desktop"));
    setenv("USERPROFILE", profile_.c_str(), 1);
  }
  ~CrashLogSandbox() { unsetenv("USERPROFILE"); }

  std::string logPath() const { return profile_ + "/Desktop/Ostinel_Crash.log"; }
  std::string contents() const {
    QFile file(QString::fromStdString(logPath()));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll().toStdString();
  }

 private:
  QTemporaryDir dir_;
  std::string profile_;
};

}  // namespace ostinel::testing
