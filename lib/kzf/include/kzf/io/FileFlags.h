#pragma once
#include <cstddef>
#include <cstdint>

namespace kzf {

// Open flags of a stream; the same word selects the folder when a path is resolved.
inline constexpr uint32_t kFileRead = 0x1;
inline constexpr uint32_t kFileWrite = 0x2;
// After opening, the position stays at the end.
inline constexpr uint32_t kFileAppend = 0x4;
// With write: the file starts empty.
inline constexpr uint32_t kFileTruncate = 0x8;
// The file is made first when missing; the open fails when that fails.
inline constexpr uint32_t kFileCreate = 0x10;
// Directory listings: which entries to accept.
inline constexpr uint32_t kFileListFolders = 0x80;
inline constexpr uint32_t kFileListFiles = 0x100;
// Reads correct the first four bytes of the file (kzf/io/HeaderCorrection.h).
inline constexpr uint32_t kFileScrambledHeader = 0x4000;
// The file's CRC-32 is checked against the checksum registry on open.
inline constexpr uint32_t kFileChecksum = 0x8000;
// What a path redirection adds.
inline constexpr uint32_t kFileRedirected = kFileScrambledHeader | kFileChecksum;

// The location field (flags & kFileLocationMask).
inline constexpr uint32_t kFileLocationMask = 0x3C00;
inline constexpr uint32_t kFileLocationData = 0x0;
inline constexpr uint32_t kFileLocationDocuments = 0x400;
// The data folder; FileStream::Open searches the alternate folders first whenever this bit
// is set (so also for the temporary folder).
inline constexpr uint32_t kFileLocationAlternate = 0x800;
inline constexpr uint32_t kFileLocationTemporary = 0xC00;
// Any location value with this bit (other than the ones above) is the documents data
// folder.
inline constexpr uint32_t kFileLocationDocumentsData = 0x2000;
// A location value with no folder: the path is used as it stands.
inline constexpr uint32_t kFileLocationNone = 0x1000;

// Stream error codes (IOStream::GetError).
inline constexpr int32_t kStreamOk = 0;
inline constexpr int32_t kStreamChecksumMismatch = 1;
inline constexpr int32_t kStreamOpenFailed = 10;
inline constexpr int32_t kStreamLocked = 11;

// Every path buffer of the file layer, terminator included. Longer paths are refused.
constexpr size_t kMaxPath = 1024;

} // namespace kzf
