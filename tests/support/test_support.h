#pragma once

#include <QTemporaryDir>
#include <mutex>
#include <string>
#include <vector>

namespace ostinel::testing {

// Collects every console line (log records and plain lines) while it lives.
class ConsoleCapture {
 public:
  ConsoleCapture();
  ~ConsoleCapture();
  std::vector<std::string> lines() const;
  void clear();

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

// A temporary folder that the known folders and the preferences are redirected into.
class SandboxedFolders {
 public:
  SandboxedFolders();
  ~SandboxedFolders();
  QString path() const { return dir_.path(); }

 private:
  QTemporaryDir dir_;
};

}  // namespace ostinel::testing
