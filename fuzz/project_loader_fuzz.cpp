// Archive bytes in: the loader must never crash, never write outside the folder it unpacks
// into, and fail only with its own errors (a damaged archive, no document, a wrong shape).
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "project/project_archive.h"
#include "project/project_loader.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const fs::path root = [] {
    std::string pattern = (fs::temp_directory_path() / "ostinel_fuzz_XXXXXX").string();
    return fs::path(mkdtemp(pattern.data()));
  }();
  const fs::path folder = root / "session";
  try {
    ostinel::project::loadProjectArchive(std::span<const std::uint8_t>(data, size),
                                         QString::fromStdString(folder.string()), 1 << 20);
  } catch (const ostinel::project::ArchiveError&) {
  } catch (const ostinel::project::MissingDocumentError&) {
  } catch (const ostinel::project::ProjectFormatError&) {
  }
  for (const auto& entry : fs::directory_iterator(root)) {
    if (entry.path() != folder) __builtin_trap();  // something landed beside the folder
  }
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_symlink()) __builtin_trap();
  }
  fs::remove_all(folder);
  return 0;
}
