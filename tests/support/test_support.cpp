/*
 * ConsoleCapture installs a console sink that appends each line under a mutex, so lines written
 * from other threads are kept whole. SandboxedFolders points the known folders and the preferences
 * at its temporary folder and resets both on destruction.
 */
#include "support/test_support.h"

#include "base/console.h"
#include "base/known_folders.h"
#include "base/preferences.h"

namespace ostinel::testing {

ConsoleCapture::ConsoleCapture() {
  console::setSink([this](std::string_view line) {
    std::lock_guard lock(mutex_);
    lines_.emplace_back(line);
  });
}

ConsoleCapture::~ConsoleCapture() {
  // Clearing the sink is needed because the installed lambda captures this.
  console::setSink({});
}

std::vector<std::string> ConsoleCapture::lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

void ConsoleCapture::clear() {
  std::lock_guard lock(mutex_);
  lines_.clear();
}

SandboxedFolders::SandboxedFolders() {
  known_folders::redirectForTests(dir_.path());
  Preferences::redirectForTests(dir_.path());
}

SandboxedFolders::~SandboxedFolders() {
  known_folders::redirectForTests({});
  Preferences::redirectForTests({});
}

}  // namespace ostinel::testing
