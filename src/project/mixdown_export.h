#pragma once

#include <QByteArray>
#include <QIODevice>
#include <functional>
#include <optional>
#include <vector>

#include "base/work_progress.h"
#include "dsp/audio_mixer.h"
#include "project/project_document.h"

namespace ostinel::project {

// The tracks that enter a mixdown, in slot order: every track with a file that the mixer's
// gain law lets sound (with any track soloed only the soloed ones, else the unmuted ones),
// at that gain, exactly as playback sets it.
std::vector<dsp::TrackData> mixdownTracks(const std::vector<ProjectTrack>& tracks);

// The one track's file copied into `out` as it stands, when mixing it would change nothing
// but the layout of its samples (see writeMixdownWav); false otherwise (the mix then reports
// whatever is wrong with the file).
bool copyUnchangedFile(const std::vector<dsp::TrackData>& tracks, double masterVolume, QIODevice& out,
                       WorkProgress* progress);

// The mix as a WAV file, written into `out` block by block as it is rendered, so its memory
// does not grow with its length; false (nothing written) when the mix has no frames. When
// mixing would change nothing (one track, a 16-bit mono or stereo WAV at the mix rate, at
// unity gain, centred, without a latency correction, master at 1.0) it is that file's bytes
// as they stand; otherwise the stereo 16-bit mix (the canonical 44-byte header, then the
// frames). `progress` hears how far it has come and stops it with WorkCancelled. Blocking;
// throws what the mix throws, and std::runtime_error when `out` refuses a write.
bool writeMixdownWav(const std::vector<dsp::TrackData>& tracks, double masterVolume, QIODevice& out,
                     WorkProgress* progress = nullptr);

// The mix as an MP3 file into `out` (which must be seekable), the same way. The mix is
// rendered block by block on a second thread while the encoder works, so the export takes
// about as long as the encoding alone. `beforeEncoding` runs once the mix is known to have
// frames. Throws Mp3EncodeError when LAME fails, anything else when the mix does.
bool writeMixdownMp3(const std::vector<dsp::TrackData>& tracks, double masterVolume, QIODevice& out,
                     WorkProgress* progress = nullptr, const std::function<void()>& beforeEncoding = {});

// The same files as bytes in memory; none when the mix has no frames.
std::optional<QByteArray> renderMixdownWav(const std::vector<dsp::TrackData>& tracks,
                                           double masterVolume = 1.0);
std::optional<QByteArray> renderMixdownMp3(const std::vector<dsp::TrackData>& tracks,
                                           double masterVolume = 1.0,
                                           const std::function<void()>& beforeEncoding = {});

}  // namespace ostinel::project
