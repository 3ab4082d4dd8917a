#pragma once

#include <QByteArray>
#include <functional>
#include <optional>
#include <vector>

#include "dsp/audio_mixer.h"
#include "project/project_document.h"

namespace ostinel::project {

// The tracks that enter a mixdown: every track with a file that is not muted, in slot
// order. Solo flags are not consulted.
std::vector<dsp::TrackData> mixdownTracks(const std::vector<ProjectTrack>& tracks);

// The mix as a stereo 16-bit WAV file (the canonical 44-byte header, then the frames);
// none when the mix has no frames. Blocking; throws what the mix throws.
std::optional<QByteArray> renderMixdownWav(const std::vector<dsp::TrackData>& tracks);

// The mix as an MP3 file; none when the mix has no frames. The mix is rendered block by
// block on a second thread while the encoder works, so the export takes about as long as
// the encoding alone. `beforeEncoding` runs once the mix is known to have frames.
// Throws Mp3EncodeError when LAME fails, anything else when the mix does.
std::optional<QByteArray> renderMixdownMp3(const std::vector<dsp::TrackData>& tracks,
                                           const std::function<void()>& beforeEncoding = {});

// Whether the bytes are a RIFF/WAVE file (as opposed to MP3, Ogg, FLAC ...).
bool isWavFile(const QByteArray& bytes);

}  // namespace ostinel::project
