/*
 * Converts a ProjectDocument to and from its "project.json" text. Encoding builds an
 * insertion-ordered JSON object track by track, taking each track's audio name from a parallel
 * list of entry names, then adds the mix settings and the loop. Decoding parses under a depth
 * guard, reads "bpm" and every track strictly (a missing or mistyped field fails), then reads the
 * mix settings leniently: missing or null keeps the default, but a present value is range-checked.
 * Each rule break goes through fail, so a caller gets either a whole document or a
 * ProjectFormatError, never a partial one.
 */
#include "project/project_document.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "project/entry_names.h"

namespace ostinel::project {
namespace {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// A project document is four levels deep (document, track list, track, value); anything much
// deeper is no project, and formatting or freeing a deep enough value would overflow the stack.
constexpr int kMaxDepth = 16;

// Every reading and writing rule ends here, so each message carries the same prefix and the same
// exception type.
[[noreturn]] void fail(const std::string& what) {
  throw ProjectFormatError("Invalid project document: " + what);
}

// JSON has no NaN or infinity, so such a value is refused here instead of being written in a form
// that the reader's number checks would then reject.
double finite(double value, const char* key) {
  if (!std::isfinite(value)) fail(std::string("\"") + key + "\" is not a finite number");
  return value;
}

// `owner` is a prefix such as "track 2 " or "" for the root, so a message reads as `track 2 "name"
// is missing`.
const Json& field(const Json& object, const char* key, const std::string& owner) {
  const auto it = object.find(key);
  if (it == object.end()) fail(owner + "\"" + key + "\" is missing");
  return *it;
}

// nlohmann stores a parsed non-negative integer as unsigned and a negative one as signed, hence
// the two branches. Example: 3000000000 is unsigned and above INT_MAX, so it is out of range; -5
// is signed and within int, so it is returned.
int integer(const Json& value, const char* key, const std::string& owner) {
  // A real such as 120.0 is refused, as is an integer an int cannot hold.
  if (!value.is_number_integer()) fail(owner + "\"" + key + "\" must be an integer");
  if (value.is_number_unsigned()) {
    if (value.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<int>::max())) {
      fail(owner + "\"" + key + "\" is out of range");
    }
    return static_cast<int>(value.get<std::uint64_t>());
  }
  const auto v = value.get<std::int64_t>();
  if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) {
    fail(owner + "\"" + key + "\" is out of range");
  }
  return static_cast<int>(v);
}

// Integers pass as well as reals, so a volume written as 1 reads as 1.0.
double number(const Json& value, const char* key, const std::string& owner) {
  if (!value.is_number()) fail(owner + "\"" + key + "\" must be a number");
  return value.get<double>();
}

bool flag(const Json& value, const char* key, const std::string& owner) {
  if (!value.is_boolean()) fail(owner + "\"" + key + "\" must be true or false");
  return value.get<bool>();
}

// One table serves both directions: metronomeName looks names up when writing, and readMix
// searches it when reading.
constexpr std::pair<MetronomeSetting, const char*> kMetronomeNames[] = {
    {MetronomeSetting::disabled, "disabled"},
    {MetronomeSetting::audio, "audio"},
    {MetronomeSetting::visual, "visual"},
};

// A value not in the table is written as "disabled".
const char* metronomeName(MetronomeSetting mode) {
  for (const auto& [value, name] : kMetronomeNames) {
    if (value == mode) return name;
  }
  return "disabled";
}

// A mix setting of the document, when it is there (neither missing nor null).
const Json* optionalField(const Json& object, const char* key) {
  const auto it = object.find(key);
  return it == object.end() || it->is_null() ? nullptr : &*it;
}

// Both ends are allowed: 0 and 1 pass, 1.5 and -0.1 fail. The empty owner makes the message start
// at the key.
double level(const Json& value, const char* key) {
  const double v = number(value, key, "");
  if (!(v >= 0.0 && v <= 1.0)) fail(std::string("\"") + key + "\" must lie between 0 and 1");
  return v;
}

// `lowest` is 1 for beatsPerBar and 0 for the count-ins. Example: countInBars 0 passes,
// beatsPerBar 0 fails, and any of them at 17 fails.
int beats(const Json& value, const char* key, int lowest) {
  // As many as the metronome counts in a bar.
  const int v = integer(value, key, "");
  if (v < lowest || v > 16)
    fail(std::string("\"") + key + "\" must lie between " + std::to_string(lowest) + " and 16");
  return v;
}

// Like integer but for 64-bit frame positions: an unsigned value above INT64_MAX is refused before
// get<std::int64_t> could turn it negative, and negative frames are refused outright.
std::int64_t frame(const Json& value, const char* key) {
  const std::string owner = "loop ";
  if (!value.is_number_integer()) fail(owner + "\"" + key + "\" must be an integer");
  if (value.is_number_unsigned() &&
      value.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
    fail(owner + "\"" + key + "\" is out of range");
  const auto v = value.get<std::int64_t>();
  if (v < 0) fail(owner + "\"" + key + "\" must not be negative");
  return v;
}

// optionalField has already turned null into "no loop", so any non-object reaching here is an
// error.
ProjectLoop readLoop(const Json& value) {
  if (!value.is_object()) fail("\"loop\" must be an object or null");
  ProjectLoop loop;
  loop.in = frame(field(value, "in", "loop "), "in");
  loop.out = frame(field(value, "out", "loop "), "out");
  loop.on = flag(field(value, "on", "loop "), "on", "loop ");
  // The range must be non-empty: in 0 and out 0 fails, in 100 and out 101 passes.
  if (loop.out <= loop.in) fail("the loop's \"out\" must lie after its \"in\"");
  return loop;
}

// Each setting is read independently; the first one that fails throws and the whole document is
// discarded.
void readMix(const Json& root, ProjectDocument& document) {
  if (const Json* v = optionalField(root, "masterVolume")) document.masterVolume = level(*v, "masterVolume");
  if (const Json* v = optionalField(root, "beatsPerBar")) document.beatsPerBar = beats(*v, "beatsPerBar", 1);
  if (const Json* v = optionalField(root, "countInBeats"))
    document.countInBeats = beats(*v, "countInBeats", 0);
  if (const Json* v = optionalField(root, "countInBars")) document.countInBars = beats(*v, "countInBars", 0);
  if (const Json* v = optionalField(root, "metronomeMode")) {
    // A non-string never matches, so it gets the same message as an unknown name; the match is
    // exact and case-sensitive.
    const auto* found = std::find_if(std::begin(kMetronomeNames), std::end(kMetronomeNames),
                                     [&](const auto& entry) { return v->is_string() && *v == entry.second; });
    if (found == std::end(kMetronomeNames))
      fail("\"metronomeMode\" must be \"disabled\", \"audio\" or \"visual\"");
    document.metronomeMode = found->first;
  }
  if (const Json* v = optionalField(root, "metronomeVolume")) {
    document.metronomeVolume = level(*v, "metronomeVolume");
  }
  if (const Json* v = optionalField(root, "loop")) document.loop = readLoop(*v);
}

// `index` is zero-based while messages count tracks from 1. Six fields are required;
// "latencyCorrection" and "audioFilePath" may be missing or null. Unlike the mix levels, volume
// and pan get no range check here.
ProjectTrack readTrack(const Json& object, std::size_t index, const QString& folder) {
  const std::string owner = "track " + std::to_string(index + 1) + " ";
  if (!object.is_object()) fail("track " + std::to_string(index + 1) + " is not an object");
  ProjectTrack track;
  track.id = integer(field(object, "id", owner), "id", owner);
  const Json& name = field(object, "name", owner);
  if (!name.is_string()) fail(owner + "\"name\" must be a string");
  track.name = QString::fromStdString(name.get<std::string>());
  track.volume = number(field(object, "volume", owner), "volume", owner);
  track.pan = number(field(object, "pan", owner), "pan", owner);
  track.isMuted = flag(field(object, "isMuted", owner), "isMuted", owner);
  track.isSoloed = flag(field(object, "isSoloed", owner), "isSoloed", owner);
  // Missing or null keeps the default of 0.
  if (const auto it = object.find("latencyCorrection"); it != object.end() && !it->is_null()) {
    track.latencyCorrection = integer(*it, "latencyCorrection", owner);
  }
  if (const auto it = object.find("audioFilePath"); it != object.end() && !it->is_null()) {
    // Never formatted: a name is a string, and the text form of anything else means nothing.
    if (!it->is_string()) fail(owner + "\"audioFilePath\" must be a string or null");
    const std::string file = it->get<std::string>();
    // The name must stay inside the folder the archive was unpacked into: a document that
    // points elsewhere would make the program read, and later re-save, a foreign file.
    if (!file.empty() && !isSafeEntryName(file))
      fail(owner + "\"audioFilePath\" leads out of the project folder");
    // Example: folder "/tmp/s" and name "a.wav" give "/tmp/s/a.wav".
    track.audioFilePath = folder + QLatin1Char('/') + QString::fromStdString(file);
  }
  return track;
}

}  // namespace

// `entryNames` may be shorter than the track list; tracks beyond it get a null "audioFilePath".
// The ordered JSON type keeps keys in insertion order, which fixes the key order of the output.
std::string encodeProjectDocument(const ProjectDocument& document,
                                  const std::vector<std::optional<QString>>& entryNames) {
  OrderedJson tracks = OrderedJson::array();
  for (std::size_t i = 0; i < document.tracks.size(); ++i) {
    const ProjectTrack& track = document.tracks[i];
    OrderedJson object = OrderedJson::object();
    object["id"] = track.id;
    object["name"] = track.name.toStdString();
    object["volume"] = finite(track.volume, "volume");
    object["pan"] = finite(track.pan, "pan");
    object["isMuted"] = track.isMuted;
    object["isSoloed"] = track.isSoloed;
    object["latencyCorrection"] = track.latencyCorrection;
    // The conditional yields a temporary optional that the reference keeps alive for the loop
    // body.
    const auto& entry = i < entryNames.size() ? entryNames[i] : std::nullopt;
    object["audioFilePath"] = entry ? OrderedJson(entry->toStdString()) : OrderedJson(nullptr);
    tracks.push_back(std::move(object));
  }
  OrderedJson root = OrderedJson::object();
  root["bpm"] = document.bpm;
  root["tracks"] = std::move(tracks);
  root["masterVolume"] = finite(document.masterVolume, "masterVolume");
  root["beatsPerBar"] = document.beatsPerBar;
  root["countInBeats"] = document.countInBeats;
  root["countInBars"] = document.countInBars;
  root["metronomeMode"] = metronomeName(document.metronomeMode);
  root["metronomeVolume"] = finite(document.metronomeVolume, "metronomeVolume");
  // With no loop the key is left out, and reading a document without it gives no loop.
  if (document.loop) {
    OrderedJson loop = OrderedJson::object();
    loop["in"] = document.loop->in;
    loop["out"] = document.loop->out;
    loop["on"] = document.loop->on;
    root["loop"] = std::move(loop);
  }
  // dump() without an indent writes no whitespace.
  return root.dump();
}

// The parser runs without exceptions, so a syntax error comes back as a discarded value.
ProjectDocument decodeProjectDocument(const std::string& text, const QString& folder) {
  bool tooDeep = false;
  // The callback sees each container as it opens; refusing one at depth kMaxDepth drops it before
  // anything below it is built.
  const Json::parser_callback_t depthGuard = [&tooDeep](int depth, Json::parse_event_t event, Json&) {
    if (depth >= kMaxDepth &&
        (event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start)) {
      tooDeep = true;
      return false;  // dropped while it is read: nothing that deep is ever built
    }
    return true;
  };
  const Json root = Json::parse(text, depthGuard, /*allow_exceptions=*/false);
  if (root.is_discarded()) fail("project.json is not JSON");
  // A dropped nested value still leaves a parsed root, so this flag is what refuses the document
  // instead of reading it with a part silently missing.
  if (tooDeep) fail("project.json is nested too deeply");
  if (!root.is_object()) fail("project.json is not a JSON object");
  ProjectDocument document;
  document.bpm = integer(field(root, "bpm", ""), "bpm", "");
  const Json& tracks = field(root, "tracks", "");
  if (!tracks.is_array()) fail("\"tracks\" must be a list");
  // The count is checked before any track is read. Example: nine tracks fail with "the project has
  // 9 tracks; the mixer holds 8".
  if (tracks.size() > kMaxTracks) {
    fail("the project has " + std::to_string(tracks.size()) + " tracks; the mixer holds " +
         std::to_string(kMaxTracks));
  }
  // Tracks are read before the mix settings, so a track error is the one reported when both are
  // wrong.
  for (std::size_t i = 0; i < tracks.size(); ++i) document.tracks.push_back(readTrack(tracks[i], i, folder));
  readMix(root, document);
  return document;
}

}  // namespace ostinel::project
