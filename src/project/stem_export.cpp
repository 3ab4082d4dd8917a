/*
 * Prepares a track export: a unique, usable file name for each stem, one single-track mix
 * description for each track with a file, and the common length every stem is written to.
 * stemTracks folds fader, mute and solo into one gain, and songFrames measures those stems at
 * unity so that silent ones still count.
 */
#include "project/stem_export.h"

#include <algorithm>

#include "dsp/mix_plan.h"
#include "dsp/track_gain.h"

namespace ostinel::project {
namespace {

QString cleanName(QString name) {
  static const QString kRefused = QStringLiteral("/\\:*?\"<>|");
  for (QChar& c : name) {
    if (c.unicode() < 0x20 || c.unicode() == 0x7F || kRefused.contains(c)) c = QLatin1Char('_');
  }
  // Leading and trailing spaces and dots are trimmed after the replacement, so " .Bass. " becomes
  // "Bass".
  qsizetype begin = 0;
  qsizetype end = name.size();
  auto trimmed = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('.'); };
  while (begin < end && trimmed(name[begin])) ++begin;
  while (end > begin && trimmed(name[end - 1])) --end;
  return name.mid(begin, end - begin);
}

}  // namespace

QString stemFileName(const QString& project, const QString& track, const QString& extension,
                     std::vector<QString>& taken) {
  QString stem = cleanName(project + QStringLiteral(" - ") + track);
  // A name made only of spaces and dots cleans down to empty, so it falls back to "Track".
  if (stem.isEmpty()) stem = QStringLiteral("Track");
  auto isTaken = [&taken](const QString& name) {
    return std::any_of(taken.begin(), taken.end(),
                       [&name](const QString& t) { return t.compare(name, Qt::CaseInsensitive) == 0; });
  };
  QString name = stem + QLatin1Char('.') + extension;
  // With taken holding "a.wav" and "A (2).wav", n=2 matches without case, so the name given is "a
  // (3).wav".
  for (int n = 2; isTaken(name); ++n) name = QStringLiteral("%1 (%2).%3").arg(stem).arg(n).arg(extension);
  taken.push_back(name);
  return name;
}

std::vector<dsp::TrackData> stemTracks(const std::vector<ProjectTrack>& tracks, bool dry) {
  const bool anySoloed =
      std::any_of(tracks.begin(), tracks.end(), [](const ProjectTrack& t) { return t.isSoloed; });
  std::vector<dsp::TrackData> stems;
  for (const ProjectTrack& track : tracks) {
    if (!track.audioFilePath) continue;
    // Mute and solo live in the gain alone (0.0 when silent), which is why isMuted is always false
    // below.
    const double gain = dry ? 1.0 : dsp::trackGain(track.volume, track.isMuted, track.isSoloed, anySoloed);
    stems.push_back({.audioFilePath = track.audioFilePath->toStdString(),
                     .volume = gain,
                     .pan = dry ? 0.0 : track.pan,
                     .isMuted = false,
                     .latencyCorrection = track.latencyCorrection});
  }
  return stems;
}

std::int64_t songFrames(const std::vector<dsp::TrackData>& stems) {
  std::vector<dsp::TrackData> audible = stems;
  // A silent stem loads no file in a mix plan, so its volume is set to 1.0 here to let its length
  // still count.
  for (dsp::TrackData& t : audible) t.volume = 1.0;
  return dsp::MixPlan::load(audible).frameCount();
}

}  // namespace ostinel::project
