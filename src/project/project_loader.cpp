/*
 * Checks text as strict UTF-8 and loads project archives. The document is decoded inside the
 * extraction's checkDocument hook, so a missing, non-UTF-8 or malformed "project.json" throws
 * before extractProjectArchive writes any file, and the decoded document is returned along with
 * the folder. The span overload wraps the bytes in a memory source and forwards to the ByteSource
 * overload.
 */
#include "project/project_loader.h"

#include "dsp/byte_source.h"
#include "project/project_archive.h"

namespace ostinel::project {

// The lead byte gives the sequence length, its payload bits and the smallest code point that
// length may carry; each further byte must be 10xxxxxx. Examples: C0 80 decodes to 0, below 0x80,
// so it is an overlong form; ED A0 80 decodes to 0xD800, a surrogate; F4 90 80 80 decodes to
// 0x110000, above the range; a lone 80 or an F8 lead falls to the final else.
bool isValidUtf8(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    const unsigned char c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    int length = 0;
    std::uint32_t code = 0;
    std::uint32_t minimum = 0;
    if ((c & 0xE0) == 0xC0) {
      length = 2, code = c & 0x1F, minimum = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
      length = 3, code = c & 0x0F, minimum = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
      length = 4, code = c & 0x07, minimum = 0x10000;
    } else {
      return false;
    }
    // A sequence cut off by the end of the text is refused.
    if (end - p < length) return false;
    for (int i = 1; i < length; ++i) {
      if ((p[i] & 0xC0) != 0x80) return false;
      code = (code << 6) | (p[i] & 0x3F);
    }
    if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    p += length;
  }
  return true;
}

LoadedProject loadProjectArchive(std::span<const std::uint8_t> bytes, const QString& folder,
                                 std::uint64_t freeBytes,
                                 std::function<void(const std::vector<std::string>&)> beforeWrite,
                                 WorkProgress* progress) {
  return loadProjectArchive(dsp::MemoryBytes(bytes, "archive"), folder, freeBytes, std::move(beforeWrite),
                            progress);
}

LoadedProject loadProjectArchive(const dsp::ByteSource& bytes, const QString& folder, std::uint64_t freeBytes,
                                 std::function<void(const std::vector<std::string>&)> beforeWrite,
                                 WorkProgress* progress) {
  // The document is read and checked before any file is written: a project that cannot
  // load leaves nothing behind.
  std::optional<ProjectDocument> document;
  // The hook either fills `document` or throws, which is what lets the return below dereference
  // it.
  ExtractHooks hooks{.checkDocument =
                         [&](const std::optional<std::string>& text) {
                           if (!text) throw MissingDocumentError();
                           if (!isValidUtf8(*text))
                             throw ProjectFormatError("project.json is not valid UTF-8");
                           document = decodeProjectDocument(*text, folder);
                         },
                     .beforeWrite = std::move(beforeWrite),
                     .progress = progress};
  extractProjectArchive(bytes, folder.toStdString(), freeBytes, hooks);
  return LoadedProject{std::move(*document), folder};
}

}  // namespace ostinel::project
