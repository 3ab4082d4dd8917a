/*
 * Checks that project documents are written as compact JSON in a fixed key order and read back
 * under strict type, range and size rules, and checks the entry-name helpers.
 * encodeProjectDocument takes the document plus one optional entry name per track, and writes that
 * name in place of the track's absolute path. decodeProjectDocument takes the text and a session
 * folder, and joins each entry name onto that folder. Any refused input surfaces as
 * ProjectFormatError. The entry-name helpers make names unique and decide which names stay inside
 * the folder.
 */
#include <gtest/gtest.h>

#include "project/entry_names.h"
#include "project/project_document.h"

namespace ostinel::project {
namespace {

// Whole-number reals such as volume 1 are written as 1.0 so they read back as reals. Fields the
// document leaves unset are written with their starting values, for example isSoloed false,
// latencyCorrection 0 and the mix settings.
TEST(ProjectDocument, IsWrittenCompactInKeyOrderWithRealsAlwaysReal) {
  ProjectDocument document{
      .bpm = 97,
      .tracks = {{.id = 0,
                  .name = "Rec: 3:07",
                  .volume = 1,
                  .pan = 0,
                  .isMuted = true,
                  .audioFilePath = "/x/rec_1.wav",
                  .latencyCorrection = 12},
                 {.id = 1, .name = "Track \"2\"", .volume = 0.75, .pan = -0.5, .isSoloed = true}}};
  // The second argument is matched to the tracks in order: "rec_1.wav" replaces "/x/rec_1.wav",
  // and std::nullopt is written as null. With no loop set, no "loop" key is written.
  EXPECT_EQ(
      encodeProjectDocument(document, {QString("rec_1.wav"), std::nullopt}),
      R"({"bpm":97,"tracks":[{"id":0,"name":"Rec: 3:07","volume":1.0,"pan":0.0,"isMuted":true,)"
      R"("isSoloed":false,"latencyCorrection":12,"audioFilePath":"rec_1.wav"},{"id":1,"name":"Track \"2\"",)"
      R"("volume":0.75,"pan":-0.5,"isMuted":false,"isSoloed":true,"latencyCorrection":0,"audioFilePath":null}],)"
      R"("masterVolume":1.0,"beatsPerBar":4,"countInBeats":0,"countInBars":0,"metronomeMode":"disabled",)"
      R"("metronomeVolume":0.6})");
  // JSON has no NaN, so a NaN volume makes encoding throw rather than write an unreadable
  // document.
  document.tracks[0].volume = std::nan("");
  EXPECT_THROW(encodeProjectDocument(document, {}), ProjectFormatError);
}

// Only the audio path changes on a round trip: it comes back as the entry name joined to the
// folder given to decode. The loop points above 2^32 show that 64-bit frame positions survive.
TEST(ProjectDocument, ReadsBackWhatItWritesWithTheWholeMix) {
  const ProjectDocument document{.bpm = 140,
                                 .tracks = {{.id = 3,
                                             .name = "Bass",
                                             .volume = 0.1,
                                             .pan = 0.3,
                                             .audioFilePath = "/old/place/bass.wav",
                                             .latencyCorrection = -4}},
                                 .masterVolume = 0.35,
                                 .beatsPerBar = 6,
                                 .countInBeats = 3,
                                 .countInBars = 2,
                                 .metronomeMode = MetronomeSetting::visual,
                                 .metronomeVolume = 0.25,
                                 .loop = ProjectLoop{.in = 4'800'000'000, .out = 4'800'000'001, .on = true}};
  auto expected = document;
  // The entry "bass.wav" under "/session" gives "/session/bass.wav". The old "/old/place" folder
  // is not kept.
  expected.tracks[0].audioFilePath = "/session/bass.wav";
  EXPECT_EQ(decodeProjectDocument(encodeProjectDocument(document, {QString("bass.wav")}), "/session"),
            expected);
}

struct ReadingCase {
  const char* track;  // the one track's JSON, or a whole document when it starts with '!'
  // Whether decoding succeeds; the two fields below are checked only when it does.
  bool loads;
  int latency = 0;
  // The expected absolute path once the entry name is resolved against "/s".
  std::optional<QString> file = std::nullopt;
};

// Integers must be written without a fraction: "latencyCorrection":2.0 and "bpm":120.0 are
// refused. A file name must be a relative string that stays below the session folder, so "..",
// absolute and backslash-parent names all fail. null stands for an absent optional key.
TEST(ProjectDocument, ReadingRules) {
  // Every required track key, so each case only adds to these keys or overrides them.
  const char* base = R"("id":1,"name":"A","volume":1,"pan":-1,"isMuted":false,"isSoloed":true)";
  const std::vector<ReadingCase> cases = {
      {"", true},
      {R"(,"latencyCorrection":null,"audioFilePath":null)", true},
      {R"(,"latencyCorrection":25)", true, 25},
      {R"(,"latencyCorrection":2.0)", false},
      {R"(,"latencyCorrection":"25")", false},
      {R"(,"audioFilePath":"take.wav")", true, 0, QString("/s/take.wav")},
      {R"(,"audioFilePath":"sub/take.wav")", true, 0, QString("/s/sub/take.wav")},
      {R"(,"audioFilePath":5)", false},  // a name is a string: nothing else is formatted into one
      {R"(,"audioFilePath":{"a":1})", false},
      {R"(,"audioFilePath":"../../home/u/.ssh/id_rsa")", false},
      {R"(,"audioFilePath":"/etc/passwd")", false},
      {R"(,"audioFilePath":"..\\secret.wav")", false},
      {R"(!{"bpm":120.0,"tracks":[]})", false},
      {R"(!{"bpm":"120","tracks":[]})", false},
      {R"(!{"tracks":[]})", false},
      {R"(!{"bpm":120,"tracks":{}})", false},
      {R"(!{"bpm":120})", false},
      {R"(!{"bpm":99999999999,"tracks":[]})", false},
      {R"(!{"bpm":120,"tracks":[5]})", false},
      {R"(![1,2])", false},
      {R"(!{"bpm":120,"tracks":[])", false},
      {R"(,"id":1.5)", false},  // a later key replaces an earlier one
      {R"(,"name":5)", false},
      {R"(,"volume":"1")", false},
      {R"(,"isMuted":0)", false},
      {R"(,"isSoloed":null)", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.track);
    // A track case becomes the only track of a document with bpm 120. Keys appended after `base`
    // override the ones in it, which is how "id":1.5 reaches the reader.
    std::string text = c.track[0] == '!' ? std::string(c.track + 1)
                                         : std::string(R"({"bpm":120,"tracks":[{)") + base + c.track + "}]}";
    if (!c.loads) {
      // Only ProjectFormatError counts; any other exception or a crash fails the case.
      EXPECT_THROW(decodeProjectDocument(text, "/s"), ProjectFormatError);
      continue;
    }
    const auto document = decodeProjectDocument(text, "/s");
    ASSERT_EQ(document.tracks.size(), 1u);
    EXPECT_EQ(document.bpm, 120);
    // The integers 1 and -1 in `base` must read back as the reals 1.0 and -1.0.
    EXPECT_EQ(document.tracks[0].volume, 1.0);
    EXPECT_EQ(document.tracks[0].pan, -1.0);
    EXPECT_EQ(document.tracks[0].latencyCorrection, c.latency);
    EXPECT_EQ(document.tracks[0].audioFilePath, c.file);
  }
}

// The mix settings came later: a document without them (or with null) reads with the
// starting values; one with a value the mixer cannot take is refused like any other.
TEST(ProjectDocument, MixSettingsReadWithTheirStartingValuesWhenAbsent) {
  // Each expected document sets only the fields under test. The whole decoded document is
  // compared, so every other field must read back at its starting value.
  const struct {
    const char* keys;
    bool loads;
    ProjectDocument expected = {};
  } cases[] = {
      {"", true},
      {R"(,"masterVolume":null,"metronomeMode":null)", true},
      {R"(,"masterVolume":0,"beatsPerBar":3,"countInBeats":2,"metronomeMode":"audio","metronomeVolume":1)",
       true,
       {.masterVolume = 0.0,
        .beatsPerBar = 3,
        .countInBeats = 2,
        .metronomeMode = MetronomeSetting::audio,
        .metronomeVolume = 1.0}},
      {R"(,"metronomeMode":"visual")", true, {.metronomeMode = MetronomeSetting::visual}},
      {R"(,"masterVolume":1.5)", false},
      {R"(,"masterVolume":"1")", false},
      {R"(,"metronomeVolume":-0.1)", false},
      {R"(,"beatsPerBar":0)", false},
      {R"(,"beatsPerBar":4.0)", false},
      {R"(,"countInBeats":-1)", false},
      {R"(,"countInBeats":100000)", false},
      {R"(,"countInBars":1)", true, {.countInBars = 1}},
      {R"(,"countInBars":-1)", false},
      {R"(,"countInBars":1.0)", false},
      {R"(,"metronomeMode":"loud")", false},
      {R"(,"metronomeMode":1)", false},
      {R"(,"loop":null)", true},
      {R"(,"loop":{"in":10,"out":20,"on":false})", true, {.loop = ProjectLoop{.in = 10, .out = 20}}},
      {R"(,"loop":{"in":0,"out":1,"on":true})", true, {.loop = ProjectLoop{.in = 0, .out = 1, .on = true}}},
      {R"(,"loop":{"in":20,"out":20,"on":true})", false},
      {R"(,"loop":{"in":-5,"out":20,"on":true})", false},
      {R"(,"loop":{"in":5.0,"out":20,"on":true})", false},
      {R"(,"loop":{"in":5,"out":20})", false},
      {R"(,"loop":{"in":5,"out":20,"on":1})", false},
      {R"(,"loop":{"in":5,"out":18446744073709551615,"on":true})", false},
      {R"(,"loop":[5,20])", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    // An empty track list keeps these cases to the top-level mix keys.
    const std::string text = std::string(R"({"bpm":120,"tracks":[])") + c.keys + "}";
    if (!c.loads) {
      EXPECT_THROW(decodeProjectDocument(text, "/s"), ProjectFormatError);
      continue;
    }
    EXPECT_EQ(decodeProjectDocument(text, "/s"), c.expected);
  }
}

// A 431-byte document whose "audioFilePath" was a deeply nested array overflowed the stack
// when its text form was made; 150 tracks of one file took 1.6 GB. Both are refused.
TEST(ProjectDocument, HostileDocumentsAreRefusedWithoutCrashing) {
  // nested(2) gives "[[]]": `depth` opening brackets and then as many closing ones.
  const auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  // Builds a document of `count` valid tracks that all name the same "a.wav".
  const auto tracks = [](int count) {
    std::string list;
    for (int i = 0; i < count; ++i) {
      list += (i ? "," : "") + std::string(R"({"id":)") + std::to_string(i) +
              R"(,"name":"T","volume":1,"pan":0,"isMuted":false,"isSoloed":false,"audioFilePath":"a.wav"})";
    }
    return R"({"bpm":120,"tracks":[)" + list + "]}";
  };
  const std::string track = R"({"id":0,"name":"A","volume":1,"pan":0,"isMuted":false,"isSoloed":false)";
  // Depth limits apply to unknown keys too: depth 14 under "extra" is refused while depth 10 below
  // loads. More than 8 tracks is refused before any track's file is used.
  const std::vector<std::pair<std::string, std::string>> refused = {
      {R"({"bpm":120,"tracks":[)" + track + R"(,"audioFilePath":)" + nested(200000) + "}]}",
       "nested too deeply"},
      {R"({"bpm":120,"x":)" + nested(200000) + R"(,"tracks":[]})", "nested too deeply"},
      {R"({"bpm":120,"tracks":[)" + track + R"(,"extra":)" + nested(14) + "}]}", "nested too deeply"},
      {tracks(9), "the project has 9 tracks; the mixer holds 8"},
      {tracks(150), "the project has 150 tracks"},
  };
  for (const auto& [text, reason] : refused) {
    SCOPED_TRACE(reason);
    try {
      decodeProjectDocument(text, "/s");
      ADD_FAILURE() << "loaded";
    } catch (const ProjectFormatError& e) {
      // Each refusal must name its reason, so the test matches a part of the message and not just
      // the exception type.
      EXPECT_NE(std::string(e.what()).find(reason), std::string::npos) << e.what();
    }
  }
  // Eight tracks, the mixer's capacity, still load.
  EXPECT_EQ(decodeProjectDocument(tracks(8), "/s").tracks.size(), 8u);
  EXPECT_EQ(
      decodeProjectDocument(R"({"bpm":120,"tracks":[)" + track + R"(,"extra":)" + nested(10) + "}]}", "/s")
          .tracks.size(),
      1u)
      << "unknown keys of modest depth are ignored as before";
}

// The name is the part after the last '/' or '\'. Repeats are compared without case and numbered
// per name: take, take_2, Take_3, take_4. The same path given twice keeps its first name.
// "project.json" is renamed even on its first use, and a name without an extension gets its suffix
// at the end.
TEST(EntryNames, UniqueCaseInsensitiveAndNeverTheDocument) {
  const std::vector<std::optional<QString>> paths = {
      QString("/a/take.wav"),       QString("/b/take.wav"), QString("/c/Take.wav"),
      QString("/a/take.wav"),       std::nullopt,           QString("/d/project.json"),
      QString("C:\\rec\\take.wav"), QString("/e/noext"),    QString("/f/noext")};
  const std::vector<std::optional<QString>> expected = {
      QString("take.wav"),   QString("take_2.wav"), QString("Take_3.wav"),
      QString("take.wav"),   std::nullopt,          QString("project_2.json"),
      QString("take_4.wav"), QString("noext"),      QString("noext_2")};
  EXPECT_EQ(uniqueEntryNames(paths), expected);
}

TEST(EntryNames, SafeNamesStayInsideTheFolder) {
  // ".." is refused only as a whole part, so "a..b.wav" and "..take" pass. Backslash separates
  // parts as '/' does.
  for (const char* safe : {"take.wav", "sub/take.wav", "a..b.wav", "..take", "sub\\take.wav", "./x"}) {
    EXPECT_TRUE(isSafeEntryName(safe)) << safe;
  }
  // Unsafe names include empty names, rooted names, UNC and drive-letter names (with or without a
  // slash), and any ".." part, even one that a later part would climb back out of.
  for (const char* unsafe : {"", "/etc/passwd", "\\\\server\\share", "C:\\x.wav", "c:x", "..", "../x",
                             "a/../../x", "..\\x", "sub\\..\\..\\x", "a/.."}) {
    EXPECT_FALSE(isSafeEntryName(unsafe)) << unsafe;
  }
  // Normalizing drops empty and "." parts and the trailing slash, so "./" becomes empty.
  EXPECT_EQ(normalizedEntryName("a//./b/"), "a/b");
  EXPECT_EQ(normalizedEntryName("./"), "");
}

}  // namespace
}  // namespace ostinel::project
