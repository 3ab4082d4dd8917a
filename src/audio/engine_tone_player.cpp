#include "audio/engine_tone_player.h"

#include "base/async.h"
#include "base/log.h"

namespace ostinel::audio {
namespace {

const log::Logger kLog("AudioService");

}  // namespace

QCoro::Task<SoundRef> EngineTonePlayer::loadFile(const QString& path) {
  co_return co_await service_.loadFile(path);
}

VoiceHandle EngineTonePlayer::play(const SoundRef& sound, double volume, LoopFrames loop) {
  Engine* engine = service_.engine();
  if (engine == nullptr) return 0;
  try {
    // Paused until the loop is in place, so not one frame plays past the loop's end.
    const VoiceHandle handle = engine->play(sound, volume, 0.0, true);
    engine->setLooping(handle, true);
    // A region that does not fit (a tone file changed on disk) leaves the whole sound looping.
    if (loop.end != 0) engine->setLoopFrames(handle, loop.start, loop.end);
    engine->setPause(handle, false);
    return handle;
  } catch (...) {
    const std::string error = async::describe(std::current_exception());
    kLog.severe("Error playing file: " + error, error);
  }
  return 0;
}

void EngineTonePlayer::setVolume(VoiceHandle handle, double volume) { async::detach(service_.setVolume(handle, volume)); }

void EngineTonePlayer::stop(VoiceHandle handle) { async::detach(service_.stop(handle)); }

void EngineTonePlayer::release(const SoundRef& sound) {
  if (Engine* engine = service_.engine(); engine != nullptr && sound) engine->release(sound);
}

}  // namespace ostinel::audio
