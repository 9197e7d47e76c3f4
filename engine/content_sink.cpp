/*
 * Turns the ordered steps of a replacement into new file contents, writing nothing until a step's
 * output differs from its input. Until then the input is only tracked, as a span from m_pPending
 * in memory and a count of bytes that have already slid out of it. The first real change opens the
 * rewriter and copies those counted bytes from the original descriptor; each change then writes
 * the pending span followed by its piece. FinishWrites adds the tail, and either Commit or whoever
 * calls TakeWriter puts the result in place. A failure stays set, and these three then refuse.
 */
#include "engine/content_sink.h"

#include <cerrno>
#include <cstring>
#include <algorithm>
#include <new>
#include <unistd.h>
#include <utility>

namespace tarnel {

SkipReason SkipReasonOf(RewriteFailure failure) {
  switch (failure) {
    case RewriteFailure::Attributes: return SkipReason::AttributesNotKept;
    case RewriteFailure::NameChanged:
    case RewriteFailure::WrittenMeanwhile: return SkipReason::ChangedDuringRun;
    case RewriteFailure::NotKept: return SkipReason::OriginalNotKept;
    case RewriteFailure::NotKeptForUndo: return SkipReason::NotKeptForUndo;
    default: return SkipReason::CannotWrite;
  }
}

int SkipErrorOf(const CFileRewriter& writer) {
  if (writer.Failure() == RewriteFailure::WrittenMeanwhile) return 0;
  return writer.Error() != 0 ? writer.Error() : EIO;
}

CFileContentSink::CFileContentSink(std::string path, const char* data, bool write)
    : m_strPath(std::move(path)), m_pPending(data), m_bWrite(write) {}

CFileContentSink::CFileContentSink(std::string path, int dirFd, std::string name, int originalFd, const char* data,
                           bool write)
    : m_strPath(std::move(path)),
      m_strName(std::move(name)),
      m_dirFd(dirFd),
      m_originalFd(originalFd),
      m_pPending(data),
      m_bWrite(write) {}

CFileContentSink::~CFileContentSink() {
  // A writer still held here was never committed; after a failure, Fail has already aborted it.
  if (m_writer && !m_bFailed) m_writer->Abort();
}

void CFileContentSink::Put(const char* from, const char* to, const char* piece, std::size_t length,
                       bool matched) {
  if (!matched) return;  // copied input stays in the pending span
  ++m_nReplacements;
  const std::size_t inputLength = static_cast<std::size_t>(to - from);
  // A match replaced by its own bytes is counted but stays pending: "ab" for "ab" adds one to
  // m_nReplacements and leaves m_bChanged alone.
  if (length == inputLength && (length == 0 || std::memcmp(piece, from, length) == 0)) return;
  if (!m_bChanged) {
    m_bChanged = true;
    if (m_bWrite) {
      m_writer = m_originalFd >= 0 ? std::make_unique<CFileRewriter>(m_dirFd, m_strName, m_originalFd)
                                   : std::make_unique<CFileRewriter>(m_strPath);
      m_writer->SetRequireAttributes(m_bRequireAttributes);
      m_writer->SetKeeper(m_pKeeper);
      m_writer->SetReadVersion(m_readVersion);
      if (!m_writer->Open()) {
        Fail();
        return;
      }
    }
    // These bytes precede the pending span in the file, so they go out first. A dry run without a
    // preview has no use for them.
    if (m_nLeftInFile != 0 && (m_bWrite || m_pCollect) && !CopyLeftInFile()) return;
  }
  if (m_bWrite && !m_bFailed) {
    // With the span starting at offset 0 and a match at [10, 13) replaced by 5 bytes, this writes
    // 10 bytes, then 5, and m_pPending moves to 13.
    if (!Write(m_pPending, static_cast<std::size_t>(from - m_pPending)) || !Write(piece, length)) {
      return;
    }
  }
  if (m_pCollect && (!Collect(m_pPending, static_cast<std::size_t>(from - m_pPending)) || !Collect(piece, length))) {
    return;
  }
  m_pPending = to;
}

void CFileContentSink::Slide(const char* keep, const char* moved) {
  const std::size_t pending = static_cast<std::size_t>(keep - m_pPending);
  if (!m_bChanged) {
    m_nLeftInFile += pending;
  } else {
    // Pending bytes must still be in the buffer here, so the sink slides before the window moves
    // its data.
    if (m_bWrite && !m_bFailed) Write(m_pPending, pending);
    if (m_pCollect && !m_bFailed) Collect(m_pPending, pending);
  }
  m_pPending = moved;
}

bool CFileContentSink::CopyLeftInFile() {
  std::string chunk(std::min<std::uint64_t>(m_nLeftInFile, 1u << 20), '\0');
  for (std::uint64_t at = 0; at < m_nLeftInFile;) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), m_nLeftInFile - at));
    const ssize_t n = m_originalFd >= 0 ? pread(m_originalFd, chunk.data(), want, static_cast<off_t>(at)) : -1;
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {  // an error, or the file shrank under its lock
      // Saved before Fail, whose calls may change errno and which sets m_nError itself; the two
      // lines after it put the read's own error back.
      const int error = n < 0 ? errno : EIO;
      Fail();
      m_nError = error;
      m_failure = RewriteFailure::System;
      return false;
    }
    if (m_bWrite && !Write(chunk.data(), static_cast<std::size_t>(n))) return false;
    if (m_pCollect && !Collect(chunk.data(), static_cast<std::size_t>(n))) return false;
    at += static_cast<std::uint64_t>(n);
  }
  m_nLeftInFile = 0;
  return true;
}

bool CFileContentSink::FinishWrites(const char* end) {
  if (m_bFailed) return false;
  // Comes before the test of m_bWrite because a dry run with a preview needs the tail too.
  if (m_bChanged && m_pCollect && !Collect(m_pPending, static_cast<std::size_t>(end - m_pPending))) return false;
  if (!m_bChanged || !m_bWrite) return true;
  if (!Write(m_pPending, static_cast<std::size_t>(end - m_pPending))) return false;
  m_pPending = end;
  if (!m_writer->FlushWrites()) {
    Fail();
    return false;
  }
  return true;
}

bool CFileContentSink::Commit() {
  if (m_bFailed) return false;
  if (!m_writer) return true;
  if (!m_writer->Commit()) {
    Fail();
    return false;
  }
  m_writer.reset();
  return true;
}

std::unique_ptr<CFileRewriter> CFileContentSink::TakeWriter() {
  if (m_bFailed) return nullptr;
  return std::move(m_writer);
}

bool CFileContentSink::Write(const char* p, std::size_t size) {
  if (size == 0) return true;
  if (m_writer->Write(p, size)) return true;
  Fail();
  return false;
}

bool CFileContentSink::Collect(const char* p, std::size_t size) {
  try {
    m_pCollect->append(p, size);
    return true;
  } catch (const std::bad_alloc&) {
    // The new contents of a large file outgrow memory: no preview, and no rewrite either.
    Fail();
    m_nError = ENOMEM;
    m_failure = RewriteFailure::System;
    m_bCollectFailed = true;
    // Swapping with an empty string gives the memory back, where clear() could keep the capacity.
    std::string().swap(*m_pCollect);
    return false;
  }
}

void CFileContentSink::Fail() {
  m_bFailed = true;
  // Error and failure are copied from the writer before it is aborted. Without a writer the error
  // is EIO and m_failure keeps its value.
  m_nError = m_writer ? SkipErrorOf(*m_writer) : EIO;
  if (m_writer) m_failure = m_writer->Failure();
  if (m_writer) m_writer->Abort();
}

}  // namespace tarnel
