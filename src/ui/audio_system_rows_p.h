#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>
#include <cstddef>
#include <optional>

#include "audio/audio_io.h"

class QComboBox;
class QLabel;

namespace ostinel::audio {
class Playback;
}

namespace ostinel::ui {

class Toast;

// The sound server's API (automatic, JACK, PulseAudio) and the buffer size, each applied on
// the playback service at once: the output reopens and the voices go on, no restart. Beside
// the choice of system, the one in use: automatic picks one, and a choice that did not open
// leaves the one before playing.
class AudioSystemRows : public QWidget {
  Q_OBJECT

 public:
  AudioSystemRows(audio::Playback& playback, Toast* toast, QWidget* parent);

  // Shows the choices and the system in use as the playback service has them.
  void showState();

  QComboBox* systemList() const { return systemList_; }
  QLabel* inUseLabel() const { return inUse_; }
  QComboBox* bufferList() const { return bufferList_; }

  // "1024 frames (23.2 ms)"
  static QString bufferText(std::size_t frames);

 signals:
  // Another system plays now: its outputs are not the ones listed before.
  void systemChanged();

 private:
  static QCoro::Task<> changeSystem(QPointer<AudioSystemRows> self, std::optional<audio::AudioIo::Kind> kind);
  static QCoro::Task<> changeBuffer(QPointer<AudioSystemRows> self, std::size_t frames);
  void say(const QString& text, bool warning);

  audio::Playback& playback_;
  QPointer<Toast> toast_;
  QComboBox* systemList_ = nullptr;
  QLabel* inUse_ = nullptr;
  QComboBox* bufferList_ = nullptr;
};

}  // namespace ostinel::ui
