#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <optional>

namespace ostinel {

// The platform's open-file dialog for one audio file ("Audios" filter: every format the
// engine plays). None when the user cancels; a failure of the dialog itself throws.
class FilePicker {
 public:
  virtual ~FilePicker() = default;
  virtual QCoro::Task<std::optional<QString>> openAudioFile() = 0;
};

}  // namespace ostinel
