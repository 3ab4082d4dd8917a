#pragma once

// Archives, log capture and a sandboxed service for the project tests.

#include <zip.h>

#include <sys/stat.h>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <mutex>
#include <string>
#include <vector>

#include "base/log.h"
#include "dsp/audio_fixtures.h"
#include "project/project_service.h"
#include "support/test_support.h"

namespace ostinel::testing {

// Every log record while it lives, as "LEVEL message".
class LogCapture {
 public:
  LogCapture() {
    log::setListener([this](const log::Record& record) {
      std::lock_guard lock(mutex_);
      lines_.push_back(std::string(log::levelName(record.level)) + " " + record.message);
    });
  }
  ~LogCapture() { log::setListener({}); }
  std::vector<std::string> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

struct ZipEntry {
  std::string name;
  std::string content;
  bool symlink = false;  // a Unix symbolic link whose target is `content`
};

// A ZIP archive holding exactly these entries, in order, as any ZIP library writes it. A
// name may repeat only if it is as long as the other: "take.wav" twice is written as
// "take.wav" and "tbke.wav" with the second renamed in place.
inline Bytes makeZip(const QString& path, const std::vector<ZipEntry>& entries) {
  int error = 0;
  zip_t* zip = zip_open(path.toUtf8().constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  for (const auto& entry : entries) {
    zip_source_t* source = zip_source_buffer(zip, entry.content.data(), entry.content.size(), 0);
    const zip_int64_t index = zip_file_add(zip, entry.name.c_str(), source, ZIP_FL_ENC_RAW);
    if (index < 0) {
      zip_source_free(source);
      continue;
    }
    if (entry.symlink) {
      zip_file_set_external_attributes(zip, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                       static_cast<zip_uint32_t>(S_IFLNK | 0777) << 16);
    }
  }
  zip_close(zip);
  QFile file(path);
  file.open(QIODevice::ReadOnly);
  const QByteArray bytes = file.readAll();
  return Bytes(bytes.begin(), bytes.end());
}

// The names of an archive's entries in order, each followed by " deflate" when it is
// deflate-compressed and reads back with the right CRC.
inline std::vector<std::string> entryNames(const QString& path) {
  std::vector<std::string> names;
  int error = 0;
  zip_t* zip = zip_open(path.toUtf8().constData(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
  if (!zip) return names;
  for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(zip_get_num_entries(zip, 0)); ++i) {
    zip_stat_t stat;
    zip_stat_index(zip, i, 0, &stat);
    std::string entry = stat.name;
    zip_file_t* file = zip_fopen_index(zip, i, 0);
    std::vector<char> content(stat.size + 1);
    const bool intact =
        file && zip_fread(file, content.data(), content.size()) == static_cast<zip_int64_t>(stat.size);
    if (file) zip_fclose(file);
    if (stat.comp_method == ZIP_CM_DEFLATE && intact) entry += " deflate";
    names.push_back(entry);
  }
  zip_discard(zip);
  return names;
}

inline QByteArray readAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline QByteArray toQBytes(const Bytes& bytes) {
  return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

// Every file below `folder`, relative, sorted.
inline QStringList filesBelow(const QString& folder) {
  QStringList files;
  QDir dir(folder);
  for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System)) files << name;
  for (const QString& sub : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden)) {
    for (const QString& inner : filesBelow(dir.filePath(sub))) files << sub + "/" + inner;
  }
  files.sort();
  return files;
}

}  // namespace ostinel::testing
