// Pitch and tempo analysis: time and accuracy beside aubio on the same signals, in one run.
//   pitch: the FFT difference function against the direct W² sum (time, worst |Δd′|, shown
//          result) and against `aubiopitch -p yinfft` (time per analysis, error in cents);
//   tempo: a 20-second WAV against `aubio tempo`, the accuracy table over 60..200 BPM, and the
//          share of the generated drum-loop set read within 1 BPM, ours beside aubio's.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "base/console.h"
#include "dsp/fft_correlation_p.h"
#include "dsp/note_table.h"
#include "dsp/pitch_analysis_p.h"
#include "dsp/tempo_analysis_p.h"
#include "dsp/wav_format.h"
#include "support/waveforms.h"
#include "tempo/drum_loops.h"

namespace {

using namespace ostinel;
namespace wf = testing::waveforms;
using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;
// 12288 16-bit mono samples. The aubio runs below use it as window and hop, so each aubio hop
// covers exactly one buffer of the set.
constexpr std::size_t kSamples = 12288;  // one 24576-byte analysis buffer

// CPU time of this thread alone, which leaves out time spent descheduled; set beside the wall
// times to show the difference.
double threadCpuSeconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// `kind` is later compared by content, through `std::string`.
struct Signal {
  const char* kind;
  double f0;  // the true fundamental, 0 where there is none
  Bytes bytes;
};

// The fixed seed gives the same set on every run. The order matters below: the first 20 entries
// (sines) warm up the analysis, `set.front()` is aubio's one-buffer baseline, and exactly 200
// silent buffers are assumed by `directMean`. Silent buffers are `2 * kSamples` zero bytes, the
// same 24576 bytes as the rest.
std::vector<Signal> pitchSet() {
  std::vector<Signal> set;
  wf::Noise pick(99);
  const auto between = [&](double lo, double hi) { return lo + (hi - lo) * (pick.next() + 1.0) / 2.0; };
  for (int i = 0; i < 200; ++i) {
    const double f = between(60.0, 1900.0);
    set.push_back({"sine", f, wf::pcm16(wf::sine(f, kSamples, between(0.01, 0.9), between(0.0, 6.0)))});
  }
  for (int i = 0; i < 200; ++i) {
    const double f = between(60.0, 1000.0);
    set.push_back({"harmonic", f, wf::pcm16(wf::harmonicTone(f, kSamples, between(0.02, 0.9)))});
  }
  for (const auto& note : dsp::noteTable()) {
    if (note.frequency >= 82.0 && note.frequency <= 660.0) {
      set.push_back({"guitar", note.frequency, wf::pcm16(wf::harmonicTone(note.frequency, kSamples))});
    }
  }
  for (int i = 0; i < 200; ++i) {
    set.push_back(
        {"noise", 0.0, wf::pcm16(wf::noise(kSamples, between(0.001, 0.5), static_cast<std::uint64_t>(i)))});
  }
  for (int i = 0; i < 200; ++i) set.push_back({"silence", 0.0, Bytes(2 * kSamples, 0)});
  for (int i = 0; i < 200; ++i) {
    set.push_back(
        {"chirp", 0.0,
         wf::pcm16(wf::chirp(between(60.0, 1900.0), between(60.0, 1900.0), kSamples, between(0.01, 0.9)))});
  }
  return set;
}

// A mono 44.1 kHz WAV: the canonical header for the PCM's byte count, then the PCM unchanged.
Bytes wavFile(const Bytes& pcm) {
  const auto header = dsp::canonicalWavHeader(static_cast<std::uint32_t>(pcm.size()), 44100, 1);
  Bytes file(header.size() + pcm.size());
  std::copy(header.begin(), header.end(), file.begin());
  std::copy(pcm.begin(), pcm.end(), file.begin() + static_cast<std::ptrdiff_t>(header.size()));
  return file;
}

void writeFile(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Bytes readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // Reads the whole file into memory; a file that cannot be opened yields an empty vector.
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Runs a reference tool (our own fixed arguments and file names, no user input) and returns
// its standard output and the wall time.
std::pair<std::string, double> runTool(const std::string& command) {
  // Standard error is discarded. Empty output is how callers tell that a tool is missing, and the
  // time includes the process's own start-up.
  const auto start = Clock::now();
  std::string out;
  if (FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r")) {
    char buffer[4096];
    while (const std::size_t n = fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    pclose(pipe);
  }
  return {out, secondsSince(start)};
}

// aubiopitch's estimate per hop ("time pitch" lines), indexed by hop.
std::vector<double> aubioPitches(const std::string& out, std::size_t hop, std::size_t count) {
  // Each line "t f" goes to hop index round(t * 44100 / hop). For example, t = 0.27864 s with hop
  // 12288 gives 12288 / 12288 = index 1. Lines that fail to parse or point past `count` are
  // ignored, and hops with no line stay 0, which `ErrorStats::add` counts as no result.
  std::vector<double> pitches(count, 0.0);
  std::size_t pos = 0;
  while (pos < out.size()) {
    const std::size_t end = out.find('\n', pos);
    double t = 0, f = 0;
    if (std::sscanf(out.c_str() + pos, "%lf %lf", &t, &f) == 2) {
      const auto index = static_cast<std::size_t>(std::lround(t * 44100.0 / static_cast<double>(hop)));
      if (index < count) pitches[index] = f;
    }
    if (end == std::string::npos) break;
    pos = end + 1;
  }
  return pitches;
}

// Signed distance in cents; for example, 880 Hz against 440 Hz gives +1200.
double cents(double measured, double truth) {
  return 1200.0 * std::log2(measured / truth);
}

// Error figures for one analyser over one kind of signal.
struct ErrorStats {
  std::vector<double> errors;  // |cents| where a value came out
  int missing = 0;
  int gross = 0;  // more than 50 cents off: the wrong note, octave errors included
  void add(std::optional<double> f, double truth) {
    // A missing reading, or a non-positive one such as aubio's 0 for an unvoiced hop, counts as no
    // result rather than as an error.
    if (!f || *f <= 0.0) {
      ++missing;
      return;
    }
    const double e = std::fabs(cents(*f, truth));
    errors.push_back(e);
    gross += e > 50.0;
  }
  // Sorts `errors` in place. The median covers all readings, gross ones included; the worst within
  // a note is the largest error of at most 50 cents. An empty list prints nan.
  void print(const char* who) {
    std::sort(errors.begin(), errors.end());
    const double median = errors.empty() ? NAN : errors[errors.size() / 2];
    std::vector<double> fine;
    for (const double e : errors) {
      if (e <= 50.0) fine.push_back(e);
    }
    const double worstFine = fine.empty() ? NAN : fine.back();
    std::printf("  %-10s median |err| %8.4f ct, worst within a note %8.4f ct, >50 ct: %3d, no result: %3d\n",
                who, median, worstFine, gross, missing);
  }
};

// The reading as the tuner would show it: note, then frequency and cents to one decimal. Comparing
// these strings only counts differences a user could see.
std::string shown(const std::optional<dsp::detail::PitchReading>& r) {
  if (!r) return "-";
  char text[96];
  std::snprintf(text, sizeof text, "%s %.1f %.1f", std::string(r->note).c_str(), r->frequency, r->cents);
  return text;
}

void benchPitch(const std::filesystem::path& dir) {
  const std::vector<Signal> set = pitchSet();
  std::printf(
      "== Pitch analysis: %zu buffers of 24576 bytes (sines, harmonic and guitar-note tones, noise, silence, "
      "chirps)\n",
      set.size());

  // Agreement of the fast difference function with the direct sum.
  double worstDelta = 0.0;
  double worstResidual = 0.0;
  int shownDifferences = 0;
  for (const Signal& s : set) {
    const auto x = dsp::detail::decodeSamples(s.bytes);
    // `w` is a quarter of the byte count, that is half the samples: 12288 samples give w = 6144
    // lags over a window of 2w - 1 samples.
    const std::size_t w = s.bytes.size() / 4;
    const auto fast = dsp::detail::normalisedDifference(dsp::detail::differenceFast(x, w));
    const auto direct = dsp::detail::normalisedDifference(dsp::detail::differenceDirect(x, w));
    // How far the FFT's cross terms lie from the integers they stand for (rounded away; the
    // fast path recomputes a lag directly past 0.25).
    const std::span<const std::int16_t> used(x.data(), 2 * w - 1);
    for (const double r : dsp::detail::crossCorrelation(used.first(w), used, w)) {
      worstResidual = std::max(worstResidual, std::fabs(r - std::nearbyint(r)));
    }
    for (std::size_t t = 0; t < w; ++t) {
      // Two NaNs count as agreement. A NaN on one side only makes `delta` NaN, which pins the
      // worst to infinity for the rest of the loop.
      if (std::isnan(fast[t]) && std::isnan(direct[t])) continue;
      const double delta = std::fabs(fast[t] - direct[t]);
      worstDelta = std::isnan(delta) ? INFINITY : std::max(worstDelta, delta);
    }
  }

  // Timing, one analysis at a time as the tuner runs them.
  std::vector<std::optional<dsp::detail::PitchReading>> ours(set.size());
  // The first 20 buffers are sines; their results are discarded, so only warm runs are timed.
  for (int i = 0; i < 20; ++i)
    (void)dsp::detail::analyzePitch(set[static_cast<std::size_t>(i)].bytes);  // warm
  std::vector<double> fastTimes;
  // The CPU figure spans the whole timed loop, silence included, unlike the wall-time figures that
  // follow.
  const double cpuStart = threadCpuSeconds();
  for (std::size_t i = 0; i < set.size(); ++i) {
    const auto start = Clock::now();
    ours[i] = dsp::detail::analyzePitch(set[i].bytes);
    fastTimes.push_back(secondsSince(start));
  }
  const double cpuPer = (threadCpuSeconds() - cpuStart) / static_cast<double>(set.size());
  double directTotal = 0.0;
  for (std::size_t i = 0; i < set.size(); ++i) {
    // This is timed after the FFT pass. Only the shown text is compared, so differences that round
    // away are not counted.
    const auto start = Clock::now();
    const auto reference = dsp::detail::analyzePitchDirect(set[i].bytes);
    directTotal += secondsSince(start);
    shownDifferences += shown(reference) != shown(ours[i]);
  }
  std::vector<double> tonalTimes;  // the buffers that pass the level gate
  for (std::size_t i = 0; i < set.size(); ++i) {
    if (std::string(set[i].kind) != "silence") tonalTimes.push_back(fastTimes[i]);
  }
  std::sort(fastTimes.begin(), fastTimes.end());
  std::sort(tonalTimes.begin(), tonalTimes.end());
  // The mean covers only the non-silent buffers, so it matches `directMean`'s divisor.
  const double fastMean = [&] {
    double sum = 0;
    for (const double t : tonalTimes) sum += t;
    return sum / static_cast<double>(tonalTimes.size());
  }();
  // The 200 must equal the number of silent buffers in `pitchSet`.
  const double directMean = directTotal / static_cast<double>(set.size() - 200);  // silence skips the sums
  // The 99th percentile is index size*99/100; for example, 1000 tonal buffers give index 990.
  std::printf(
      "  ours (FFT):   mean %7.1f us, median %7.1f us, 99th percentile %7.1f us, worst %7.1f us wall time "
      "per "
      "analysis (goal <= 300 us); CPU time %.1f us (silence included)\n",
      fastMean * 1e6, tonalTimes[tonalTimes.size() / 2] * 1e6, tonalTimes[tonalTimes.size() * 99 / 100] * 1e6,
      tonalTimes.back() * 1e6, cpuPer * 1e6);
  std::printf("  direct sum:   mean %7.1f us per analysis  -> FFT is %.0fx faster\n", directMean * 1e6,
              directMean / fastMean);
  std::printf(
      "  worst |d'fast - d'direct| over all buffers and lags: %.3g; shown results that differ: %d of %zu\n",
      worstDelta, shownDifferences, set.size());
  std::printf("  worst distance of an FFT cross term from its integer: %.3g (exactness needs < 0.5)\n",
              worstResidual);

  // aubiopitch (yinfft) on the same buffers, laid end to end in one file.
  Bytes all;
  // The buffers are laid end to end in set order, so with a 12288-sample hop aubio's hop index is
  // the set index.
  for (const Signal& s : set) all.insert(all.end(), s.bytes.begin(), s.bytes.end());
  const auto file = dir / "pitch_set.wav";
  const auto one = dir / "pitch_one.wav";
  writeFile(file, wavFile(all));
  writeFile(one, wavFile(set.front().bytes));
  const std::string tool = "aubiopitch -p yinfft -i ";
  // The one-buffer run measures aubio's start-up. The whole-set time minus it, over size-1
  // buffers, is the cost per buffer; for example, 1.20 s - 0.05 s over 1000 buffers gives 1.15 ms.
  const auto [baselineOut, baseline] = runTool(tool + one.string() + " -B 12288 -H 12288");
  const auto [out, wall] = runTool(tool + file.string() + " -B 12288 -H 12288");
  if (out.empty()) {
    std::printf("  aubiopitch: not available (install aubio-tools)\n");
  } else {
    // With a 2048-sample window each buffer holds 12288 / 2048 = 6 analyses, hence the divisor.
    const auto [out2048, wall2048] = runTool(tool + file.string() + " -B 2048 -H 2048");
    const auto [base2048Out, base2048] = runTool(tool + one.string() + " -B 2048 -H 2048");
    const double aubioPer = (wall - baseline) / static_cast<double>(set.size() - 1);
    const double aubioPer2048 =
        (wall2048 - base2048) / static_cast<double>((set.size() - 1) * kSamples / 2048);
    std::printf(
        "  aubiopitch yinfft, 12288-sample window: %7.1f us per analysis (file decode included, start-up "
        "subtracted) -> ours/aubio time %.2f\n",
        aubioPer * 1e6, fastMean / aubioPer);
    std::printf("  aubiopitch yinfft, 2048-sample window:  %7.1f us per analysis\n", aubioPer2048 * 1e6);
    const auto theirs = aubioPitches(out, kSamples, set.size());
    for (const char* kind : {"sine", "harmonic", "guitar"}) {
      ErrorStats oursStats, aubioStats;
      for (std::size_t i = 0; i < set.size(); ++i) {
        if (std::string(set[i].kind) != kind) continue;
        // A result-less reading of ours counts as missing, like aubio's zeros.
        oursStats.add(ours[i] ? std::optional(ours[i]->frequency) : std::nullopt, set[i].f0);
        aubioStats.add(theirs[i], set[i].f0);
      }
      std::printf(" %s (error against the true fundamental):\n", kind);
      oursStats.print("ours");
      aubioStats.print("aubio");
    }
    int oursSilent = 0, aubioSilent = 0, oursNoise = 0, aubioNoise = 0;
    for (std::size_t i = 0; i < set.size(); ++i) {
      const std::string kind = set[i].kind;
      // The comma operator makes both counters advance on the same line.
      if (kind == "silence") oursSilent += ours[i].has_value(), aubioSilent += theirs[i] > 0;
      if (kind == "noise") oursNoise += ours[i].has_value(), aubioNoise += theirs[i] > 0;
    }
    std::printf(
        "  pitch reported for 200 silent buffers: ours %d, aubio %d; for 200 noise buffers: ours %d, aubio "
        "%d\n",
        oursSilent, aubioSilent, oursNoise, aubioNoise);
  }
  // This runs whether or not aubio is installed.
  const std::optional<dsp::detail::PitchReading> a4 =
      dsp::detail::analyzePitch(wf::pcm16(wf::sine(440.0, kSamples)));
  std::printf("  440 Hz sine reads: %s\n", shown(a4).c_str());
}

double ourTempo(const Bytes& file) {
  return dsp::detail::analyzeWavTempo(file);
}

// NaN when no number can be read, which is how a missing tool shows up; the first caller to see
// NaN stops asking aubio.
double aubioTempo(const std::filesystem::path& file) {
  const auto [out, wall] = runTool("aubio tempo " + file.string());
  double bpm = 0;
  return std::sscanf(out.c_str(), "%lf", &bpm) == 1 ? bpm : NAN;
}

// 60 s over the median interval of `aubio beat`'s beats: aubio's own beats read the kinder
// way (its `tempo` summary falls far below the beat rate when it misses a few beats).
double aubioBeatTempo(const std::filesystem::path& file) {
  // Each line's first number is a beat time. `nth_element` finds the middle interval (the upper
  // middle for an even count). For example, beats at 0.5, 1.0 and 1.5 s give intervals of 0.5 s
  // and so 120 BPM. Fewer than two beats, or a zero median, give NaN.
  const auto [out, wall] = runTool("aubio beat " + file.string());
  std::vector<double> beats, intervals;
  for (std::size_t pos = 0; pos < out.size();) {
    double t = 0;
    if (std::sscanf(out.c_str() + pos, "%lf", &t) == 1) beats.push_back(t);
    const std::size_t end = out.find('\n', pos);
    if (end == std::string::npos) break;
    pos = end + 1;
  }
  for (std::size_t i = 1; i < beats.size(); ++i) intervals.push_back(beats[i] - beats[i - 1]);
  if (intervals.empty()) return NAN;
  std::nth_element(intervals.begin(), intervals.begin() + static_cast<std::ptrdiff_t>(intervals.size() / 2),
                   intervals.end());
  const double median = intervals[intervals.size() / 2];
  return median > 0.0 ? 60.0 / median : NAN;
}

// Within 2 % of the truth is "ok". Otherwise the first listed ratio matched within 3 % names the
// error; for example, 241 against 120 is a ratio of 2.008, giving "x2". A NaN reading fails every
// test and ends as "off", and a reading of exactly 120 that matches nothing is labelled
// "fallback".
std::string verdict(double detected, double truth) {
  const double ratio = detected / truth;
  if (std::fabs(ratio - 1.0) < 0.02) return "ok";
  for (const auto& [r, name] :
       {std::pair{2.0, "x2"}, std::pair{0.5, "x1/2"}, std::pair{1.5, "x3/2"}, std::pair{2.0 / 3.0, "x2/3"},
        std::pair{3.0, "x3"}, std::pair{4.0, "x4"}, std::pair{4.0 / 3.0, "x4/3"}, std::pair{0.75, "x3/4"},
        std::pair{1.0 / 3.0, "x1/3"}, std::pair{0.25, "x1/4"}, std::pair{0.2, "x1/5"}}) {
    if (std::fabs(ratio / r - 1.0) < 0.03) return name;
  }
  return detected == 120.0 ? "fallback" : "off";
}

void benchTempo(const std::filesystem::path& dir) {
  std::printf("\n== Tempo detection\n");
  const auto file = dir / "clicks_120_20s.wav";
  writeFile(file, wavFile(wf::pcm16(wf::clickTrack(120.0, 20.0))));
  double bpm = 0;
  const int runs = 30;
  auto start = Clock::now();
  // `readFile` sits inside the loop, so each of the 30 runs includes reading the file as well as
  // decoding and analysis.
  for (int i = 0; i < runs; ++i) bpm = ourTempo(readFile(file));
  const double ours = secondsSince(start) / runs;
  // A single aubio run, whose time includes starting the process.
  const auto [out, aubio] = runTool("aubio tempo " + file.string());
  std::printf(
      "  20-second WAV (read, decode, analysis): ours %.2f ms -> %.2f BPM; aubio tempo %.1f ms (process) -> "
      "%s",
      ours * 1e3, bpm, aubio * 1e3, out.empty() ? "not available\n" : out.c_str());
  if (!out.empty()) std::printf("  ours/aubio time %.3f (goal: ours <= 20 ms)\n", ours / aubio);

  std::printf("\n  true BPM | clicks: ours        aubio        | drums: ours        aubio\n");
  int clickOk = 0, drumOk = 0, rows = 0;
  // The true tempos run 60, 67, ... 200, which gives 21 rows. Both files are rewritten under the
  // same names each row.
  for (int truth = 60; truth <= 200; truth += 7) {
    const auto clicks = dir / "clicks.wav";
    const auto drums = dir / "drums.wav";
    const Bytes clickFile = wavFile(wf::pcm16(wf::clickTrack(truth, 20.0)));
    const Bytes drumFile = wavFile(wf::pcm16(wf::drumPattern(truth, 20.0)));
    writeFile(clicks, clickFile);
    writeFile(drums, drumFile);
    const double c = ourTempo(clickFile), d = ourTempo(drumFile);
    // A missing aubio shows as nan with the verdict "off".
    const double ca = aubioTempo(clicks), da = aubioTempo(drums);
    std::printf("  %8d | %7.2f %-8s %7.2f %-8s | %7.2f %-8s %7.2f %-8s\n", truth, c,
                verdict(c, truth).c_str(), ca, verdict(ca, truth).c_str(), d, verdict(d, truth).c_str(), da,
                verdict(da, truth).c_str());
    clickOk += verdict(c, truth) == "ok";
    drumOk += verdict(d, truth) == "ok";
    ++rows;
  }
  std::printf("  ours within 2%%: clicks %d of %d, drums %d of %d\n", clickOk, rows, drumOk, rows);

  // The generated set of the table test (drum loops in eight styles, click tracks), each
  // written as a WAV for aubio: the share read within 1 BPM of the truth (rounded as the
  // tempo dialog shows it), ours beside aubio's (its `tempo` summary, and the median interval
  // of its beats).
  const auto set = testing::drums::tempoSet();
  int oursWithin = 0, aubioWithin = 0, oursOctave = 0, aubioOctave = 0, beatWithin = 0, beatOctave = 0;
  bool aubioThere = true;
  for (const auto& c : set) {
    const auto path = dir / "loop.wav";
    const Bytes loopFile = wavFile(wf::pcm16(c.samples));
    writeFile(path, loopFile);
    const double o = ourTempo(loopFile);
    // Both values are rounded before comparing. For example, 119.4 against 120 gives 119 vs 120,
    // which counts; 118.4 gives 118, which does not.
    oursWithin += std::labs(std::lround(o) - std::lround(c.bpm)) <= 1;
    oursOctave += verdict(o, c.bpm) == "x2" || verdict(o, c.bpm) == "x1/2";
    // After aubio first fails, its columns stop counting but ours goes on over the whole set; the
    // aubio figures are then not printed.
    if (!aubioThere) continue;
    const double a = aubioTempo(path);
    if (std::isnan(a)) {
      aubioThere = false;
      continue;
    }
    aubioWithin += std::labs(std::lround(a) - std::lround(c.bpm)) <= 1;
    aubioOctave += verdict(a, c.bpm) == "x2" || verdict(a, c.bpm) == "x1/2";
    const double b = aubioBeatTempo(path);
    beatWithin += !std::isnan(b) && std::labs(std::lround(b) - std::lround(c.bpm)) <= 1;
    beatOctave += !std::isnan(b) && (verdict(b, c.bpm) == "x2" || verdict(b, c.bpm) == "x1/2");
  }
  const double n = static_cast<double>(set.size());
  std::printf("\n  generated set, %zu loops and click tracks, within 1 BPM: ours %.1f %% (%d octave errors)",
              set.size(), 100.0 * oursWithin / n, oursOctave);
  if (aubioThere) {
    std::printf(", aubio tempo %.1f %% (%d octave errors) -> ours/aubio accuracy %.2f\n",
                100.0 * aubioWithin / n, aubioOctave,
                aubioWithin > 0 ? static_cast<double>(oursWithin) / aubioWithin : INFINITY);
    std::printf("  aubio beat's median interval %.1f %% (%d octave errors) -> ours/aubio accuracy %.2f\n",
                100.0 * beatWithin / n, beatOctave,
                beatWithin > 0 ? static_cast<double>(oursWithin) / beatWithin : INFINITY);
  } else {
    std::printf("; aubio tempo: not available (install aubio-tools), its column skipped\n");
  }

  // Beyond the table: the ends of the 40..250 BPM search range, clicks and drums, ours only.
  std::printf("  edges of the search range (true -> clicks, drums):");
  // These are kept in memory only: our analysis reads the bytes directly, and aubio is not run.
  for (const int truth : {40, 45, 50, 55, 205, 215, 225, 235, 250}) {
    const double c = ourTempo(wavFile(wf::pcm16(wf::clickTrack(truth, 20.0))));
    const double d = ourTempo(wavFile(wf::pcm16(wf::drumPattern(truth, 20.0))));
    std::printf(" %d -> %.1f %s, %.1f %s;", truth, c, verdict(c, truth).c_str(), d,
                verdict(d, truth).c_str());
  }
  std::printf("\n");
}

}  // namespace

int main() {
  // The sink swallows the analysis's narration so that only the figures are printed.
  ostinel::console::setSink([](std::string_view) {});  // the analysis narrates every step
  // `mkdtemp` fills in the X's in place, so the pattern must be a writable array. Failing to
  // create the directory ends the run with status 1.
  char pattern[] = "/tmp/ostinel_bench_XXXXXX";
  if (!mkdtemp(pattern)) return 1;
  const std::filesystem::path dir(pattern);
  benchPitch(dir);
  benchTempo(dir);
  // Removes every file written into the directory.
  std::filesystem::remove_all(dir);
  return 0;
}
