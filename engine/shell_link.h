// The shell-link (.lnk) binary format: a parser that splits a link into its structures and
// checks every size and offset against the file, and a writer that puts them back.
//
// Each structure is kept as the bytes it was read from, so that a link parsed and written
// again without changes comes back byte for byte, unknown extra-data blocks and any bytes
// after the terminal block included. Edits replace whole structures.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarnel {

// Link flags (header offset 20).
inline constexpr std::uint32_t LNK_HAS_ID_LIST = 0x00000001;
inline constexpr std::uint32_t LNK_HAS_LINK_INFO = 0x00000002;
inline constexpr std::uint32_t LNK_HAS_NAME = 0x00000004;
inline constexpr std::uint32_t LNK_HAS_RELATIVE_PATH = 0x00000008;
inline constexpr std::uint32_t LNK_HAS_WORKING_DIR = 0x00000010;
inline constexpr std::uint32_t LNK_HAS_ARGUMENTS = 0x00000020;
inline constexpr std::uint32_t LNK_HAS_ICON_LOCATION = 0x00000040;
inline constexpr std::uint32_t LNK_IS_UNICODE = 0x00000080;
inline constexpr std::uint32_t LNK_FORCE_NO_LINK_INFO = 0x00000100;
inline constexpr std::uint32_t LNK_HAS_EXP_STRING = 0x00000200;

// Extra-data block signatures.
inline constexpr std::uint32_t LNK_BLOCK_ENVIRONMENT = 0xA0000001;
inline constexpr std::uint32_t LNK_BLOCK_CONSOLE = 0xA0000002;
inline constexpr std::uint32_t LNK_BLOCK_TRACKER = 0xA0000003;
inline constexpr std::uint32_t LNK_BLOCK_SPECIAL_FOLDER = 0xA0000005;
inline constexpr std::uint32_t LNK_BLOCK_DARWIN = 0xA0000006;
inline constexpr std::uint32_t LNK_BLOCK_KNOWN_FOLDER = 0xA000000B;
inline constexpr std::uint32_t LNK_BLOCK_VISTA_ID_LIST = 0xA000000C;

inline constexpr std::size_t LNK_HEADER_SIZE = 0x4C;

// The five counted strings, in file order.
enum LinkStringIndex : int {
  LNK_STR_NAME = 0,
  LNK_STR_RELATIVE_PATH,
  LNK_STR_WORKING_DIR,
  LNK_STR_ARGUMENTS,
  LNK_STR_ICON_LOCATION,
  LNK_STR_COUNT
};
std::uint32_t LinkStringFlag(int index);

struct LinkString {
  bool present = false;
  // The characters without the count: code page bytes, or UTF-16LE bytes (two per unit)
  // when the link's strings are Unicode.
  std::string raw;
};

struct LinkExtraBlock {
  std::uint32_t signature = 0;
  std::string bytes;  // the whole block, its size and signature included
};

struct ShellLink {
  std::string header;    // the 76 header bytes
  std::string idList;    // the item ids and the terminal id, without the size field
  std::string linkInfo;  // the whole link-info structure, its size field included
  std::array<LinkString, LNK_STR_COUNT> strings;
  std::vector<LinkExtraBlock> blocks;
  std::string terminal;  // the terminal block (a size below 4), as read
  std::string trailing;  // whatever follows the terminal block

  std::uint32_t Flags() const;
  void SetFlags(std::uint32_t flags);
  std::uint32_t FileAttributes() const;
};

// Splits bytes into a link. Refuses (false) anything whose sizes, offsets or flags do not
// fit the data, including a missing terminal block.
bool ParseShellLink(std::string_view bytes, ShellLink& link);
// The link's bytes. Presence of the optional structures follows the flags in the header.
std::string SerializeShellLink(const ShellLink& link);

// ---- Link info ----
inline constexpr std::uint32_t LI_VOLUME_AND_LOCAL_PATH = 0x1;
inline constexpr std::uint32_t LI_NETWORK_AND_SUFFIX = 0x2;

struct LinkInfoParts {
  std::uint32_t headerSize = 0x1C;
  std::uint32_t flags = 0;
  std::string extraHeader;  // header bytes past the two Unicode offsets (rare)
  std::string volumeId;     // the whole volume-id structure
  std::string localBasePath;          // code page bytes, without the terminator
  std::string networkLink;            // the whole common-network-relative-link structure
  std::string commonPathSuffix;       // code page bytes
  bool hasLocalBasePathUnicode = false;
  std::u16string localBasePathUnicode;
  bool hasCommonPathSuffixUnicode = false;
  std::u16string commonPathSuffixUnicode;
};

// Checks and splits a link-info structure (as kept in ShellLink::linkInfo).
bool ParseLinkInfo(std::string_view bytes, LinkInfoParts& parts);
// Lays the parts out again in the usual order.
std::string BuildLinkInfo(const LinkInfoParts& parts);

struct NetworkLinkParts {
  std::uint32_t flags = 0;  // 1: the device name is valid, 2: the provider type is valid
  std::uint32_t providerType = 0;
  std::string netName;     // code page bytes
  std::string deviceName;  // code page bytes
  bool hasUnicode = false;
  std::u16string netNameUnicode;
  std::u16string deviceNameUnicode;
};
bool ParseNetworkLink(std::string_view bytes, NetworkLinkParts& parts);
std::string BuildNetworkLink(const NetworkLinkParts& parts);

// ---- ID list ----
// The items of an ID list, each with its size field; false when the sizes do not chain
// exactly to the terminal id at the end.
bool SplitIdList(std::string_view idList, std::vector<std::string_view>& items);

// ---- Little-endian access ----
std::uint16_t ReadLe16(std::string_view bytes, std::size_t offset);
std::uint32_t ReadLe32(std::string_view bytes, std::size_t offset);
void AppendLe16(std::string& out, std::uint32_t value);
void AppendLe32(std::string& out, std::uint32_t value);
void PutLe32(std::string& out, std::size_t offset, std::uint32_t value);
std::u16string Utf16FromLe(std::string_view bytes);
std::string Utf16ToLe(std::u16string_view text);

}  // namespace tarnel
