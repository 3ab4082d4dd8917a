/*
 * Handles the level step of a mix export and the text shown afterwards. levelForExport measures
 * the mix on the first of two progress passes. If the mix clips with no loudness target, it asks
 * the musician and then lowers the master, normalizes (measuring again with loudness) or stops.
 * decibels formats the report numbers.
 */
#include "mixer/mix_export_steps.h"

#include <cmath>

namespace ostinel {
namespace {

QString decibels(double value, const char* unit) {
  // Not-finite values, such as the loudness of a silent mix, are shown as "silent".
  if (!std::isfinite(value)) return QStringLiteral("silent");
  // A true minus sign, and no "-0.0".
  const double shown = std::round(value * 10.0) / 10.0;
  const QString digits = QString::number(std::fabs(shown), 'f', 1);
  return (shown < 0 ? QStringLiteral("\u2212") : QString()) + digits + QLatin1Char(' ') + QLatin1String(unit);
}

}  // namespace

QString extensionOf(project::AudioFileKind kind) {
  using Container = project::AudioFileKind::Container;
  switch (kind.container) {
    case Container::flac: return QStringLiteral("flac");
    case Container::mp3: return QStringLiteral("mp3");
    // Wav also covers any value the switch does not name.
    case Container::wav: break;
  }
  return QStringLiteral("wav");
}

QCoro::Task<std::optional<MixLevel>> levelForExport(ProjectView& view, project::ProjectService& projects,
                                                    std::vector<project::ProjectTrack> tracks, double master,
                                                    ProjectView::ExportChoice choice, project::ProgressRef progress) {
  progress->beginPass(0, 2);
  std::optional<project::MixMeasurement> measured =
      co_await projects.measureMixdown(tracks, master, choice.normalizeLufs.has_value(), progress);
  if (!measured) co_return std::nullopt;
  // The clipping question is asked only when no loudness target was chosen, because normalizing
  // sets the level anyway.
  if (!choice.normalizeLufs && measured->clippedSamples > 0) {
    view.hideProgress();
    const ProjectView::ClipChoice answer = co_await view.askAboutClipping(measured->clippedSamples);
    if (answer == ProjectView::ClipChoice::cancel) {
      progress->cancel();
      co_return std::nullopt;
    }
    view.showProgress(progress);
    // Lowering the master scales it by the measured headroom; the mix is not measured again.
    if (answer == ProjectView::ClipChoice::lowerMaster) master *= project::gainAgainstClipping(*measured);
    if (answer == ProjectView::ClipChoice::normalize) {
      choice.normalizeLufs = kDefaultNormalizeLufs;
      // The quick pass left the loudness out; it is measured now.
      progress->beginPass(0, 2);
      // The quick pass left loudness out, so the mix is measured again at the same master.
      measured = co_await projects.measureMixdown(tracks, master, true, progress);
      if (!measured) co_return std::nullopt;
    }
  }
  // Without a target the gain is 1.0, and the mix goes out as mixed.
  const double gain = choice.normalizeLufs ? project::normalizeGain(*measured, *choice.normalizeLufs) : 1.0;
  co_return MixLevel{master, gain};
}

QString exportedMessage(const QString& path, const project::MixMeasurement& measured) {
  // Singular and plural are chosen by count: 0, 1 or many.
  const QString clipped = measured.clippedSamples == 0   ? QStringLiteral("nothing clipped")
                          : measured.clippedSamples == 1 ? QStringLiteral("1 sample clipped")
                                                         : QStringLiteral("%1 samples clipped").arg(measured.clippedSamples);
  return QStringLiteral("Exported to %1\n%2, true peak %3, %4")
      .arg(path, decibels(measured.loudnessLufs, "LUFS"), decibels(measured.truePeakDb, "dBTP"), clipped);
}

}  // namespace ostinel
