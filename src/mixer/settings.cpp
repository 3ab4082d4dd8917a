// The tempo, time signature, count-in and metronome settings.
#include <algorithm>

#include "base/async.h"
#include "base/console.h"
#include "mixer/project.h"

namespace ostinel {

// The snapshot is taken before install, so the recorded step can restore the earlier tempo.
void Project::setBpm(int bpm) {
  const ProjectSnapshot before = ProjectSnapshot::of(state());
  store_.install(state().copyWith({.bpm = bpm}));
  metronome_.setBpm(bpm);
  store_.recordStep(before, QStringLiteral("Tempo"), Gesture{Gesture::Kind::bpm});
}

void Project::setBeatsPerBar(int beats) {
  const ProjectSnapshot before = ProjectSnapshot::of(state());
  metronome_.setBeatsPerBar(beats);
  store_.install(state().copyWith({.beatsPerBar = beats}));
  store_.recordStep(before, QStringLiteral("Time signature"));
}

void Project::cycleTimeSignature() {
  // The cycle runs 1, 2, 3, 4, 6, then back to 1. Any other value, 5 for instance, also goes to 1.
  switch (state().beatsPerBar) {
    case 1: setBeatsPerBar(2); break;
    case 2: setBeatsPerBar(3); break;
    case 3: setBeatsPerBar(4); break;
    case 4: setBeatsPerBar(6); break;
    default: setBeatsPerBar(1); break;
  }
}

void Project::setCountInBeats(int beats) {
  const ProjectSnapshot before = ProjectSnapshot::of(state());
  // A count-in is either beats or bars: setting one clears the other.
  store_.install(state().copyWith({.countInBeats = beats, .countInBars = 0}));
  store_.recordStep(before, QStringLiteral("Count-in"));
}

void Project::setCountInBars(int bars) {
  const ProjectSnapshot before = ProjectSnapshot::of(state());
  store_.install(state().copyWith({.countInBeats = 0, .countInBars = bars}));
  store_.recordStep(before, QStringLiteral("Count-in"));
}

// The cycle runs off (0 beats), 2, 3, 4 beats, 1 bar, 2 bars, then off again. A bar count above 1
// or a beat count outside the cycle also turns it off.
void Project::cycleCountIn() {
  if (state().countInBars > 0) {
    if (state().countInBars == 1) {
      setCountInBars(2);
    } else {
      setCountInBeats(0);
    }
    return;
  }
  switch (state().countInBeats) {
    case 0: setCountInBeats(2); break;
    case 2: setCountInBeats(3); break;
    case 3: setCountInBeats(4); break;
    case 4: setCountInBars(1); break;
    default: setCountInBeats(0); break;
  }
}

void Project::setMetronomeMode(MetronomeMode mode) {
  const ProjectSnapshot before = ProjectSnapshot::of(state());
  store_.install(state().copyWith({.metronomeMode = mode}));
  // The transport is told after install, so it finds the new mode in the state.
  transport_.followMetronomeMode();
  store_.recordStep(before, QStringLiteral("Metronome mode"));
}

void Project::setMetronomeVolume(double volume) {
  const ProjectSnapshot before = ProjectSnapshot::of(state());
  metronome_.setVolume(volume);
  store_.install(state().copyWith({.metronomeVolume = volume}));
  // Like setBpm, this passes a Gesture with the step. The other setters here pass none.
  store_.recordStep(before, QStringLiteral("Metronome volume"), Gesture{Gesture::Kind::metronomeVolume});
}

}  // namespace ostinel
