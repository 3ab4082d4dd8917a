#pragma once

#include <QString>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace ostinel::project {

// What a project holds of one track slot. The mixer's Track carries more (the loaded sound,
// the voice, the record-arm flag); none of that is saved.
struct ProjectTrack {
  int id = 0;
  QString name;
  double volume = 1.0;
  double pan = 0.0;
  bool isMuted = false;
  bool isSoloed = false;
  std::optional<QString> audioFilePath;  // a full path; in the archive only a name
  int latencyCorrection = 0;             // ms
  bool operator==(const ProjectTrack&) const = default;
};

// The mixer's slots: a document with more tracks is refused rather than cut, so that no
// track of it disappears without a word.
inline constexpr std::size_t kMaxTracks = 8;

// The metronome's modes, as "project.json" names them: "disabled", "audio", "visual".
enum class MetronomeSetting { disabled, audio, visual };

// The song's loop: the range playback repeats, in frames of the mix rate from the song's
// start (in < out), and whether it is on.
struct ProjectLoop {
  std::int64_t in = 0;
  std::int64_t out = 0;
  bool on = false;
  bool operator==(const ProjectLoop&) const = default;
};

// The whole mix. A document written before the mix settings (or the loop) were kept lacks
// them and reads with the starting values below: no loop.
struct ProjectDocument {
  int bpm = 120;
  std::vector<ProjectTrack> tracks;  // every slot, the empty ones included
  double masterVolume = 1.0;
  int beatsPerBar = 4;
  int countInBeats = 0;
  int countInBars = 0;  // when set, the count-in is this many bars, not countInBeats beats
  MetronomeSetting metronomeMode = MetronomeSetting::disabled;
  double metronomeVolume = 0.6;
  std::optional<ProjectLoop> loop;
  bool operator==(const ProjectDocument&) const = default;
};

// A project document that breaks the reading rules; what() says which rule.
class ProjectFormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// "project.json": no whitespace, keys in their fixed order ("bpm", "tracks", then the mix
// settings, then "loop" when there is one), reals always with a decimal point. `entryNames[i]` is what track
// i's "audioFilePath" holds (null when empty). Throws ProjectFormatError for a value JSON cannot hold (a NaN
// or infinite volume).
std::string encodeProjectDocument(const ProjectDocument& document,
                                  const std::vector<std::optional<QString>>& entryNames);

// Reads "project.json" text that is already known to be valid UTF-8. Each track's
// "audioFilePath" becomes `folder` + "/" + the name. Throws ProjectFormatError when the
// text is not JSON, not an object, nested deeper than any project, holds more than
// kMaxTracks tracks, or a field is missing or of the wrong type; also when a name would lead
// out of `folder`, or a mix setting lies outside what the mixer can take (a volume outside
// 0 .. 1, a bar of no beats, an unknown metronome mode, a loop whose out frame does not lie
// after its in frame). A mix setting missing or null keeps its starting value.
ProjectDocument decodeProjectDocument(const std::string& text, const QString& folder);

}  // namespace ostinel::project
