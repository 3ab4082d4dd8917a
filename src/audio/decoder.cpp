#include "audio/decoder.h"

#include <stdexcept>

#include "base/known_folders.h"
#include "dsp/shared_cache.h"

namespace ostinel::audio {
namespace {

// Sounds by the source they were read from. A sound keeps its source, so while an entry's
// sound lives no other source can take that address.
dsp::SharedCache<const dsp::AudioSource*, Sound>& loadedSounds() {
  static dsp::SharedCache<const dsp::AudioSource*, Sound> cache;
  return cache;
}

}  // namespace

std::shared_ptr<const Sound> decodeFile(const std::string& path, int targetRate,
                                        const std::function<void(double)>& progress) {
  const std::string cacheFolder = known_folders::decodeCache().toStdString();
  const dsp::AudioSourceRef source = dsp::openAudioFileToPlay(path, cacheFolder, progress, targetRate);
  return loadedSounds().get(source.get(),
                            [&] { return std::make_shared<const Sound>(path, targetRate, source); });
}

std::shared_ptr<const Sound> decodeMemory(std::span<const std::uint8_t> bytes, const std::string& name,
                                          int targetRate) {
  if (bytes.empty()) throw std::runtime_error("empty buffer");
  // The bytes are the caller's: a sound made from them never reads its source again.
  return std::make_shared<const Sound>(name, targetRate, dsp::openAudioBytes(bytes, name, targetRate));
}

}  // namespace ostinel::audio
