#pragma once

#include <gtest/gtest.h>

#include <QCoro/QCoroSignal>
#include <QObject>
#include <map>
#include <memory>
#include <vector>

#include "audio/tone_player.h"

namespace ostinel::testing {

// Opens once, releasing a load that waits on it.
class Gate : public QObject {
  Q_OBJECT
 signals:
  void opened();
};

// An engine stand-in that records what the tuner asks of it. Loads either complete at once
// or, while `holdLoads` is set, wait until the test releases them, so that requests overlap.
class FakeTonePlayer : public audio::TonePlayer {
 public:
  bool holdLoads = false;
  bool failLoads = false;
  bool refusePlay = false;
  std::vector<QString> loaded;                    // paths, in the order asked
  std::vector<audio::VoiceHandle> played;         // handles, in the order started
  std::map<audio::VoiceHandle, double> sounding;  // voice -> volume
  std::map<audio::VoiceHandle, QString> soundOf;  // voice -> file it plays
  std::vector<audio::LoopFrames> loops;           // the loop of every play, in order
  int overlaps = 0;                               // plays while another voice sounded

  QCoro::Task<audio::SoundRef> loadFile(const QString& path) override {
    loaded.push_back(path);
    if (holdLoads) {
      auto gate = std::make_shared<Gate>();
      gates_.push_back(gate);
      co_await qCoro(gate.get(), &Gate::opened);
    }
    if (failLoads) co_return audio::SoundRef();
    co_return audio::SoundRef(reinterpret_cast<const audio::Sound*>(new QString(path)),
                              [](const audio::Sound* s) { delete reinterpret_cast<const QString*>(s); });
  }
  audio::VoiceHandle play(const audio::SoundRef& sound, double volume, audio::LoopFrames loop) override {
    if (refusePlay) return 0;
    loops.push_back(loop);
    if (!sounding.empty()) ++overlaps;
    const audio::VoiceHandle handle = ++lastHandle_;
    played.push_back(handle);
    sounding[handle] = volume;
    soundOf[handle] = *reinterpret_cast<const QString*>(sound.get());
    return handle;
  }
  void setVolume(audio::VoiceHandle handle, double volume) override {
    if (sounding.count(handle)) sounding[handle] = volume;
  }
  void stop(audio::VoiceHandle handle) override { sounding.erase(handle); }
  void release(const audio::SoundRef&) override { ++releases; }

  // Lets the i-th held load (in the order asked) complete.
  void releaseLoad(std::size_t i) { emit gates_.at(i)->opened(); }
  std::size_t heldLoads() const { return gates_.size(); }
  int releases = 0;

 private:
  std::vector<std::shared_ptr<Gate>> gates_;
  audio::VoiceHandle lastHandle_ = 0;
};

}  // namespace ostinel::testing
