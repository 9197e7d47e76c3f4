/*
 * Turns the bytes of a shell link into a ShellLink and back. ParseShellLink walks the sections in
 * file order, with the header flags saying which are there, and hands the ID list to SplitIdList
 * and the link info to ParseLinkInfo, which in turn checks its volume id and network link. Their
 * split results are thrown away; the link keeps the raw bytes. SerializeShellLink follows the same
 * flags and order, so whoever edits a link must keep flags and contents in step. BuildLinkInfo and
 * BuildNetworkLink lay out edited parts so that the matching parser accepts them.
 */
#include "engine/shell_link.h"

#include <cstring>

namespace tarnel {
namespace {

// {00021401-0000-0000-C000-000000000046} as stored.
constexpr unsigned char kLinkClsid[16] = {0x01, 0x14, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                                          0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};

// Fixed header sizes, in 4-byte fields: link info has seven (0x1C), or nine (0x24) with the two
// UTF-16 offsets; a network link has five (0x14) or seven (0x1C).
constexpr std::uint32_t kLinkInfoMinHeader = 0x1C;
constexpr std::uint32_t kLinkInfoUnicodeHeader = 0x24;
constexpr std::uint32_t kNetworkLinkMinSize = 0x14;
constexpr std::uint32_t kNetworkLinkUnicodeHeader = 0x1C;
constexpr std::uint32_t kVolumeIdMinSize = 0x10;

// A zero-terminated code page string that starts at offset and ends before limit.
bool ReadCString(std::string_view bytes, std::size_t offset, std::size_t limit, std::string& out) {
  // Even an empty string needs its zero byte inside the limit, so offset == limit fails.
  if (offset >= limit || limit > bytes.size()) return false;
  const std::size_t end = bytes.find('\0', offset);
  // The search runs to the end of bytes, so a zero found at or past limit must still be refused.
  if (end == std::string_view::npos || end >= limit) return false;
  out.assign(bytes.substr(offset, end - offset));
  return true;
}

// A zero-terminated UTF-16LE string, by the same rules.
bool ReadWString(std::string_view bytes, std::size_t offset, std::size_t limit, std::u16string& out) {
  // An offset at or past limit needs no test of its own: the loop then does not run and the result
  // is false. On failure out may hold the units read so far.
  if (limit > bytes.size()) return false;
  out.clear();
  for (std::size_t p = offset; p + 2 <= limit; p += 2) {
    const char16_t unit = static_cast<char16_t>(ReadLe16(bytes, p));
    if (unit == 0) return true;
    out.push_back(unit);
  }
  return false;
}

// Only the verdict counts here; the label is read to prove that it ends inside the structure and
// is then dropped.
bool CheckVolumeId(std::string_view volume) {
  if (volume.size() < kVolumeIdMinSize || ReadLe32(volume, 0) != volume.size()) return false;
  const std::uint32_t labelOffset = ReadLe32(volume, 12);
  std::string label;
  // A label offset of exactly 0x14 is a marker, not a position: the real offset, of a UTF-16
  // label, is then in the field at 16, which takes a structure of at least 0x14 bytes.
  if (labelOffset != 0x14) return ReadCString(volume, labelOffset, volume.size(), label);
  if (volume.size() < 0x14) return false;
  std::u16string wideLabel;
  return ReadWString(volume, ReadLe32(volume, 16), volume.size(), wideLabel);
}

void AppendCString(std::string& out, std::string_view text) {
  out.append(text);
  out.push_back('\0');
}

void AppendWString(std::string& out, std::u16string_view text) {
  out += Utf16ToLe(text);
  AppendLe16(out, 0);
}

}  // namespace

// ---- Little-endian access ----

std::uint16_t ReadLe16(std::string_view bytes, std::size_t offset) {
  // Plain char may be signed, and a byte such as 0xFF would then spread ones over the higher bits.
  // No range check is made: the caller must know that offset + 2 bytes exist. Reading byte by byte
  // also allows odd offsets.
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data()) + offset;
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::uint32_t ReadLe32(std::string_view bytes, std::size_t offset) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data()) + offset;
  // Each byte is widened before the shift; as an int, a top byte of 0x80 or more would not fit
  // after << 24.
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// Writes the low 16 bits and drops the rest, so 0x12345 goes out as 45 23. Callers that write a
// size or count must keep it within 0xFFFF.
void AppendLe16(std::string& out, std::uint32_t value) {
  out.push_back(static_cast<char>(value & 0xFF));
  out.push_back(static_cast<char>((value >> 8) & 0xFF));
}

void AppendLe32(std::string& out, std::uint32_t value) {
  AppendLe16(out, value & 0xFFFF);
  AppendLe16(out, value >> 16);
}

// Overwrites in place and does not grow out, so the four bytes must already exist; the builders
// create a zero-filled header first.
void PutLe32(std::string& out, std::size_t offset, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out[offset + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

std::u16string Utf16FromLe(std::string_view bytes) {
  std::u16string text;
  text.reserve(bytes.size() / 2);
  // An odd last byte is dropped. Surrogates are copied as single units, unchecked.
  for (std::size_t p = 0; p + 2 <= bytes.size(); p += 2) text.push_back(static_cast<char16_t>(ReadLe16(bytes, p)));
  return text;
}

std::string Utf16ToLe(std::u16string_view text) {
  std::string bytes;
  bytes.reserve(text.size() * 2);
  for (char16_t unit : text) AppendLe16(bytes, unit);
  return bytes;
}

// ---- The link ----

std::uint32_t LinkStringFlag(int index) {
  // The order must match LinkStringIndex, as the index picks the entry directly; it has to lie in
  // 0 to LNK_STR_COUNT - 1.
  static constexpr std::uint32_t kFlags[LNK_STR_COUNT] = {
      LNK_HAS_NAME, LNK_HAS_RELATIVE_PATH, LNK_HAS_WORKING_DIR, LNK_HAS_ARGUMENTS, LNK_HAS_ICON_LOCATION};
  return kFlags[index];
}

// The accessors work on the raw header, so it must be filled first; in a default ShellLink it is
// empty.
std::uint32_t ShellLink::Flags() const { return ReadLe32(header, 20); }
void ShellLink::SetFlags(std::uint32_t flags) { PutLe32(header, 20, flags); }
std::uint32_t ShellLink::FileAttributes() const { return ReadLe32(header, 24); }

// The items are views into idList, which must stay alive and unchanged while they are used. For 04
// 00 AA BB 00 00 the first size, 4, just fits (6 - 0 - 2), and the zero at position 4 ends the
// list at byte 6: one item, true. An empty idList is refused, a lone terminal id gives no items.
bool SplitIdList(std::string_view idList, std::vector<std::string_view>& items) {
  items.clear();
  std::size_t pos = 0;
  while (pos + 2 <= idList.size()) {
    const std::uint16_t size = ReadLe16(idList, pos);
    if (size == 0) return pos + 2 == idList.size();
    // Room must stay for the terminal id after the item.
    if (size < 2 || size > idList.size() - pos - 2) return false;
    items.push_back(idList.substr(pos, size));
    pos += size;
  }
  return false;
}

bool ParseShellLink(std::string_view bytes, ShellLink& link) {
  // The old contents go first, so bytes must not point into link's own strings.
  link = ShellLink{};
  if (bytes.size() < LNK_HEADER_SIZE || ReadLe32(bytes, 0) != LNK_HEADER_SIZE ||
      std::memcmp(bytes.data() + 4, kLinkClsid, sizeof kLinkClsid) != 0)
    return false;
  link.header.assign(bytes.substr(0, LNK_HEADER_SIZE));
  const std::uint32_t flags = link.Flags();
  std::size_t pos = LNK_HEADER_SIZE;
  // Each advance of pos comes after a check that so many bytes are left, so this unsigned
  // subtraction cannot wrap.
  const auto remaining = [&] { return bytes.size() - pos; };

  if (flags & LNK_HAS_ID_LIST) {
    if (remaining() < 2) return false;
    // This size does not count its own two bytes, unlike the link-info size below, where pos
    // therefore stays on the size field.
    const std::size_t size = ReadLe16(bytes, pos);
    pos += 2;
    if (remaining() < size) return false;
    link.idList.assign(bytes.substr(pos, size));
    std::vector<std::string_view> items;
    if (!SplitIdList(link.idList, items)) return false;
    pos += size;
  }
  if (flags & LNK_HAS_LINK_INFO) {
    if (remaining() < 4) return false;
    const std::size_t size = ReadLe32(bytes, pos);
    if (size < kLinkInfoMinHeader || remaining() < size) return false;
    link.linkInfo.assign(bytes.substr(pos, size));
    LinkInfoParts parts;
    if (!ParseLinkInfo(link.linkInfo, parts)) return false;
    pos += size;
  }
  const std::size_t unitSize = (flags & LNK_IS_UNICODE) ? 2 : 1;
  for (int i = 0; i < LNK_STR_COUNT; ++i) {
    if (!(flags & LinkStringFlag(i))) continue;
    if (remaining() < 2) return false;
    // The count is in characters: 5 means 10 bytes in a Unicode link and 5 bytes otherwise.
    const std::size_t size = ReadLe16(bytes, pos) * unitSize;
    pos += 2;
    if (remaining() < size) return false;
    // Set for a count of zero too, so an empty string stays distinct from a missing one.
    link.strings[i].present = true;
    link.strings[i].raw.assign(bytes.substr(pos, size));
    pos += size;
  }
  for (;;) {
    if (remaining() < 4) return false;
    const std::uint32_t size = ReadLe32(bytes, pos);
    // Any size from 0 to 3 ends the list, and the four bytes are kept as read because they need
    // not be zero.
    if (size < 4) {
      link.terminal.assign(bytes.substr(pos, 4));
      link.trailing.assign(bytes.substr(pos + 4));
      return true;
    }
    // Sizes 4 to 7 leave no room for the signature. The minimum of 8 also makes each round move
    // forward.
    if (size < 8 || remaining() < size) return false;
    // The signature is a copy for lookups; writing uses the block's bytes alone.
    link.blocks.push_back({ReadLe32(bytes, pos + 4), std::string(bytes.substr(pos, size))});
    pos += size;
  }
}

// The flags decide, not the contents or LinkString::present: a string whose flag is clear is left
// out. A set ID-list flag needs at least the terminal id in idList, or the result will not parse
// again.
std::string SerializeShellLink(const ShellLink& link) {
  const std::uint32_t flags = link.Flags();
  std::string out = link.header;
  if (flags & LNK_HAS_ID_LIST) {
    AppendLe16(out, static_cast<std::uint32_t>(link.idList.size()));
    out += link.idList;
  }
  if (flags & LNK_HAS_LINK_INFO) out += link.linkInfo;
  const std::size_t unitSize = (flags & LNK_IS_UNICODE) ? 2 : 1;
  for (int i = 0; i < LNK_STR_COUNT; ++i) {
    if (!(flags & LinkStringFlag(i))) continue;
    // Raw is measured in the units that LNK_IS_UNICODE announces, so changing that flag means
    // converting each present string as well.
    AppendLe16(out, static_cast<std::uint32_t>(link.strings[i].raw.size() / unitSize));
    out += link.strings[i].raw;
  }
  for (const LinkExtraBlock& block : link.blocks) out += block.bytes;
  // A link that was not parsed has no terminal block; four zero bytes supply one that
  // ParseShellLink accepts.
  out += link.terminal.empty() ? std::string(4, '\0') : link.terminal;
  out += link.trailing;
  return out;
}

// ---- Link info ----

bool ParseLinkInfo(std::string_view bytes, LinkInfoParts& parts) {
  parts = LinkInfoParts{};
  const std::size_t size = bytes.size();
  if (size < kLinkInfoMinHeader || ReadLe32(bytes, 0) != size) return false;
  parts.headerSize = ReadLe32(bytes, 4);
  // Sizes between the two forms are refused: a header of 0x20 bytes would hold just one of the two
  // UTF-16 offsets.
  if (parts.headerSize > size ||
      (parts.headerSize != kLinkInfoMinHeader && parts.headerSize < kLinkInfoUnicodeHeader))
    return false;
  parts.flags = ReadLe32(bytes, 8);
  const std::uint32_t volumeOffset = ReadLe32(bytes, 12);
  const std::uint32_t localOffset = ReadLe32(bytes, 16);
  const std::uint32_t networkOffset = ReadLe32(bytes, 20);
  const std::uint32_t suffixOffset = ReadLe32(bytes, 24);
  const bool unicodeHeader = parts.headerSize >= kLinkInfoUnicodeHeader;
  const std::uint32_t localUnicodeOffset = unicodeHeader ? ReadLe32(bytes, 28) : 0;
  const std::uint32_t suffixUnicodeOffset = unicodeHeader ? ReadLe32(bytes, 32) : 0;
  if (parts.headerSize > kLinkInfoUnicodeHeader)
    parts.extraHeader.assign(bytes.substr(kLinkInfoUnicodeHeader, parts.headerSize - kLinkInfoUnicodeHeader));
  // Every part lies after the header and inside the structure.
  const auto inBody = [&](std::uint32_t offset) { return offset >= parts.headerSize && offset < size; };

  if (parts.flags & LI_VOLUME_AND_LOCAL_PATH) {
    // The inBody test has to come first, since it keeps size - volumeOffset from wrapping.
    if (!inBody(volumeOffset) || size - volumeOffset < kVolumeIdMinSize) return false;
    const std::uint32_t volumeSize = ReadLe32(bytes, volumeOffset);
    if (volumeSize < kVolumeIdMinSize || volumeSize > size - volumeOffset) return false;
    parts.volumeId.assign(bytes.substr(volumeOffset, volumeSize));
    if (!CheckVolumeId(parts.volumeId)) return false;
    if (!inBody(localOffset) || !ReadCString(bytes, localOffset, size, parts.localBasePath)) return false;
    // Zero means that there is no UTF-16 copy. The has... fields keep that apart from a copy that
    // is empty.
    if (localUnicodeOffset != 0) {
      if (!inBody(localUnicodeOffset) || !ReadWString(bytes, localUnicodeOffset, size, parts.localBasePathUnicode))
        return false;
      parts.hasLocalBasePathUnicode = true;
    }
  }
  if (parts.flags & LI_NETWORK_AND_SUFFIX) {
    if (!inBody(networkOffset) || size - networkOffset < kNetworkLinkMinSize) return false;
    const std::uint32_t networkSize = ReadLe32(bytes, networkOffset);
    if (networkSize < kNetworkLinkMinSize || networkSize > size - networkOffset) return false;
    parts.networkLink.assign(bytes.substr(networkOffset, networkSize));
    NetworkLinkParts network;
    if (!ParseNetworkLink(parts.networkLink, network)) return false;
  }
  // The suffix belongs to the local and the network form alike, so it is read whatever the flags
  // say.
  if (suffixOffset != 0 && (!inBody(suffixOffset) || !ReadCString(bytes, suffixOffset, size, parts.commonPathSuffix)))
    return false;
  if (suffixUnicodeOffset != 0) {
    if (!inBody(suffixUnicodeOffset) ||
        !ReadWString(bytes, suffixUnicodeOffset, size, parts.commonPathSuffixUnicode))
      return false;
    parts.hasCommonPathSuffixUnicode = true;
  }
  return true;
}

// Offsets and sizes are computed afresh; parts.headerSize only chooses between the short and the
// long header. With a network link of 0x20 bytes, a short header and an empty suffix, the link
// lands at 0x1C, the suffix at 0x3C, and the total is 0x3D.
std::string BuildLinkInfo(const LinkInfoParts& parts) {
  const bool unicodeHeader = parts.headerSize >= kLinkInfoUnicodeHeader;
  const bool local = parts.flags & LI_VOLUME_AND_LOCAL_PATH;
  const bool network = parts.flags & LI_NETWORK_AND_SUFFIX;
  std::string out(unicodeHeader ? kLinkInfoUnicodeHeader : kLinkInfoMinHeader, '\0');
  // Must precede the header size below, which is taken from the length so far: 4 extra bytes give
  // 0x28.
  if (unicodeHeader) out += parts.extraHeader;
  PutLe32(out, 4, static_cast<std::uint32_t>(out.size()));
  PutLe32(out, 8, parts.flags);
  // Stores the current end as a part's offset, so it has to be called right before that part is
  // appended.
  const auto mark = [&](std::size_t field) { PutLe32(out, field, static_cast<std::uint32_t>(out.size())); };
  if (local) {
    mark(12);
    out += parts.volumeId;
    mark(16);
    AppendCString(out, parts.localBasePath);
  }
  if (network) {
    mark(20);
    // Copied whole: the offsets inside a network link count from its own start and stay right
    // wherever it lands.
    out += parts.networkLink;
  }
  mark(24);
  AppendCString(out, parts.commonPathSuffix);
  if (unicodeHeader) {
    // Without a mark the offset stays zero, which ParseLinkInfo reads as no UTF-16 copy.
    if (local && parts.hasLocalBasePathUnicode) {
      mark(28);
      AppendWString(out, parts.localBasePathUnicode);
    }
    if (parts.hasCommonPathSuffixUnicode) {
      mark(32);
      AppendWString(out, parts.commonPathSuffixUnicode);
    }
  }
  PutLe32(out, 0, static_cast<std::uint32_t>(out.size()));
  return out;
}

bool ParseNetworkLink(std::string_view bytes, NetworkLinkParts& parts) {
  parts = NetworkLinkParts{};
  const std::size_t size = bytes.size();
  if (size < kNetworkLinkMinSize || ReadLe32(bytes, 0) != size) return false;
  parts.flags = ReadLe32(bytes, 4);
  const std::uint32_t netNameOffset = ReadLe32(bytes, 8);
  const std::uint32_t deviceOffset = ReadLe32(bytes, 12);
  parts.providerType = ReadLe32(bytes, 16);
  // No flag tells the two header forms apart; the name's offset does. At 0x14 the name directly
  // follows five fields, while anything larger means that two UTF-16 offsets come in between.
  parts.hasUnicode = netNameOffset > kNetworkLinkMinSize;
  const std::uint32_t headerSize = parts.hasUnicode ? kNetworkLinkUnicodeHeader : kNetworkLinkMinSize;
  if (size < headerSize) return false;
  const auto inBody = [&](std::uint32_t offset) { return offset >= headerSize && offset < size; };
  if (!inBody(netNameOffset) || !ReadCString(bytes, netNameOffset, size, parts.netName)) return false;
  // Without flag 1 the device offset is ignored, whatever it holds.
  if ((parts.flags & 1) && (!inBody(deviceOffset) || !ReadCString(bytes, deviceOffset, size, parts.deviceName)))
    return false;
  if (parts.hasUnicode) {
    const std::uint32_t netNameUnicodeOffset = ReadLe32(bytes, 20);
    const std::uint32_t deviceUnicodeOffset = ReadLe32(bytes, 24);
    if (netNameUnicodeOffset != 0 &&
        (!inBody(netNameUnicodeOffset) || !ReadWString(bytes, netNameUnicodeOffset, size, parts.netNameUnicode)))
      return false;
    if ((parts.flags & 1) && deviceUnicodeOffset != 0 &&
        (!inBody(deviceUnicodeOffset) || !ReadWString(bytes, deviceUnicodeOffset, size, parts.deviceNameUnicode)))
      return false;
  }
  return true;
}

std::string BuildNetworkLink(const NetworkLinkParts& parts) {
  std::string out(parts.hasUnicode ? kNetworkLinkUnicodeHeader : kNetworkLinkMinSize, '\0');
  PutLe32(out, 4, parts.flags);
  PutLe32(out, 16, parts.providerType);
  const auto mark = [&](std::size_t field) { PutLe32(out, field, static_cast<std::uint32_t>(out.size())); };
  // The name comes first, at 0x14 or 0x1C, and that offset is how ParseNetworkLink recognises the
  // form. A short header with a 5-byte name and no device ends at 0x1A.
  mark(8);
  AppendCString(out, parts.netName);
  if (parts.flags & 1) {
    mark(12);
    AppendCString(out, parts.deviceName);
  }
  if (parts.hasUnicode) {
    // Written even when the name is empty, as a bare terminator; the reader then gets an empty
    // string.
    mark(20);
    AppendWString(out, parts.netNameUnicode);
    if (parts.flags & 1) {
      mark(24);
      AppendWString(out, parts.deviceNameUnicode);
    }
  }
  PutLe32(out, 0, static_cast<std::uint32_t>(out.size()));
  return out;
}

}  // namespace tarnel
