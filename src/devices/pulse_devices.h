#pragma once

#include <QByteArray>
#include <QString>
#include <vector>

namespace ostinel::devices {

// A device as the sound server lists it: its name (what a stream is opened on, the same in
// every run) and its description (how the musician knows it).
struct ServerDevice {
  QByteArray name;
  QString description;
  bool isDefault = false;
  bool operator==(const ServerDevice&) const = default;
};

// The PulseAudio server's sinks or sources (a sink's monitor is no input a musician records
// from, so monitors are left out), the server's default marked; asked afresh each time, so
// the list is the server's own also after it restarted. Empty without a server, or when it
// does not answer within a second. Blocks the caller for one exchange with the server.
std::vector<ServerDevice> listServerOutputs();
std::vector<ServerDevice> listServerInputs();

}  // namespace ostinel::devices
