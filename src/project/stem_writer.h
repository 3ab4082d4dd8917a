#pragma once

#include <QString>
#include <vector>

#include "base/work_progress.h"
#include "dsp/audio_mixer.h"
#include "project/mix_writer.h"

namespace ostinel::project {

// Each of `stems` (see stemTracks) mixed alone with `masterVolume` into the existing file at
// the same place in `paths`, `frames` long (silence after its end), as `kind` says: two files
// at a time, each on a thread of its own. With `durable`, every file is synced before this
// returns (all of them together, once written). `progress` hears how far they are and stops
// them (WorkCancelled). Throws std::runtime_error naming a file that refuses a write, or
// what the mix throws; the files are then incomplete.
void writeStemFiles(const std::vector<dsp::TrackData>& stems, double masterVolume, AudioFileKind kind,
                    const std::vector<QString>& paths, std::int64_t frames, WorkProgress* progress,
                    bool durable = true);

}  // namespace ostinel::project
