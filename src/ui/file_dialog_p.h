#pragma once

#include <QCoro/QCoroTask>
#include <QFileDialog>
#include <QPointer>
#include <optional>

namespace ostinel::ui {

// Name filters as Qt reads them (patterns separated by spaces).
// Every format the engine plays (WAV, FLAC, Ogg Vorbis, Opus, MP3) and nothing else: a file
// the dialog offers must load (AAC, M4A and MIDI files would leave the track empty).
inline const QString kAudioFilter = QStringLiteral("Audios (*.mp3 *.ogg *.wav *.flac *.oga *.opus)");
inline const QString kProjectFilter = QStringLiteral("Ostinel project (*.otx)");

struct FileDialogRequest {
  QFileDialog::AcceptMode mode = QFileDialog::AcceptOpen;
  QString title;  // empty: the platform's own
  QString filter;
  QString proposedName;  // save dialogs only
  bool folder = false;   // an existing folder rather than a file (open dialogs)
};

// Opens the platform's file dialog without blocking the event loop and completes with the
// chosen path, or none when the user cancels.
QCoro::Task<std::optional<QString>> runFileDialog(QPointer<QWidget> parent, FileDialogRequest request);

}  // namespace ostinel::ui
