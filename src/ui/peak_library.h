#pragma once

#include <QObject>
#include <QSet>
#include <QString>
#include <map>
#include <memory>

#include "dsp/peaks.h"

namespace ostinel::ui {

// The waveform peaks of the files on the tracks. A file that appears on a track (loaded, or a
// take that ended) has its peaks read from the peak cache or computed, on a worker thread;
// `ready` then tells the views. The peaks of a file no track holds any longer are let go.
// The cache folder stays under dsp::PeakCacheBound's size, the files on the tracks kept.
class PeakLibrary : public QObject {
  Q_OBJECT

 public:
  explicit PeakLibrary(QString cacheFolder, QObject* parent = nullptr);

  // The files the tracks hold now.
  void setFiles(const QSet<QString>& paths);
  // Null until the file's peaks are ready, and for a file that cannot be read.
  const dsp::Peaks* peaks(const QString& path) const;
  bool isLoading(const QString& path) const { return loading_.contains(path); }

 signals:
  void ready(const QString& path);

 private:
  void load(const QString& path);
  void loaded(const QString& path, std::shared_ptr<const dsp::Peaks> peaks);

  QString cacheFolder_;
  QSet<QString> wanted_;
  QSet<QString> loading_;
  std::map<QString, std::shared_ptr<const dsp::Peaks>> peaks_;  // null: could not be read
};

}  // namespace ostinel::ui
