// The worker's side of the content threads (engine/contents_pool.h): which files go there,
// and how their results, and the entries met between them, come back out in the walk's
// order. A file is opened and locked here on the worker's thread, as the walk meets it; a
// content thread reads, guesses, replaces and writes its new copy; back here, in order,
// the copy is put in place, recorded and reported exactly as if it had been made here.
// Anything that must see earlier files finished first (a rename, a listing of a folder
// holding one of them, a file met again, a shortcut, the end) settles them before it goes on.
#include "engine/pooled_contents.h"

#include "engine/content_window.h"

namespace tarnel {

void CTarnelThread::StartContentsPool() {
  m_pooled.reset();
  if (!m_options.bContents || m_options.bPreview || !m_conversionCodes.empty()) return;
  const unsigned threads = ContentWorkerCount(m_options);
  if (threads < 2) return;
  // The core is shared from here on: everything it builds lazily is built now.
  if (m_core.MayPass() && !m_core.HasStepTables()) m_core.BuildStepTables();
  try {
    auto pooled = std::make_unique<PooledContents>(threads, CContentWindow::ConfiguredSize());
    if (!pooled->pool.Start()) return;  // no thread to be had: all on this one
    m_pooled = std::move(pooled);
    // The content threads took the reading and writing off this thread: it now has time to
    // put each copy in place itself.
    m_commits.SetInline(true);
  } catch (const std::bad_alloc&) {
    m_pooled.reset();
  }
}

bool CTarnelThread::HandToPool(const std::string& path, std::unique_ptr<ContentsFile>& file, EncodingState state) {
  if (!m_pooled) return false;
  // Only files the walk meets in a folder. A path a caller names is replaced at once, and
  // so is a file the user named as a target: the progress follows it step by step.
  std::unique_ptr<PooledContents::Job> job;
  if (m_pPlace != nullptr && m_pPlace->path == path && !m_pPlace->followed && file->size >= 0 &&
      static_cast<std::uint64_t>(file->size) <= m_pooled->largestPooled) {
    EntryIdentity folderId;
    // The job keeps a descriptor of its folder of its own: the walk closes its own once
    // the folder is listed through, maybe before the job is done.
    bool kept = false;
    if (file->folder == &file->ownFolder) {
      kept = file->folder->Identity(folderId);
    } else if (ShareFolder(*file->folder)) {
      file->sharedFolder = m_pooled->sharedFolder;
      file->folder = file->sharedFolder.get();
      folderId = {m_pooled->sharedFolderId.first, m_pooled->sharedFolderId.second};
      kept = true;
    }
    if (kept) {
      try {
        job = std::make_unique<PooledContents::Job>(*this, *m_pooled, path, file, state);
      } catch (const std::bad_alloc&) {
        job.reset();
      }
      if (job) job->folderId = {folderId.device, folderId.inode};
    }
  }
  if (job) {
    while (m_pooled->pool.Full()) DeliverContents(true, true);
    if (!m_pooled->Remember(*job)) {
      file = std::move(job->file);
      job.reset();
    }
  }
  if (job) {
    std::unique_ptr<CContentsPool::Item> item = std::move(job);
    if (m_pooled->pool.Submit(item)) {
      DeliverContents(false, true);
      return true;
    }
    auto& back = static_cast<PooledContents::Job&>(*item);
    m_pooled->Forget(back);
    file = std::move(back.file);
  }
  // Replaced on this thread: after every file before it, as a single thread would.
  SettleContents();
  return false;
}

bool CTarnelThread::ShareFolder(const CDirHandle& walkFolder) {
  if (m_pooled->walkFolder == &walkFolder && m_pooled->sharedFolder) return true;
  m_pooled->walkFolder = nullptr;
  m_pooled->sharedFolder.reset();
  std::shared_ptr<CDirHandle> own;
  try {
    own = std::make_shared<CDirHandle>();
  } catch (const std::bad_alloc&) {
    return false;
  }
  EntryIdentity id;
  if (!own->OpenChild(walkFolder, ".", false) || !own->Identity(id)) return false;
  m_pooled->walkFolder = &walkFolder;
  m_pooled->sharedFolder = std::move(own);
  m_pooled->sharedFolderId = {id.device, id.inode};
  return true;
}

void CTarnelThread::DropSharedFolder(const CDirHandle& folder) {
  if (!m_pooled || m_pooled->walkFolder != &folder) return;
  m_pooled->walkFolder = nullptr;
  m_pooled->sharedFolder.reset();
}

void CTarnelThread::DeliverContents(bool wait, bool keepFed) {
  if (!m_pooled) return;
  for (bool first = true;; first = false) {
    // Finishing a file (putting it in place, recording it) takes this thread a while; the
    // content threads must not run dry meanwhile, or they wait idle for the walk.
    if (keepFed && !first && m_pooled->pool.Waiting() < m_pooled->pool.Workers()) return;
    std::unique_ptr<CContentsPool::Item> item = m_pooled->pool.TakeFront(wait && first);
    if (!item) return;
    m_bDelivering = true;
    static_cast<PooledContents::Item&>(*item).Finish(*this);
    m_bDelivering = false;
  }
}

void CTarnelThread::SettleContents() {
  if (m_bDelivering) return;  // finishing one already: those before it are done
  while (m_pooled && !m_pooled->pool.Empty()) DeliverContents(true, false);
}

void CTarnelThread::SettleContentsIn(const CDirHandle& folder) {
  if (!m_pooled || m_pooled->pool.Empty()) return;
  EntryIdentity id;
  // A folder met again (named twice, or inside another target) would list the new copies
  // being written there.
  if (!folder.Identity(id) || m_pooled->folders.count({id.device, id.inode}) != 0) SettleContents();
}

void CTarnelThread::Post(ReportEntry entry, bool afterCommit) {
  if (m_pooled && !m_bDelivering && !m_pooled->pool.Empty()) {
    try {
      std::unique_ptr<CContentsPool::Item> item = std::make_unique<PooledContents::Entry>(entry, afterCommit);
      if (m_pooled->pool.Append(item)) return;
    } catch (const std::bad_alloc&) {
    }
    SettleContents();  // no room to queue it: everything before it goes out first
  }
  if (afterCommit) FinishCommit();
  Tell(std::move(entry));
}

void CTarnelThread::EndContentsPool() {
  SettleContents();
  m_pooled.reset();
  m_commits.SetInline(false);
}

}  // namespace tarnel
