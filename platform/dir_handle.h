// A folder opened once and then worked in by the names it holds: listed, stat-ed, opened
// and renamed relative to its descriptor, never through a path resolved again. An entry
// swapped for a symbolic link after the folder was opened is found (ELOOP, ENOTDIR), not
// followed. No function throws; failures come back as false (or -1) with the errno value
// in *error (when given).
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace tarnel {

// Device and inode: what makes an entry the same entry.
struct EntryIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool operator==(const EntryIdentity& other) const = default;
};

class CDirHandle {
 public:
  CDirHandle() = default;
  ~CDirHandle() { Close(); }
  CDirHandle(CDirHandle&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }
  CDirHandle& operator=(CDirHandle&& other) noexcept;
  CDirHandle(const CDirHandle&) = delete;
  CDirHandle& operator=(const CDirHandle&) = delete;

  // The folder a path names, links followed (as the user named it); "" is the current folder.
  bool OpenPath(const std::string& path, int* error = nullptr);
  // The folder name in parent. With follow false a link there fails with ELOOP and anything
  // but a folder with ENOTDIR; with follow true a link is followed (a target the user named).
  bool OpenChild(const CDirHandle& parent, const std::string& name, bool follow, int* error = nullptr);
  void Close();

  bool IsOpen() const { return m_fd >= 0; }
  int Fd() const { return m_fd; }
  bool Identity(EntryIdentity& out, int* error = nullptr) const;

  // Every entry but "." and "..", names as readdir gives them, in its order.
  bool List(std::vector<DirEntry>& entries, int* error = nullptr) const;
  // The kind of the entry name, a link taken as a link unless follow; identity when given.
  // Missing with *error set when it cannot be stat-ed (ENOENT, EACCES, ELOOP, ...).
  EntryKind StatChild(const std::string& name, bool follow, EntryIdentity* identity = nullptr,
                      int* error = nullptr) const;
  // Opens the regular file name for reading, O_NOFOLLOW and O_NONBLOCK (a pipe swapped in
  // never blocks), and checks on the descriptor that it is a regular file: a link gives
  // ELOOP, a folder EISDIR, anything else ENODEV. Returns the descriptor (close-on-exec)
  // and its stat in *info, or -1.
  int OpenFileForReading(const std::string& name, struct stat* info, int* error = nullptr) const;
  // Renames from to to within this folder, never replacing an entry (renameat2 with
  // RENAME_NOREPLACE; where the file system lacks that flag, link and unlink for anything
  // but a folder).
  bool RenameChild(const std::string& from, const std::string& to, int* error = nullptr) const;

 private:
  int m_fd = -1;
};

// Reads a whole open file (see ReadWholeFile); the descriptor stays open.
// sizeHint: the size an fstat of the caller found, which then needs no fstat here (-1: none).
bool ReadWholeFd(int fd, std::string& bytes, int* error = nullptr, std::size_t padding = 0,
                 std::int64_t sizeHint = -1);

// Raises the soft limit of open descriptors to the hard limit: a walk holds one per
// folder level.
void RaiseOpenFileLimit();

}  // namespace tarnel
