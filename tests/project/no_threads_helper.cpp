// Saves and loads a project in a process that may start no thread at all (its caller caps
// them), as on a machine out of resources, and says how each ended. Usage:
//   project_no_threads_helper <folder> <archive to load>
// Prints "save: failed" or "save: saved", then "load: ..." likewise, and exits with 0; a hang
// is the caller's to notice.
#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QFile>
#include <cstdio>

#include "base/known_folders.h"
#include "project/project_service.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc != 3) return 64;
  using namespace ostinel;
  const QString folder = QString::fromLocal8Bit(argv[1]);
  known_folders::redirectForTests(folder);
  const auto service = project::ProjectService::create();
  project::ProjectDocument document{.bpm = 100};
  document.tracks.push_back({.id = 0, .name = "A", .audioFilePath = QString::fromLocal8Bit(argv[2])});
  const auto saved = QCoro::waitFor(service->saveProject(document, folder + "/saved.otx"));
  std::printf("save: %s\n", saved ? "saved" : "failed");
  std::fflush(stdout);
  const auto loaded = QCoro::waitFor(service->loadProject(QString::fromLocal8Bit(argv[2])));
  std::printf("load: %s %s\n", loaded.project ? "loaded" : "failed", loaded.error.toUtf8().constData());
  return 0;
}
