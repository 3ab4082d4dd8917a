#pragma once

#include <QString>
#include <vector>

#include "dsp/audio_mixer.h"
#include "project/project_document.h"

namespace ostinel::project {

// The file name of one track of a track export, "<project> - <track>.<extension>": what no
// file name may hold (a path separator, a control character, what Windows refuses) becomes
// "_", and leading or trailing spaces and dots go. `taken` holds the names already given
// (compared without case); a name met again gets " (2)", " (3)" ... and is added to it.
QString stemFileName(const QString& project, const QString& track, const QString& extension,
                     std::vector<QString>& taken);

// Each track with a file as its own mix: its fader, pan, mute and solo as the mix sounds it
// (a silent track at 0.0), or dry: unity, centred, whatever they are. In slot order, one per
// track with a file; the master is the caller's (none when dry).
std::vector<dsp::TrackData> stemTracks(const std::vector<ProjectTrack>& tracks, bool dry);

// The song's length in frames at the mix rate: the longest of the tracks, each from where
// playback starts it (after its latency correction), muted or not.
std::int64_t songFrames(const std::vector<dsp::TrackData>& stems);

}  // namespace ostinel::project
