#pragma once

#include <vector>

#include "mixer/mixer_state.h"
#include "project/project_document.h"

namespace ostinel {

// What a project keeps of the mixer: every track's settings and file, the tempo, the mix
// (master, time signature, count-in, metronome) and the loop (its range, and on or off while it
// has one). Saving writes it; comparing it with what
// was last saved or loaded tells whether anything would be lost.
project::ProjectDocument documentOf(const MixerState& state);
std::vector<project::ProjectTrack> projectTracksOf(const std::vector<Track>& tracks);

// The tracks of a loaded document, none of them armed and none with a sound yet.
std::vector<Track> tracksOf(const project::ProjectDocument& document);
// `state` with the document's tracks, tempo, mix and loop (none when the document has none);
// everything else (input, latency,
// transport) as it was.
MixerState withDocument(const MixerState& state, const project::ProjectDocument& document,
                        std::vector<Track> tracks);

}  // namespace ostinel
