/*
 * Saves projects to ZIP archives and loads them back into fresh session folders under the
 * documents folder. It works through ProjectService and also calls extractProjectArchive,
 * SessionFolder and removeAbandonedSessions directly. Archives are built with the support helpers
 * or libzip, then damaged by patching fields at their standard ZIP offsets. Each refusal is
 * checked for its reason, its log line and that no folder is left behind. Further cases cover
 * awkward file names, duplicate entries, special files, free-space and expansion limits, parallel
 * loads, clean-up after a killed load, and a forked helper process that may start no threads.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <unistd.h>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <csignal>

#include "base/known_folders.h"
#include "project/project_archive.h"
#include "project/project_loader.h"
#include "project/project_service.h"
#include "project/project_test_support.h"
#include "project/session_folder.h"

namespace ostinel::project {
namespace {

using testing::Bytes;
using testing::ZipEntry;

// archives_ numbers the archives one test builds, so no archive overwrites another.
class ArchiveTest : public ::testing::Test {
 protected:
  // Any subfolders in name are made first, so two takes can share a base name in different
  // folders; frames samples of one value make each take's content easy to tell apart.
  QString take(const QString& name, std::int16_t value, int frames = 100) {
    QDir().mkpath(QFileInfo(files_.filePath(name)).path());
    return testing::writeFile(files_.filePath(name),
                              testing::wavFile({}, testing::pcm16(std::vector<std::int16_t>(frames, value))));
  }
  // bpm 133 and names Track 1 to Track 8 for ids 0 to 7, with no audio files.
  ProjectDocument eightTracks() {
    ProjectDocument document{.bpm = 133};
    for (int i = 0; i < 8; ++i) document.tracks.push_back({.id = i, .name = QString("Track %1").arg(i + 1)});
    return document;
  }
  std::optional<QString> save(const ProjectDocument& document, const QString& path) {
    return QCoro::waitFor(service_->saveProject(document, path));
  }
  ProjectLoadResult load(const QString& path) { return QCoro::waitFor(service_->loadProject(path)); }
  // Session folders under documents, sorted by name; a failed load must leave this list unchanged.
  QStringList sessions() {
    return QDir(known_folders::documents()).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
  }
  QString archive(const std::vector<ZipEntry>& entries) {
    const QString path = files_.filePath(QString("archive_%1.otx").arg(++archives_));
    testing::makeZip(path, entries);
    return path;
  }

  testing::SandboxedFolders sandbox_;
  QTemporaryDir files_;
  testing::LogCapture log_;
  std::unique_ptr<ProjectService> service_ = ProjectService::create();
  int archives_ = 0;
};

Bytes fileBytes(const QString& path) {
  const QByteArray bytes = testing::readAll(path);
  return Bytes(bytes.begin(), bytes.end());
}

// Returns bytes.size() when the text is absent, because std::search then yields end; callers
// compare against the size to detect that.
std::size_t find(const Bytes& bytes, const std::string& text, std::size_t from = 0) {
  return static_cast<std::size_t>(
      std::search(bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.end(), text.begin(), text.end()) -
      bytes.begin());
}

// Writes the value little-endian, the byte order ZIP header fields use.
void putU32(Bytes& bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i)
    bytes[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
}

TEST_F(ArchiveTest, SavesDocumentFirstThenTheFilesAndLoadsThemBackIntoANewSession) {
  auto document = eightTracks();
  document.tracks[1].audioFilePath = take("a/rec_1.wav", 1000);
  document.tracks[1].volume = 0.5;
  document.tracks[4].audioFilePath = take("b/rec_2.wav", -2000);
  document.tracks[4].latencyCorrection = 42;
  document.tracks[4].isSoloed = true;
  const QString path = files_.filePath("song.otx");

  ASSERT_EQ(save(document, path), path);
  // project.json comes first, then one deflated entry per file under its base name; the a/ and b/
  // folders are dropped.
  EXPECT_EQ(testing::entryNames(path),
            (std::vector<std::string>{"project.json deflate", "rec_1.wav deflate", "rec_2.wav deflate"}));
  EXPECT_EQ(log_.lines().back(), "INFO Project saved to " + path.toStdString());

  // A fresh account has no documents folder: the load makes it (its free space once read 0).
  ASSERT_FALSE(QFileInfo::exists(known_folders::documents()));
  const auto first = load(path);
  ASSERT_TRUE(first.project) << first.error.toStdString();
  const QString folder = first.project->basePath;
  EXPECT_EQ(QFileInfo(folder).path(), known_folders::documents());
  EXPECT_TRUE(QFileInfo(folder).fileName().startsWith("session_"));
  // The loaded document matches the saved one except that its audio paths point into the new
  // session folder.
  auto expected = document;
  expected.tracks[1].audioFilePath = folder + "/rec_1.wav";
  expected.tracks[4].audioFilePath = folder + "/rec_2.wav";
  EXPECT_EQ(first.project->document, expected);
  EXPECT_EQ(testing::filesBelow(folder), (QStringList{"rec_1.wav", "rec_2.wav"}));
  EXPECT_EQ(testing::readAll(folder + "/rec_2.wav"), testing::readAll(*document.tracks[4].audioFilePath));

  // A second load of the same archive unpacks into a new folder, which makes two sessions.
  const auto second = load(path);
  ASSERT_TRUE(second.project);
  EXPECT_NE(second.project->basePath, folder);
  EXPECT_EQ(sessions().size(), 2);
}

TEST_F(ArchiveTest, FilesOfTheSameNameAreKeptApartAndAMissingFileGetsNoEntry) {
  auto document = eightTracks();
  document.tracks[0].audioFilePath = take("one/take.wav", 111);
  document.tracks[1].audioFilePath = take("two/take.wav", 222);
  document.tracks[2].audioFilePath = files_.filePath("gone/take.wav");
  document.tracks[3].audioFilePath = document.tracks[0].audioFilePath;
  const QString path = files_.filePath("dupes.otx");
  ASSERT_TRUE(save(document, path));
  // The two takes named take.wav become take.wav and take_2.wav. The missing file gets no entry,
  // and the track sharing track 0's file adds no third entry.
  EXPECT_EQ(testing::entryNames(path),
            (std::vector<std::string>{"project.json deflate", "take.wav deflate", "take_2.wav deflate"}));

  const auto loaded = load(path);
  ASSERT_TRUE(loaded.project);
  const auto& tracks = loaded.project->document.tracks;
  EXPECT_EQ(testing::readAll(*tracks[0].audioFilePath), testing::readAll(*document.tracks[0].audioFilePath));
  EXPECT_EQ(testing::readAll(*tracks[1].audioFilePath), testing::readAll(*document.tracks[1].audioFilePath));
  // In the loaded document the missing take still has a name of its own, take_3.wav, but no file
  // exists there.
  EXPECT_EQ(*tracks[2].audioFilePath, loaded.project->basePath + "/take_3.wav");
  EXPECT_FALSE(QFileInfo::exists(*tracks[2].audioFilePath));
  // Tracks that shared a file before saving share one after loading.
  EXPECT_EQ(tracks[3].audioFilePath, tracks[0].audioFilePath);
}

TEST_F(ArchiveTest, AnArchiveWrittenTheOldWayStillLoads) {
  // Same base names stored twice: the later entry wins, as it always did.
  const std::string json =
      R"({"bpm":90,"tracks":[{"id":0,"name":"A","volume":1.0,"pan":0.0,"isMuted":false,"isSoloed":false,)"
      R"("audioFilePath":"take.wav"}]})";
  const QString path = archive({{"project.json", json}, {"take.wav", "first"}, {"tbke.wav", "second"}});
  Bytes bytes = fileBytes(path);
  // The second entry is written as tbke.wav and then patched: every occurrence of that name, in
  // the local header and in the central directory, gets its second letter replaced, leaving two
  // entries named take.wav.
  for (std::size_t at; (at = find(bytes, "tbke.wav")) < bytes.size();) bytes[at + 1] = 'a';
  testing::writeFile(path, bytes);
  const auto loaded = load(path);
  ASSERT_TRUE(loaded.project) << loaded.error.toStdString();
  EXPECT_EQ(loaded.project->document.bpm, 90);
  // The JSON has no latencyCorrection, so it loads as 0.
  EXPECT_EQ(loaded.project->document.tracks[0].latencyCorrection, 0);
  // Of the two take.wav entries, the later one, holding "second", is what lands on disk.
  EXPECT_EQ(testing::readAll(loaded.project->basePath + "/take.wav"), "second");
}

TEST_F(ArchiveTest, SavingFailsCleanlyWhereItCannotWrite) {
  // A path under a folder that does not exist makes save return nullopt and log a severe line.
  EXPECT_EQ(save(eightTracks(), "/nonexistent-folder/x/song.otx"), std::nullopt);
  const auto lines = log_.lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_TRUE(lines.back().starts_with("SEVERE Failed to save project: ")) << lines.back();
}

TEST_F(ArchiveTest, EntriesThatWouldEscapeAreNeverWritten) {
  const std::string json = R"({"bpm":120,"tracks":[]})";
  // Parent-relative names, an absolute path, backslash separators, a drive letter and an entry
  // flagged as a link to a system file; the test expects none of them to write outside the session
  // folder.
  const std::vector<ZipEntry> escapes = {
      {"../evil.txt", "x"},  {"/tmp/ostinel_abs_evil.txt", "x"}, {"a/../../evil.txt", "x"},
      {"..\\evil.txt", "x"}, {"sub\\..\\..\\evil.txt", "x"},     {"link", "/etc/passwd", true},
      {"C:\\evil.txt", "x"}, {"inside/../../../evil.txt", "x"},
  };
  for (const auto& escape : escapes) {
    SCOPED_TRACE(escape.name);
    const QString parent = known_folders::documents();
    const auto before = testing::filesBelow(parent);
    // Every archive also holds ok/inner.txt, which must be the only file the load adds anywhere
    // below documents.
    const auto loaded = load(archive({{"project.json", json}, escape, {"ok/inner.txt", "fine"}}));
    ASSERT_TRUE(loaded.project) << loaded.error.toStdString();
    EXPECT_EQ(testing::filesBelow(loaded.project->basePath), QStringList{"ok/inner.txt"});
    auto after = testing::filesBelow(parent);
    // Files that existed before this case are dropped from the list, leaving only what the load
    // created.
    after.removeIf([&](const QString& f) { return before.contains(f); });
    EXPECT_EQ(after, QStringList{QFileInfo(loaded.project->basePath).fileName() + "/ok/inner.txt"});
    // These are where ../evil.txt would land beside the archive and where the absolute name would
    // land if taken literally.
    EXPECT_FALSE(QFileInfo::exists(files_.path() + "/evil.txt"));
    EXPECT_FALSE(QFileInfo::exists("/tmp/ostinel_abs_evil.txt"));
    // The entry flagged as a link must not appear as a symbolic link.
    EXPECT_FALSE(QFileInfo(loaded.project->basePath + "/link").isSymLink());
  }
}

// logged says whether the failure must add exactly one SEVERE line that repeats the error; the
// case with no project.json adds none.
struct DamageCase {
  const char* name;
  std::function<Bytes(const Bytes& good)> damage;
  const char* reason;  // a part of the error; empty: any
  bool logged = true;
};

TEST_F(ArchiveTest, DamagedArchivesFailWithAReason) {
  const std::string json = R"({"bpm":120,"tracks":[]})";
  std::string audio(20000, '\0');
  // 20000 bytes of varying values, so take.wav has a packed stream for the damage cases to
  // overwrite.
  for (std::size_t i = 0; i < audio.size(); ++i) audio[i] = static_cast<char>((i * 7919) % 251);
  // Builds a good archive around a given project.json, for the cases that damage only the
  // document.
  const auto withDocument = [&](const std::string& document) {
    return fileBytes(archive({{"project.json", document}, {"take.wav", audio}}));
  };
  // Damage runs from the container (empty, not ZIP, cut in half, flipped data, lying sizes) to the
  // document (missing, bad UTF-8, not JSON, bpm as a float); the flipped-data and lying-size cases
  // accept any reason.
  const std::vector<DamageCase> cases = {
      {"empty file", [](const Bytes&) { return Bytes{}; }, "Not a readable ZIP archive"},
      {"not a ZIP", [](const Bytes&) { return Bytes(300, 'x'); }, "Not a readable ZIP archive"},
      {"truncated", [](const Bytes& good) { return Bytes(good.begin(), good.begin() + good.size() / 2); },
       "Not a readable ZIP archive"},
      {"corrupt data",
       [](const Bytes& good) {
         Bytes bad = good;
         const std::size_t name = find(bad, "take.wav");
         // The local file header starts 30 bytes before the name, and its extra-field length is at
         // offset 28. The data therefore starts after the 8 name bytes plus that length, and 64
         // bytes from 100 bytes into it are flipped.
         const std::size_t extra = bad[name - 30 + 28] | (bad[name - 30 + 29] << 8);
         for (std::size_t i = 0; i < 64; ++i) bad[name + 8 + extra + 100 + i] ^= 0x5A;
         return bad;
       },
       ""},
      {"sizes that lie",
       [](const Bytes& good) {
         Bytes bad = good;
         const std::size_t local = find(bad, "take.wav");
         // The second occurrence of the name is in the central directory entry.
         const std::size_t central = find(bad, "take.wav", local + 1);
         // These are the uncompressed-size fields, offset 22 of the 30-byte local header and
         // offset 24 of the 46-byte central header; both are set to 100, which disagrees with the
         // stream.
         putU32(bad, local - 30 + 22, 100);
         putU32(bad, central - 46 + 24, 100);
         return bad;
       },
       ""},
      {"no project.json",
       [&](const Bytes&) {
         // An archive that holds only a take.
         return fileBytes(archive({{"take.wav", "data"}}));
       },
       "no project.json", false},
      {"invalid UTF-8",
       [&](const Bytes&) { return withDocument("{\"bpm\":120,\"tracks\":[],\"x\":\"\xC0\xAF\"}"); },
       "not valid UTF-8"},
      {"not JSON", [&](const Bytes&) { return withDocument("{\"bpm\":120,"); }, "not JSON"},
      {"wrong shape", [&](const Bytes&) { return withDocument(R"({"bpm":120.0,"tracks":[]})"); },
       "\"bpm\" must be an integer"},
  };
  const Bytes good = withDocument(json);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = files_.filePath("damaged.otx");
    testing::writeFile(path, c.damage(good));
    // The log size and session list are read before each load, to show that a failed load adds at
    // most one log line and no folder.
    const auto before = log_.lines().size();
    const auto folders = sessions();
    const auto result = load(path);
    EXPECT_EQ(sessions(), folders) << "a failed load leaves nothing behind";
    EXPECT_FALSE(result.project);
    EXPECT_FALSE(result.error.isEmpty());
    EXPECT_TRUE(result.error.contains(c.reason)) << result.error.toStdString();
    const auto lines = log_.lines();
    if (c.logged) {
      ASSERT_EQ(lines.size(), before + 1);
      EXPECT_EQ(lines.back(), "SEVERE Failed to load project: " + result.error.toStdString());
    } else {
      EXPECT_EQ(lines.size(), before);
    }
  }
  // A path with no file behind it fails as well.
  EXPECT_FALSE(load(files_.filePath("missing.otx")).project);
}

// A FIFO named ".otx" held the load at 0 % for good, and one linked to /dev/zero grew memory
// without end: only a regular file is read, and anything else is refused within a second.
TEST_F(ArchiveTest, SpecialFilesAreRefusedAtOnceWithTheReason) {
  // A FIFO, a symlink to /dev/zero and a directory, each named like an archive.
  const QString fifo = files_.filePath("pipe.otx");
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  const QString zero = files_.filePath("zero.otx");
  ASSERT_TRUE(QFile::link("/dev/zero", zero));
  const QString folder = files_.filePath("folder.otx");
  ASSERT_TRUE(QDir().mkpath(folder));
  for (const auto& [path, reason] : std::vector<std::pair<QString, QString>>{
           {fifo, "not a regular file"}, {zero, "not a regular file"}, {folder, "Is a directory"}}) {
    SCOPED_TRACE(path.toStdString());
    // What a hanging load would wait for: a writer, which then writes nothing.
    QTimer::singleShot(
        2000, [fifo] { ::close(::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK)); });
    // The load must answer within 1000 ms, well before the timer at 2000 ms could release an open
    // blocked on the FIFO; the timer can fire only while waitFor runs the event loop.
    QElapsedTimer clock;
    clock.start();
    const auto result = load(path);
    EXPECT_LT(clock.elapsed(), 1000);
    EXPECT_FALSE(result.project);
    EXPECT_TRUE(result.error.contains(reason)) << result.error.toStdString();
    // No session folder is made for any refused path.
    EXPECT_TRUE(sessions().isEmpty());
  }
}

// Two 3000-byte takes and a small document: 5000 bytes of free space is refused and 6000 is
// accepted.
TEST_F(ArchiveTest, EntriesLargerThanTheFreeSpaceAreRefusedBeforeAnythingIsWritten) {
  const Bytes bomb = fileBytes(archive({{"project.json", R"({"bpm":120,"tracks":[]})"},
                                        {"a.wav", std::string(3000, 'a')},
                                        {"b.wav", std::string(3000, 'b')}}));
  const QString folder = files_.filePath("unpacked");
  try {
    // The free space is passed in directly, so the result does not depend on the disk the test
    // runs on.
    extractProjectArchive(bomb, folder.toStdString(), 5000);
    FAIL() << "no error";
  } catch (const ArchiveError& e) {
    EXPECT_TRUE(std::string(e.what()).find("more space than is free") != std::string::npos) << e.what();
  }
  // The refusal comes before the folder is created.
  EXPECT_FALSE(QFileInfo::exists(folder));
  EXPECT_TRUE(extractProjectArchive(bomb, folder.toStdString(), 6000));
}

// A track file named "1:23 intro.wav" saved fine, and every load refused it as leading out
// of the project folder.
TEST_F(ArchiveTest, EveryTrackFileThatSavesAlsoLoads) {
  // Names with colons, leading and trailing spaces, a trailing dot, percent and hash signs, the
  // document entry's own name and non-ASCII letters.
  const char* names[] = {"1:23 intro.wav", "B:side.wav", "a:b:c.wav",    " lead .wav",
                         "take.wav.",      "%41 #1.wav", "project.json", "Ü ñ 音.wav"};
  auto document = eightTracks();
  // Each take lies in its own t<i> folder and holds its own value, 100 × (i + 1), so every file's
  // content differs.
  for (int i = 0; i < 8; ++i) {
    document.tracks[i].audioFilePath =
        take(QString("t%1/").arg(i) + QString::fromUtf8(names[i]), static_cast<std::int16_t>(100 * (i + 1)));
  }
  const QString path = files_.filePath("names.otx");
  ASSERT_TRUE(save(document, path));
  const auto loaded = load(path);
  ASSERT_TRUE(loaded.project) << loaded.error.toStdString();
  for (int i = 0; i < 8; ++i) {
    SCOPED_TRACE(names[i]);
    const auto& file = loaded.project->document.tracks[i].audioFilePath;
    ASSERT_TRUE(file);
    // Only content is compared, so the check holds whatever name the loaded file gets.
    EXPECT_EQ(testing::readAll(*file), testing::readAll(*document.tracks[i].audioFilePath));
  }
}

// Two loads started together (or in the same millisecond) could unpack into one folder, and
// one project then played the other's take.
TEST_F(ArchiveTest, EveryLoadGetsAFolderOfItsOwn) {
  {
    // Two folders requested with the same number still get different paths; both are kept, as
    // after a finished load.
    SessionFolder a(known_folders::documents(), 1234);
    SessionFolder b(known_folders::documents(), 1234);
    EXPECT_NE(a.path(), b.path());
    a.keep();
    b.keep();
  }
  auto document = eightTracks();
  document.tracks[0].audioFilePath = take("x/take.wav", 7);
  const QString path = files_.filePath("twice.otx");
  ASSERT_TRUE(save(document, path));
  std::vector<QCoro::Task<ProjectLoadResult>> loads;
  // All four loads start before any is awaited, so they run together.
  for (int i = 0; i < 4; ++i) loads.push_back(service_->loadProject(path));
  QSet<QString> folders;
  for (auto& running : loads) {
    const auto loaded = QCoro::waitFor(std::move(running));
    ASSERT_TRUE(loaded.project);
    folders.insert(loaded.project->basePath);
  }
  // Four loads must yield four distinct folders.
  EXPECT_EQ(folders.size(), 4);
}

// A 60 KB archive of overlapping entries could declare, and unpack, 600 MiB. Entries that
// share their packed bytes, or unpack to far more than deflate ever packs, are refused; a
// silent take (deflate at its best) still loads.
TEST_F(ArchiveTest, ArchiveBombsAreRefusedBeforeAnythingIsWritten) {
  const std::string json = R"({"bpm":120,"tracks":[]})";
  // Starts from a valid archive with one take, then adds a second central-directory entry that
  // points at the same local header and data.
  Bytes overlapping = fileBytes(archive({{"project.json", json}, {"a.wav", std::string(3000, 'a')}}));
  {
    const std::size_t local = find(overlapping, "a.wav");
    // A central header starts 46 bytes before its name; end is where the end-of-central-directory
    // record begins.
    const std::size_t central = find(overlapping, "a.wav", local + 1) - 46;
    const std::size_t end = find(overlapping, "PK\x05\x06");
    // The copy spans from a.wav's central header up to that record.
    Bytes copy(overlapping.begin() + static_cast<std::ptrdiff_t>(central),
               overlapping.begin() + static_cast<std::ptrdiff_t>(end));
    // Offset 46 of a central header is the first byte of its name.
    copy[46] = 'b';  // "b.wav": a second name for the same bytes
    overlapping.insert(overlapping.begin() + static_cast<std::ptrdiff_t>(end), copy.begin(), copy.end());
    // The record has moved forward by the inserted length.
    const std::size_t eocd = end + copy.size();
    // Offsets 8 and 10 of the record hold the entry counts, on this disk and in total.
    for (std::size_t at : {eocd + 8, eocd + 10}) ++overlapping[at];  // one more entry
    // Offset 16 holds where the central directory starts; the directory now runs from there up to
    // the record, and that length is written to offset 12.
    const std::uint32_t directory =
        static_cast<std::uint32_t>(overlapping[eocd + 16] | overlapping[eocd + 17] << 8 |
                                   overlapping[eocd + 18] << 16 | overlapping[eocd + 19] << 24);
    putU32(overlapping, eocd + 12, static_cast<std::uint32_t>(eocd) - directory);  // the directory's size
  }
  // Builds an archive whose take is size zero bytes packed with method at level 9, or returns
  // nullopt if the installed libzip cannot write that method.
  const auto zipWith = [&](zip_int32_t method, std::size_t size) -> std::optional<Bytes> {
    if (!zip_compression_method_supported(method, 1)) return std::nullopt;
    const QString path = files_.filePath(QString("packed_%1.otx").arg(++archives_));
    const std::string silence(size, '\0');
    zip_t* zip = zip_open(path.toUtf8().constData(), ZIP_CREATE | ZIP_TRUNCATE, nullptr);
    zip_file_add(zip, "project.json", zip_source_buffer(zip, json.data(), json.size(), 0), 0);
    const auto index =
        zip_file_add(zip, "silence.wav", zip_source_buffer(zip, silence.data(), silence.size(), 0), 0);
    zip_set_file_compression(zip, static_cast<zip_uint64_t>(index), method, 9);
    zip_close(zip);
    return fileBytes(path);
  };
  struct Case {
    const char* name;
    std::optional<Bytes> bytes;
    const char* refusal;  // none: it loads
  };
  // bzip2 packs 16 MiB of zeros far tighter than 1100 to 1, so it is refused for its ratio.
  // Deflate cannot exceed about 1032 to 1, so 4 MiB of zeros under deflate loads.
  const Case cases[] = {
      {"two names, one stream", overlapping, "The archive's entries overlap"},
      {"bzip2 of 16 MB of silence", zipWith(ZIP_CM_BZIP2, 16 << 20),
       "unpacks to more than 1100 times its size"},
      {"deflate of 4 MB of silence", zipWith(ZIP_CM_DEFLATE, 4 << 20), nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.bytes) continue;  // this libzip cannot write the method
    const QString folder = files_.filePath("unpacked");
    try {
      // 1 GiB of free space, so only overlap or ratio can cause a refusal here.
      extractProjectArchive(*c.bytes, folder.toStdString(), 1ull << 30);
      EXPECT_EQ(c.refusal, nullptr) << "loaded";
    } catch (const ArchiveError& e) {
      ASSERT_NE(c.refusal, nullptr) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.refusal), std::string::npos) << e.what();
      // A refusal leaves no folder.
      EXPECT_FALSE(QFileInfo::exists(folder));
    }
    // Removes whatever a successful case unpacked, so the next case starts without the folder.
    QDir(folder).removeRecursively();
  }
}

// A run killed while it unpacked left a partial "session_" folder for good. The next start
// takes back exactly the files that load wrote; whatever else is in the folder stays, and
// a load still running (another copy of the program) is left alone.
TEST_F(ArchiveTest, WhatAKilledLoadWroteIsTakenBackAtTheNextStart) {
  const QString documents = known_folders::documents();
  // The child makes session_7, declares the two files it will write, writes them, then leaves
  // through _exit. That skips destructors, so the folder stays as a killed run would leave it.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    SessionFolder folder(documents, 7);
    folder.willWrite({"a.wav", "sub/b.wav"});
    QDir().mkpath(folder.path() + "/sub");
    testing::writeFile(folder.path() + "/a.wav", Bytes(10, 1));
    testing::writeFile(folder.path() + "/sub/b.wav", Bytes(10, 2));
    _exit(0);  // killed before the load finished
  }
  int status = 0;
  waitpid(child, &status, 0);
  // The number given to SessionFolder appears in the folder's name.
  const QString killed = documents + "/session_7";
  ASSERT_TRUE(QFileInfo::exists(killed + "/sub/b.wav"));
  testing::writeFile(killed + "/mine.txt", Bytes(3, 'm'));  // put there by the user since
  // A folder owned by this process, which is still running, and not yet kept.
  SessionFolder running(documents, 9);
  running.willWrite({"c.wav"});
  testing::writeFile(running.path() + "/c.wav", Bytes(10, 3));

  // In the dead process's folder only the files declared through willWrite are removed; mine.txt
  // stays.
  removeAbandonedSessions(documents);
  EXPECT_EQ(testing::filesBelow(killed), QStringList{"mine.txt"});
  // Before keep() the running folder may hold more than the take, so only .wav names are compared.
  EXPECT_EQ(testing::filesBelow(running.path()).filter(".wav"), QStringList{"c.wav"});
  // Once the folder is kept, only the take is left, and a later clean-up leaves it alone.
  running.keep();
  EXPECT_EQ(testing::filesBelow(running.path()), QStringList{"c.wav"});
  removeAbandonedSessions(documents);
  EXPECT_EQ(testing::filesBelow(running.path()), QStringList{"c.wav"}) << "a finished load stays";
}

// Under load, a save or a load could wait forever: the work went to Qt's shared thread pool,
// which drops work it cannot start a thread for, and nothing ever answered. With no thread
// to be had, both now fail with the reason.
TEST_F(ArchiveTest, WithNoThreadToBeHadSaveAndLoadFailInsteadOfHanging) {
  QTemporaryDir shared;  // where a process of another user may read and write
  // Owner and others may enter, read and write, because the helper may run as another user.
  QFile::setPermissions(shared.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                           QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                           QFileDevice::WriteOther | QFileDevice::ExeOther);
  auto document = eightTracks();
  document.tracks[0].audioFilePath = take("t/take.wav", 5);
  const QString archivePath = shared.filePath("song.otx");
  ASSERT_TRUE(save(document, archivePath));
  // Read-only for everyone, so the helper can load the archive but not change it.
  QFile::setPermissions(archivePath, QFileDevice::ReadOwner | QFileDevice::ReadOther);
  const QString output = shared.filePath("out.txt");
  // The helper runs from the shared folder too: the build tree may lie where that user cannot
  // reach (a clone in a folder only its owner may enter).
  const QString helper = shared.filePath("no_threads_helper");
  // OSTINEL_NO_THREADS_HELPER is the helper's path, fixed at build time.
  ASSERT_TRUE(QFile::copy(QStringLiteral(OSTINEL_NO_THREADS_HELPER), helper));
  QFile::setPermissions(helper, QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                    QFileDevice::ExeOther);
  // Converted before fork, so the child only uses bytes that are already prepared.
  const QByteArray helperPath = helper.toLocal8Bit();

  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // A user's thread limit binds anyone but root: the helper runs as nobody when this is root.
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(77);
    // A process limit of zero: on Linux RLIMIT_NPROC also counts threads, so no new thread can
    // start. Exit status 77 reports that the cap could not be set.
    const rlimit none{0, 0};
    if (setrlimit(RLIMIT_NPROC, &none) != 0) _exit(77);
    // The helper's stdout goes to out.txt in the shared folder, where the parent reads it.
    const int out = open(output.toLocal8Bit().constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0) _exit(77);
    dup2(out, STDOUT_FILENO);
    setenv("ASAN_OPTIONS", "detect_leaks=0:abort_on_error=1", 1);  // leak checks need a thread
    execl(helperPath.constData(), helperPath.constData(), shared.path().toLocal8Bit().constData(),
          archivePath.toLocal8Bit().constData(), static_cast<char*>(nullptr));
    // Reached only if execl fails.
    _exit(127);
  }
  int status = 0;
  bool ended = false;
  // Polls every 100 ms for up to 600 tries, 60 s in all.
  for (int i = 0; i < 600 && !ended; ++i) {
    ended = waitpid(child, &status, WNOHANG) == child;
    if (!ended) usleep(100'000);
  }
  // A child that is still running is killed, and the test fails showing whatever it printed.
  if (!ended) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    FAIL() << "hung: " << testing::readAll(output).toStdString();
  }
  ASSERT_TRUE(WIFEXITED(status));
  // Status 77 means the user switch or the limit was refused here, so the test is skipped.
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "cannot cap the threads of a process here";
  EXPECT_EQ(WEXITSTATUS(status), 0);
  const QString said = QString::fromUtf8(testing::readAll(output));
  // Both save and load must fail, and the reason must carry the system's text for EAGAIN.
  EXPECT_TRUE(said.startsWith("save: failed\nload: failed ")) << said.toStdString();
  EXPECT_TRUE(said.contains("Resource temporarily unavailable")) << said.toStdString();
}

}  // namespace
}  // namespace ostinel::project
