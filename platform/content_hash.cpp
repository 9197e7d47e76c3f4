// XXH3 from libxxhash: a fast non-cryptographic hash is enough to tell whether a file still
// holds the bytes a run wrote (a user's edit, not an attacker's collision). The dispatch
// header sends the updates to the library's AVX2 or AVX-512 code where the processor has it.
#include <xxhash.h>
#include <xxh_x86dispatch.h>

#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/file_system.h"

namespace tarnel {

CContentHash::CContentHash() {
  XXH3_state_t* state = XXH3_createState();
  if (state != nullptr && XXH3_64bits_reset(state) == XXH_OK) {
    m_pState = state;
  } else if (state != nullptr) {
    XXH3_freeState(state);
  }
}

CContentHash::~CContentHash() {
  if (m_pState != nullptr) XXH3_freeState(static_cast<XXH3_state_t*>(m_pState));
}

void CContentHash::Update(const void* data, std::size_t size) {
  m_nSize += size;
  if (m_pState != nullptr && size != 0) XXH3_64bits_update(static_cast<XXH3_state_t*>(m_pState), data, size);
}

std::uint64_t CContentHash::Digest() const {
  // Without a state no digest is known: 0 then matches nothing a later hash gives but by
  // chance, so a file is never taken for unchanged on its account alone (its size counts too).
  return m_pState != nullptr ? XXH3_64bits_digest(static_cast<const XXH3_state_t*>(m_pState)) : 0;
}

bool HashFileBytes(int fd, std::uint64_t& hash, std::uint64_t& size, int* error) {
  CContentHash digest;
  std::string block(std::size_t{1} << 20, '\0');
  off_t at = 0;
  for (;;) {
    const ssize_t n = pread(fd, block.data(), block.size(), at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      if (error != nullptr) *error = errno;
      return false;
    }
    if (n == 0) break;
    digest.Update(block.data(), static_cast<std::size_t>(n));
    at += n;
  }
  hash = digest.Digest();
  size = digest.Size();
  return true;
}

}  // namespace tarnel
