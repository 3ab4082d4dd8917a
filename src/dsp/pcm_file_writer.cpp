/*
 * Wraps a libsndfile handle opened on the caller's descriptor for a stereo WAV or FLAC file. The
 * constructor fixes the container and the bit depth. write16 or write24 then appends interleaved
 * frames, and finish completes and closes the file, reporting errors that the destructor would
 * drop. The handle is kept behind a void pointer and cast back by handle().
 */
#include "dsp/pcm_file_writer.h"

#include <sndfile.h>

#include <stdexcept>
#include <string>

namespace ostinel::dsp {
namespace {

SNDFILE* handle(void* file) {
  return static_cast<SNDFILE*>(file);
}

// Builds the exception text from libsndfile's message for `file`; with a null handle, sf_strerror
// reports the last failed open.
std::runtime_error failure(SNDFILE* file, const char* what) {
  return std::runtime_error(std::string(what) + ": " + sf_strerror(file));
}

}  // namespace

PcmFileWriter::PcmFileWriter(int descriptor, PcmContainer container, int bits, int sampleRate) {
  if (bits != 16 && bits != 24) throw std::invalid_argument("16 or 24 bits");
  SF_INFO info{};
  info.samplerate = sampleRate;
  info.channels = 2;
  info.format = (container == PcmContainer::flac ? SF_FORMAT_FLAC : SF_FORMAT_WAV) |
                (bits == 16 ? SF_FORMAT_PCM_16 : SF_FORMAT_PCM_24);
  // SF_FALSE leaves the descriptor open when the handle is closed, so it stays the caller's.
  file_ = sf_open_fd(descriptor, SFM_WRITE, &info, SF_FALSE);
  if (!file_) throw failure(nullptr, "Cannot start the exported file");
}

PcmFileWriter::~PcmFileWriter() {
  if (file_) sf_close(handle(file_));
}

void PcmFileWriter::write16(std::span<const std::int16_t> interleaved) {
  const auto frames = static_cast<sf_count_t>(interleaved.size() / 2);
  if (sf_writef_short(handle(file_), interleaved.data(), frames) != frames)
    throw failure(handle(file_), "Cannot write the exported file");
}

void PcmFileWriter::write24(std::span<const std::int32_t> interleaved) {
  // libsndfile keeps the top 24 bits of each 32-bit value.
  shifted_.resize(interleaved.size());
  // Multiplying by 256 moves a 24-bit value into the top bits, so 1 becomes 256. The buffer is
  // reused between calls.
  for (std::size_t i = 0; i < interleaved.size(); ++i) shifted_[i] = static_cast<int>(interleaved[i] * 256);
  const auto frames = static_cast<sf_count_t>(interleaved.size() / 2);
  if (sf_writef_int(handle(file_), shifted_.data(), frames) != frames)
    throw failure(handle(file_), "Cannot write the exported file");
}

void PcmFileWriter::finish() {
  SNDFILE* file = handle(file_);
  // Cleared first so the destructor never closes the handle a second time, whether or not finish
  // throws.
  file_ = nullptr;
  sf_write_sync(file);
  if (const int error = sf_error(file); error != SF_ERR_NO_ERROR) {
    const std::string reason = sf_error_number(error);
    sf_close(file);
    throw std::runtime_error("Cannot complete the exported file: " + reason);
  }
  if (sf_close(file) != 0) throw std::runtime_error("Cannot complete the exported file");
}

}  // namespace ostinel::dsp
