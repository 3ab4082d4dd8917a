#include "tempo/drum_loops.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "support/waveforms.h"

namespace ostinel::testing::drums {
namespace {

using waveforms::Noise;

// A kick: a sine falling from 150 to 50 Hz, decaying in about 0.2 s.
void addKick(std::vector<double>& x, double at, double level) {
  const auto start = static_cast<std::size_t>(std::max(0.0, at));  // a hit played early at the start
  double phase = 0.0;
  for (std::size_t i = 0; i < static_cast<std::size_t>(0.3 * kRate) && start + i < x.size(); ++i) {
    const double t = static_cast<double>(i) / kRate;
    const double frequency = 50.0 + 100.0 * std::exp(-t * 30.0);
    phase += 2.0 * std::numbers::pi * frequency / kRate;
    x[start + i] += level * std::exp(-t * 18.0) * std::sin(phase);
  }
}

// A snare: a burst of noise over a short 190 Hz body, decaying in about 0.15 s.
void addSnare(std::vector<double>& x, double at, double level, Noise& noise) {
  const auto start = static_cast<std::size_t>(std::max(0.0, at));  // a hit played early at the start
  for (std::size_t i = 0; i < static_cast<std::size_t>(0.2 * kRate) && start + i < x.size(); ++i) {
    const double t = static_cast<double>(i) / kRate;
    const double body = 0.4 * std::exp(-t * 45.0) * std::sin(2.0 * std::numbers::pi * 190.0 * t);
    x[start + i] += level * (0.6 * std::exp(-t * 25.0) * noise.next() + body);
  }
}

// A closed hat: noise differentiated (so its energy lies high), decaying in about 40 ms.
void addHat(std::vector<double>& x, double at, double level, Noise& noise) {
  const auto start = static_cast<std::size_t>(std::max(0.0, at));  // a hit played early at the start
  double last = 0.0;
  for (std::size_t i = 0; i < static_cast<std::size_t>(0.06 * kRate) && start + i < x.size(); ++i) {
    const double t = static_cast<double>(i) / kRate;
    const double n = noise.next();
    x[start + i] += level * 0.5 * std::exp(-t * 80.0) * (n - last);
    last = n;
  }
}

}  // namespace

std::vector<double> drumLoop(double bpm, LoopStyle style, double seconds, std::uint64_t seed) {
  std::vector<double> x(static_cast<std::size_t>(seconds * kRate), 0.0);
  Noise noise(seed);
  Noise feel(seed + 1000);
  const double beat = 60.0 / bpm * kRate;
  const double bar = 4.0 * beat;
  const auto human = [&](double level) { return level * (1.0 + 0.1 * feel.next()); };
  const auto late = [&] { return 0.002 * kRate * feel.next(); };  // ±2 ms
  for (int b = 0; b * bar < static_cast<double>(x.size()); ++b) {
    const double barStart = b * bar;
    if (style.fills && b % 4 == 3) {
      addKick(x, barStart + late(), human(0.7));
      for (int i = 0; i < 16; ++i) {
        addSnare(x, barStart + i * beat / 4.0 + std::fabs(late()), human(0.25 + 0.3 * i / 15.0), noise);
      }
      continue;
    }
    // The hats: every 8th or 16th; with swing the second of each pair moves from halfway to
    // two thirds of the pair.
    const int perBeat = style.hats == Hats::eighths ? 2 : 4;
    const double step = beat / perBeat;
    for (int i = 0; i < 4 * perBeat; ++i) {
      double at = barStart + i * step;
      if (style.swung && i % 2 == 1) at += step / 3.0;
      addHat(x, at + late(), human(i % 2 == 0 ? 0.3 : 0.22), noise);
    }
    for (const double kick : {0.0, 2.0}) addKick(x, barStart + kick * beat + late(), human(0.7));
    const bool swungAnd = style.swung && style.hats == Hats::eighths;
    if (b % 2 == 1) addKick(x, barStart + (swungAnd ? 2.0 + 2.0 / 3.0 : 2.5) * beat + late(), human(0.5));
    for (const double snare : {1.0, 3.0}) addSnare(x, barStart + snare * beat + late(), human(0.6), noise);
  }
  return x;
}

std::vector<Case> tempoSet() {
  std::vector<Case> set;
  std::uint64_t seed = 1;
  for (int bpm = 60; bpm <= 200; bpm += 7) {
    for (const Hats hats : {Hats::eighths, Hats::sixteenths}) {
      for (const bool swung : {false, true}) {
        for (const bool fills : {false, true}) {
          const std::string name = "drums " + std::to_string(bpm) +
                                   (hats == Hats::eighths ? " 8ths" : " 16ths") + (swung ? " swung" : "") +
                                   (fills ? " fills" : "");
          set.push_back(
              {name, static_cast<double>(bpm), false, drumLoop(bpm, {hats, swung, fills}, 20.0, seed++)});
        }
      }
    }
  }
  for (int bpm = 60; bpm <= 200; bpm += 7) {
    set.push_back(
        {"clicks " + std::to_string(bpm), static_cast<double>(bpm), true, waveforms::clickTrack(bpm, 20.0)});
  }
  return set;
}

}  // namespace ostinel::testing::drums
