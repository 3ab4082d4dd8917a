/*
 * Mixes tracks offline by loading a MixPlan, sizing both output channels to its frame count and
 * rendering into them across the machine's hardware threads.
 */
#include "dsp/audio_mixer.h"

#include <thread>

#include "dsp/mix_plan.h"

namespace ostinel::dsp {

MixedAudioData AudioMixer::mix(const std::vector<TrackData>& tracks, double masterVolume) {
  const MixPlan plan = MixPlan::load(tracks, masterVolume);
  MixedAudioData result;
  result.sampleRate = plan.sampleRate();
  const auto frames = static_cast<std::size_t>(plan.frameCount());
  result.left.resize(frames);
  result.right.resize(frames);
  // hardware_concurrency may report 0, so at least one thread is used.
  plan.renderAll(result.left.data(), result.right.data(), 1,
                 static_cast<int>(std::max(1u, std::thread::hardware_concurrency())));
  return result;
}

}  // namespace ostinel::dsp
