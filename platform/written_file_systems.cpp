#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <map>
#include <mutex>
#include <vector>

#include "platform/file_system.h"
#include "platform/posix_detail.h"

namespace tarnel {
namespace {

// A sync is asked for in the background after this many bytes were handed to the disk.
// A disk's cache flush takes longer the more it holds unflushed: on a virtual disk, one
// flush after 200 MB took 130 ms, a flush every 32 MB 6 ms each. Of 8, 16, 32 and 64 MB,
// 8 and 16 gave the shortest runs there; the larger of the two syncs half as often.
constexpr std::uint64_t kBackgroundSyncBytes = std::uint64_t{16} << 20;

// A file system that cannot fsync a folder (some network and FUSE ones) has lost nothing:
// the closing syncfs still decides.
bool FlushNotOffered(int error) {
  return error == EINVAL || error == EROFS || error == ENOSYS || error == ENOTSUP || error == EOPNOTSUPP;
}

// One open folder per written file system: syncfs needs a descriptor on it, and an open
// descriptor stays valid whatever is renamed meanwhile. While a run writes, a thread of its
// own flushes them every kBackgroundSyncBytes, so that the run's closing sync finds little
// left to wait for.
//
// The background flush is an fsync of the folder, not a syncfs: on ext4 it commits the
// journal where needed (without one, it writes the folder's own blocks) and flushes the
// disk's cache, which is what keeps the closing sync short. syncfs also writes every dirty
// metadata block back in place, and a folder's block under that write holds up each create
// and rename in the folder until it is done: a dozen stalls of 30-45 ms in a run over
// 200 MB. With fsync, the same run was 8% faster (median of 11 alternated runs). The
// closing sync is a syncfs, so nothing is less durable.
struct WrittenFileSystems {
  std::mutex mutex;
  std::map<dev_t, int> folders;
  std::uint64_t unsyncedBytes = 0;
  bool syncWanted = false;
  bool stopping = false;
  // An error of a background flush is kept for the closing sync to report.
  int backgroundError = 0;
  std::condition_variable wake;
  pthread_t syncer{};
  bool syncerStarted = false;

  ~WrittenFileSystems() { StopSyncer(); }

  // Waits for a background sync under way; the folders can be closed afterwards.
  void StopSyncer() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (!syncerStarted) return;
      stopping = true;
    }
    wake.notify_all();
    pthread_join(syncer, nullptr);
    std::lock_guard<std::mutex> lock(mutex);
    syncerStarted = false;
    stopping = false;
    syncWanted = false;
    unsyncedBytes = 0;
  }

  static void* RunSyncer(void* self) {
    static_cast<WrittenFileSystems*>(self)->SyncerLoop();
    return nullptr;
  }

  void SyncerLoop() {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      wake.wait(lock, [this] { return syncWanted || stopping; });
      if (stopping) return;
      syncWanted = false;
      std::vector<int> fds;
      for (const auto& entry : folders) fds.push_back(entry.second);
      lock.unlock();
      int error = 0;
      for (const int fd : fds) {
        if (fsync(fd) != 0 && error == 0 && !FlushNotOffered(errno)) error = errno;
      }
      lock.lock();
      if (backgroundError == 0) backgroundError = error;
    }
  }
};

WrittenFileSystems& Registry() {
  static WrittenFileSystems registry;
  return registry;
}

}  // namespace

void NoteWrittenFile(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return;
  WrittenFileSystems& registry = Registry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  if (registry.folders.count(st.st_dev) != 0) return;
  const std::string folder = S_ISDIR(st.st_mode) ? path : KernelFolderOf(path);
  const int fd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) registry.folders.emplace(st.st_dev, fd);
}

void NoteWrittenEntry(int folderFd, const std::string& name) {
  struct stat st;
  if (fstatat(folderFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return;
  WrittenFileSystems& registry = Registry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  if (registry.folders.count(st.st_dev) != 0) return;
  // syncfs needs a descriptor that is not O_PATH: the folder opened for reading, or else
  // the entry itself.
  int fd = openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) fd = openat(folderFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0) registry.folders.emplace(st.st_dev, fd);
}

void NoteWrittenFolder(int dirFd, std::uint64_t knownDevice) {
  WrittenFileSystems& registry = Registry();
  if (knownDevice != kUnknownDevice) {
    // A file system noted already (every file but the first) costs no system call.
    std::lock_guard<std::mutex> lock(registry.mutex);
    if (registry.folders.count(static_cast<dev_t>(knownDevice)) != 0) return;
  }
  struct stat st;
  if (fstat(dirFd, &st) != 0) return;
  std::lock_guard<std::mutex> lock(registry.mutex);
  if (registry.folders.count(st.st_dev) != 0) return;
  // syncfs refuses an O_PATH descriptor (the walk holds folders so): the folder is then
  // opened again for reading.
  const int flags = fcntl(dirFd, F_GETFL);
  const int fd = flags >= 0 && (flags & O_PATH) != 0 ? openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                                                     : fcntl(dirFd, F_DUPFD_CLOEXEC, 0);
  if (fd >= 0) registry.folders.emplace(st.st_dev, fd);
}

void NoteWriteback(std::uint64_t bytes) {
  WrittenFileSystems& registry = Registry();
  {
    std::lock_guard<std::mutex> lock(registry.mutex);
    registry.unsyncedBytes += bytes;
    if (registry.unsyncedBytes < kBackgroundSyncBytes) return;
    registry.unsyncedBytes = 0;
    registry.syncWanted = true;  // a sync under way is followed by another
    // Where no thread can be had, the closing sync does it all.
    if (!registry.syncerStarted) {
      registry.syncerStarted =
          platform_detail::StartThread(registry.syncer, &WrittenFileSystems::RunSyncer, &registry);
    }
  }
  registry.wake.notify_one();
}

bool SyncWrittenFileSystems(int* error) {
  WrittenFileSystems& registry = Registry();
  registry.StopSyncer();
  std::lock_guard<std::mutex> lock(registry.mutex);
  int firstError = registry.backgroundError;
  registry.backgroundError = 0;
  for (const auto& [device, fd] : registry.folders) {
    if (syncfs(fd) != 0 && firstError == 0) firstError = errno;
    close(fd);
  }
  registry.folders.clear();
  if (error != nullptr) *error = firstError;
  return firstError == 0;
}

}  // namespace tarnel
