// What receives the steps of one buffer's replacement (or the blocks of its conversion):
// the file being rewritten, or anything else that wants the output pieces in order, such
// as a preview or a journal of the run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/run_host.h"
#include "platform/file_system.h"

namespace tarnel {

// The reason reported for a file whose rewrite failed so.
SkipReason SkipReasonOf(RewriteFailure failure);
// The errno value reported with it: none where the reason says all, EIO where the failure
// gave none.
int SkipErrorOf(const CFileRewriter& writer);

class CContentSink {
 public:
  virtual ~CContentSink() = default;

  // One step: the input bytes [from, to) became piece[0, length). matched tells whether a
  // pattern produced the piece; otherwise it is the input copied. Steps come in order and
  // cover the data without gaps; the pieces are valid only during the call.
  virtual void Put(const char* from, const char* to, const char* piece, std::size_t length, bool matched) = 0;
  // The data from the last step up to end is unchanged. False when anything failed.
  virtual bool Finish(const char* end) = 0;
  // True once receiving has failed: the caller hands over no more steps.
  virtual bool Failed() const = 0;
};

// The sink that rewrites the file. It counts the matches, notices the first step whose
// output differs from its input, and only from then on writes, through the platform's file
// rewriter: a file whose new bytes equal its old ones is never opened for writing, and a
// failed write never touches the original.
class CFileContentSink final : public CContentSink {
 public:
  // data: the file's bytes as read. With write false the sink only counts (a dry run).
  CFileContentSink(std::string path, const char* data, bool write);
  // The file as the walk opened it: the rewriter works on these descriptors (see
  // CFileRewriter), which the sink does not own. path is for messages.
  CFileContentSink(std::string path, int dirFd, std::string name, int originalFd, const char* data, bool write);
  ~CFileContentSink() override;
  CFileContentSink(const CFileContentSink&) = delete;
  CFileContentSink& operator=(const CFileContentSink&) = delete;

  // Also keeps the new contents in out, exactly as they are (or would be) written, for a
  // preview. out is left empty while nothing differs. Call before the first Put.
  void CollectInto(std::string* out) {
    m_pCollect = out;
    if (out) out->clear();
  }

  void Put(const char* from, const char* to, const char* piece, std::size_t length, bool matched) override;
  // Writes the rest of the data up to end and puts the new contents in place. False when
  // anything failed; the original file is then as it was.
  bool Finish(const char* end) override { return FinishWrites(end) && Commit(); }
  // For data read a window at a time: the input before keep (the current step's start)
  // is about to go, and the byte at keep moves to moved. What is pending before keep is
  // written now; while nothing has changed it is left in the file, and copied from there
  // (the original descriptor) should a change come.
  void Slide(const char* keep, const char* moved);
  // The two halves of Finish. After FinishWrites the new contents are whole in the
  // temporary file and the data is no longer needed.
  bool FinishWrites(const char* end);
  bool Commit();
  // After FinishWrites: the rewriter holding the new contents, for the caller to commit
  // (CFileRewriter::Commit). Null when there is nothing to put in place.
  std::unique_ptr<CFileRewriter> TakeWriter();

  // With false, attributes that cannot be kept do not stop the rewrite (the user asked so).
  void SetRequireAttributes(bool require) { m_bRequireAttributes = require; }
  // The rewriter hands the original to keeper before replacing it (the undo journal).
  void SetKeeper(COriginalKeeper* keeper) { m_pKeeper = keeper; }
  // The original as it was when its reading began (CFileRewriter::SetReadVersion).
  void SetReadVersion(const FileVersion& version) { m_readVersion = version; }

  bool Failed() const override { return m_bFailed; }
  // Why the rewrite failed, where it did.
  RewriteFailure Failure() const { return m_failure; }
  int Error() const { return m_nError; }
  // The new contents kept for a preview did not fit in memory (Error is ENOMEM).
  bool CollectFailed() const { return m_bCollectFailed; }
  bool Changed() const { return m_bChanged; }
  std::size_t Replacements() const { return m_nReplacements; }

 private:
  bool Write(const char* p, std::size_t size);
  // Writes (and collects) the file's first m_nLeftInFile bytes, read from the original.
  bool CopyLeftInFile();
  // Appends to the preview's copy; false (the sink failed) when memory runs out.
  bool Collect(const char* p, std::size_t size);
  void Fail();

  std::string m_strPath;
  std::string m_strName;
  int m_dirFd = -1;
  int m_originalFd = -1;
  bool m_bRequireAttributes = true;
  COriginalKeeper* m_pKeeper = nullptr;
  FileVersion m_readVersion;
  RewriteFailure m_failure = RewriteFailure::None;
  const char* m_pPending;  // first input byte not yet written
  std::uint64_t m_nLeftInFile = 0;  // unchanged bytes before the data, not held (Slide)
  bool m_bWrite;
  bool m_bChanged = false;
  bool m_bFailed = false;
  bool m_bCollectFailed = false;
  int m_nError = 0;
  std::size_t m_nReplacements = 0;
  std::unique_ptr<CFileRewriter> m_writer;
  std::string* m_pCollect = nullptr;
};

}  // namespace tarnel
