#pragma once

// A ProjectService for controller tests: it remembers what it was asked and answers what the
// test set, without touching the disk or a worker thread.

#include <QCoro/QCoroTask>
#include <QFile>

#include "project/project_service.h"

namespace ostinel::testing {

class FakeProjectService final : public project::ProjectService {
 public:
  // Answers.
  std::optional<QString> saveResult;  // none: saving fails; otherwise the file is also written
  project::ProjectLoadResult loadResult;
  std::optional<QByteArray> wavMixdown;
  std::optional<QByteArray> mp3Mixdown;
  std::optional<QByteArray> singleMp3;
  std::optional<QByteArray> singleWav;

  // Questions.
  std::vector<QString> savedPaths;
  std::vector<project::ProjectDocument> savedProjects;
  std::vector<QString> loadedPaths;
  std::vector<std::vector<project::ProjectTrack>> mixdowns;
  std::vector<QString> singleFiles;

  QCoro::Task<std::optional<QString>> saveProject(project::ProjectDocument project, QString path) override {
    savedProjects.push_back(project);
    savedPaths.push_back(path);
    if (saveResult) {
      QFile file(path);
      if (file.open(QIODevice::WriteOnly)) file.write("PK\x05\x06", 4);
    }
    co_return saveResult ? std::optional<QString>(path) : std::nullopt;
  }
  QCoro::Task<project::ProjectLoadResult> loadProject(QString path) override {
    loadedPaths.push_back(path);
    co_return loadResult;
  }
  QCoro::Task<std::optional<QByteArray>> exportMixdownToWavBytes(
      std::vector<project::ProjectTrack> tracks) override {
    mixdowns.push_back(tracks);
    co_return wavMixdown;
  }
  QCoro::Task<std::optional<QByteArray>> exportMixdownToBytes(
      std::vector<project::ProjectTrack> tracks) override {
    mixdowns.push_back(tracks);
    co_return mp3Mixdown;
  }
  QCoro::Task<std::optional<QByteArray>> encodeFileToMp3(QString path) override {
    singleFiles.push_back(path);
    co_return singleMp3;
  }
  QCoro::Task<std::optional<QByteArray>> encodeFileToWav(QString path) override {
    singleFiles.push_back(path);
    co_return singleWav;
  }
};

}  // namespace ostinel::testing
