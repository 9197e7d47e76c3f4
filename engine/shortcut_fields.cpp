#include "engine/shortcut_fields.h"

#include <cstring>
#include <vector>

#include "engine/link_text.h"
#include "engine/shell_link.h"
#include "platform/file_system.h"
#include "text/sjis.h"

namespace tarnel {
namespace {

// ---- Shift_JIS path text ----

CharCode CodeAt(std::string_view text, std::size_t pos) {
  const unsigned first = static_cast<unsigned char>(text[pos]);
  if (IsSjisLead(first) && pos + 1 < text.size() && IsSjisTrail(static_cast<unsigned char>(text[pos + 1])))
    return MakeCode(first, static_cast<unsigned char>(text[pos + 1]));
  return static_cast<CharCode>(first);
}

// Components between backslashes; a trail byte 5C inside a double-byte character is no
// separator. Empty components (doubled or trailing separators) are left out.
std::vector<std::string> SplitComponents(std::string_view path) {
  std::vector<std::string> parts;
  std::string part;
  for (std::size_t pos = 0; pos < path.size();) {
    const CharCode code = CodeAt(path, pos);
    const int length = SjisCodeLength(code);
    if (code == '\\') {
      if (!part.empty()) parts.push_back(part);
      part.clear();
    } else {
      part.append(path.substr(pos, length));
    }
    pos += length;
  }
  if (!part.empty()) parts.push_back(part);
  return parts;
}

std::string JoinComponents(const std::vector<std::string>& parts, std::size_t first = 0) {
  std::string joined;
  for (std::size_t i = first; i < parts.size(); ++i) {
    if (i > first) joined.push_back('\\');
    joined += parts[i];
  }
  return joined;
}

bool EndsWithSeparator(std::string_view text) {
  CharCode last = 0;
  for (std::size_t pos = 0; pos < text.size(); pos += SjisCodeLength(last)) last = CodeAt(text, pos);
  return last == '\\';
}

// Windows compares names without regard to the case of ASCII letters.
bool SameName(std::string_view a, std::string_view b) {
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    CharCode ca = CodeAt(a, i), cb = CodeAt(b, j);
    i += SjisCodeLength(ca);
    j += SjisCodeLength(cb);
    if (ca >= 'A' && ca <= 'Z') ca = static_cast<CharCode>(ca + 32);
    if (cb >= 'A' && cb <= 'Z') cb = static_cast<CharCode>(cb + 32);
    if (ca != cb) return false;
  }
  return i == a.size() && j == b.size();
}

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// A path the shell can resolve: "X:\..." or "\\server\share\...". The head is "X:" or
// "\\server\share".
struct WindowsPath {
  std::string head;
  std::vector<std::string> parts;
  bool unc = false;
};

bool ParseWindowsPath(std::string_view path, WindowsPath& out) {
  out = WindowsPath{};
  if (path.size() >= 3 && IsAsciiLetter(path[0]) && path[1] == ':' && path[2] == '\\') {
    out.head.assign(path.substr(0, 2));
    out.parts = SplitComponents(path.substr(3));
    return true;
  }
  if (path.size() > 2 && path[0] == '\\' && path[1] == '\\' && path[2] != '\\') {
    std::vector<std::string> parts = SplitComponents(path.substr(2));
    if (parts.size() < 2) return false;
    out.head = "\\\\" + parts[0] + "\\" + parts[1];
    out.parts.assign(parts.begin() + 2, parts.end());
    out.unc = true;
    return true;
  }
  return false;
}

// Code page bytes of a Shift_JIS text; characters without a code page 932 form become c.
std::string Cp932Form(std::string_view text, char c) {
  std::string out;
  for (std::size_t pos = 0; pos < text.size();) {
    const CharCode code = CodeAt(text, pos);
    const std::string_view one = text.substr(pos, SjisCodeLength(code));
    out.append(HasCp932Form(one) ? one : std::string_view(&c, 1));
    pos += one.size();
  }
  return out;
}

// ---- Reading ----

struct LinkText {
  std::string text;
  bool exact = true;
};

LinkText FromUtf16(std::u16string_view text) {
  LinkText t;
  t.exact = LinkUtf16ToSjis(text, t.text);
  return t;
}

// Code page bytes are code page 932 text, which is Shift_JIS text only where the two
// encodings agree: a character outside that common part (bytes another code page wrote, an
// extension character) would be read through the tables as something else. Where the link
// needs a text in UTF-16 too (a Unicode copy, a long name) it must also survive the
// conversion both ways. A text that fails either test is not exact.
LinkText FromCodePage(std::string_view bytes) {
  std::u16string wide;
  std::string back;
  const bool exact = HasCp932Form(bytes) && LinkSjisToUtf16(bytes, wide) && LinkUtf16ToSjis(wide, back) &&
                     back == bytes;
  return {std::string(bytes), exact};
}

LinkText LinkStringText(const ShellLink& link, int index) {
  const LinkString& s = link.strings[index];
  if (link.Flags() & LNK_IS_UNICODE) return FromUtf16(Utf16FromLe(s.raw));
  return FromCodePage(s.raw);
}

LinkText Join(const LinkText& base, const LinkText& suffix) {
  if (base.text.empty()) return suffix;
  if (suffix.text.empty()) return base;
  LinkText joined{base.text, base.exact && suffix.exact};
  if (!EndsWithSeparator(joined.text)) joined.text.push_back('\\');
  joined.text += suffix.text;
  return joined;
}

constexpr unsigned char kMyComputerClsid[16] = {0xE0, 0x4F, 0xD0, 0x20, 0xEA, 0x3A, 0x69, 0x10,
                                                0xA2, 0xD8, 0x08, 0x00, 0x2B, 0x30, 0x30, 0x9D};
constexpr std::uint32_t kFileEntryExtension = 0xBEEF0004;
constexpr std::size_t kEntryNameOffset = 14;

bool IsComputerItem(std::string_view item) {
  return item.size() >= 20 && static_cast<unsigned char>(item[2]) == 0x1F &&
         std::memcmp(item.data() + 4, kMyComputerClsid, sizeof kMyComputerClsid) == 0;
}

// "X:\" of a volume item, empty when the item is no drive volume.
std::string VolumeItemDrive(std::string_view item) {
  if (item.size() < 6 || (static_cast<unsigned char>(item[2]) & 0x70) != 0x20) return {};
  if (!IsAsciiLetter(item[3]) || item[4] != ':' || item[5] != '\\') return {};
  if (item.size() > 6 && item[6] != '\0') return {};
  return std::string(item.substr(3, 3));
}

bool IsFileEntryItem(std::string_view item) {
  return item.size() > kEntryNameOffset && (static_cast<unsigned char>(item[2]) & 0x70) == 0x30;
}

// The long name of a file-entry extension block at offset, when it holds one.
bool ExtensionLongName(std::string_view item, std::size_t offset, std::u16string& name) {
  const std::size_t size = ReadLe16(item, offset);
  if (size < 20 || size > item.size() - offset) return false;
  const std::string_view block = item.substr(offset, size);
  const unsigned version = ReadLe16(block, 2);
  std::size_t pos = 18 + (version >= 7 ? 18 : 0) + 2 + (version >= 9 ? 4 : 0) + (version >= 8 ? 4 : 0);
  name.clear();
  // The block's last two bytes hold its own offset, not name characters.
  for (; pos + 2 <= size - 2; pos += 2) {
    const char16_t unit = static_cast<char16_t>(ReadLe16(block, pos));
    if (unit == 0) return true;
    name.push_back(unit);
  }
  return false;
}

// The name of a file-entry item: the long name of its extension block, else its primary name.
bool EntryItemName(std::string_view item, LinkText& name) {
  if (!IsFileEntryItem(item)) return false;
  const bool unicodePrimary = static_cast<unsigned char>(item[2]) & 0x04;
  std::size_t end = kEntryNameOffset;
  std::u16string wide;
  if (unicodePrimary) {
    for (; end + 2 <= item.size(); end += 2) {
      const char16_t unit = static_cast<char16_t>(ReadLe16(item, end));
      if (unit == 0) break;
      wide.push_back(unit);
    }
    if (end + 2 > item.size()) return false;
    end += 2;
  } else {
    const std::size_t zero = item.find('\0', kEntryNameOffset);
    if (zero == std::string_view::npos) return false;
    end = zero + 1;
  }
  for (std::size_t offset = end + (end & 1); offset + 8 <= item.size(); offset += 2) {
    std::u16string longName;
    if (ReadLe32(item, offset + 4) == kFileEntryExtension && ExtensionLongName(item, offset, longName) &&
        !longName.empty()) {
      name = FromUtf16(longName);
      return true;
    }
  }
  if (unicodePrimary) {
    name = FromUtf16(wide);
  } else {
    name = FromCodePage(item.substr(kEntryNameOffset, end - 1 - kEntryNameOffset));
  }
  return true;
}

// The path a "computer, volume, file entries" ID list spells; false for any other list.
bool SpellIdList(std::string_view idList, LinkText& path) {
  std::vector<std::string_view> items;
  if (!SplitIdList(idList, items) || items.size() < 2 || !IsComputerItem(items[0])) return false;
  const std::string drive = VolumeItemDrive(items[1]);
  if (drive.empty()) return false;
  path = {drive, true};
  for (std::size_t i = 2; i < items.size(); ++i) {
    LinkText name;
    if (!EntryItemName(items[i], name)) return false;
    if (i > 2) path.text.push_back('\\');
    path.text += name.text;
    path.exact = path.exact && name.exact;
  }
  return true;
}

LinkText NetworkName(const NetworkLinkParts& network) {
  if (network.hasUnicode && !network.netNameUnicode.empty()) return FromUtf16(network.netNameUnicode);
  return FromCodePage(network.netName);
}

bool ReadTarget(const ShellLink& link, LinkText& target) {
  const std::uint32_t flags = link.Flags();
  if ((flags & LNK_HAS_LINK_INFO) && !(flags & LNK_FORCE_NO_LINK_INFO)) {
    LinkInfoParts info;
    if (!ParseLinkInfo(link.linkInfo, info)) return false;
    const LinkText suffix = info.hasCommonPathSuffixUnicode ? FromUtf16(info.commonPathSuffixUnicode)
                                                            : FromCodePage(info.commonPathSuffix);
    // The shell is asked for the network form first.
    if (info.flags & LI_NETWORK_AND_SUFFIX) {
      NetworkLinkParts network;
      if (!ParseNetworkLink(info.networkLink, network)) return false;
      target = Join(NetworkName(network), suffix);
      return true;
    }
    if (info.flags & LI_VOLUME_AND_LOCAL_PATH) {
      const LinkText base = info.hasLocalBasePathUnicode ? FromUtf16(info.localBasePathUnicode)
                                                         : FromCodePage(info.localBasePath);
      target = Join(base, suffix);
      return true;
    }
  }
  if ((flags & LNK_HAS_ID_LIST) && SpellIdList(link.idList, target)) return true;
  // A link to something that is no file-system path (a shell folder, a printer): there is
  // nothing to replace in, and nothing a new text could be written into.
  target = {std::string(), false};
  return true;
}

bool ReadFields(const ShellLink& link, ShortcutFields& fields) {
  LinkText target;
  if (!ReadTarget(link, target)) return false;
  fields.target = {target.text, target.exact};
  const LinkText description = LinkStringText(link, LNK_STR_NAME);
  fields.description = {description.text, description.exact};
  const LinkText workingDir = LinkStringText(link, LNK_STR_WORKING_DIR);
  fields.workingDir = {workingDir.text, workingDir.exact};
  return true;
}

// ---- Writing ----

// Fits the shell's buffers and converts to UTF-16 without loss.
bool ToLinkUtf16(const std::string& text, std::u16string& wide) {
  return LinkSjisToUtf16(text, wide) && wide.size() <= SHORTCUT_MAX_CHARS;
}

// Puts every present string of an ANSI link into UTF-16; false when one of them holds a
// character that code page 932 and Shift_JIS read differently.
bool SwitchToUnicode(ShellLink& link) {
  for (LinkString& s : link.strings) {
    if (!s.present) continue;
    std::u16string wide;
    if (!HasCp932Form(s.raw) || !LinkSjisToUtf16(s.raw, wide)) return false;
    s.raw = Utf16ToLe(wide);
  }
  link.SetFlags(link.Flags() | LNK_IS_UNICODE);
  return true;
}

void SetLinkString(ShellLink& link, int index, const std::string& text) {
  LinkString& s = link.strings[index];
  std::uint32_t flags = link.Flags();
  if (text.empty()) {
    s = LinkString{};
    link.SetFlags(flags & ~LinkStringFlag(index));
    return;
  }
  s.present = true;
  if (flags & LNK_IS_UNICODE) {
    std::u16string wide;
    LinkSjisToUtf16(text, wide);
    s.raw = Utf16ToLe(wide);
  } else {
    s.raw = text;
  }
  link.SetFlags(flags | LinkStringFlag(index));
}

std::string FreshComputerItem() {
  std::string item;
  AppendLe16(item, 20);
  item.push_back(static_cast<char>(0x1F));
  item.push_back(static_cast<char>(0x50));  // the sort index the shell writes for it
  item.append(reinterpret_cast<const char*>(kMyComputerClsid), sizeof kMyComputerClsid);
  return item;
}

std::string FreshVolumeItem(const std::string& head) {
  std::string item;
  AppendLe16(item, 25);
  item.push_back(static_cast<char>(0x2F));
  item += head + "\\";
  item.resize(25, '\0');
  return item;
}

// A file entry without times or size, as the shell builds one for a path it has not seen:
// a code page primary name and an extension block with the long name.
std::string FreshEntryItem(const std::string& name, bool folder, std::uint16_t attributes) {
  std::u16string wide;
  LinkSjisToUtf16(name, wide);
  std::string item(4, '\0');
  item[2] = static_cast<char>(folder ? 0x31 : 0x32);
  AppendLe32(item, 0);  // size
  AppendLe32(item, 0);  // modification time
  AppendLe16(item, attributes);
  item += Cp932Form(name, '_');
  item.push_back('\0');
  if (item.size() & 1) item.push_back('\0');
  const std::size_t extensionOffset = item.size();
  std::string extension;
  AppendLe16(extension, 0);
  AppendLe16(extension, 3);  // the oldest version with a long name: no file reference
  AppendLe32(extension, kFileEntryExtension);
  AppendLe32(extension, 0);     // creation time
  AppendLe32(extension, 0);     // access time
  AppendLe16(extension, 0x14);  // version marker of this layout
  AppendLe16(extension, 0);     // no localised name
  extension += Utf16ToLe(wide);
  AppendLe16(extension, 0);
  AppendLe16(extension, static_cast<std::uint32_t>(extensionOffset));
  extension[0] = static_cast<char>(extension.size() & 0xFF);
  extension[1] = static_cast<char>(extension.size() >> 8);
  item += extension;
  item[0] = static_cast<char>(item.size() & 0xFF);
  item[1] = static_cast<char>(item.size() >> 8);
  return item;
}

// An ID list for a drive path: computer, volume and one file entry per component. The old
// list's items are kept while they still name the new path's components; below the first
// component that differs every item is new.
bool RebuildIdList(ShellLink& link, const WindowsPath& path) {
  std::vector<std::string_view> old;
  SplitIdList(link.idList, old);
  const bool oldComputer = !old.empty() && IsComputerItem(old[0]);
  bool reuse = oldComputer && old.size() >= 2 && VolumeItemDrive(old[1]) == path.head + "\\";
  std::string items = oldComputer ? std::string(old[0]) : FreshComputerItem();
  items += reuse ? std::string(old[1]) : FreshVolumeItem(path.head);
  const bool targetIsFolder = link.FileAttributes() & 0x10;
  for (std::size_t i = 0; i < path.parts.size(); ++i) {
    const std::size_t oldIndex = i + 2;
    const bool last = i + 1 == path.parts.size();
    LinkText oldName;
    reuse = reuse && oldIndex < old.size() && EntryItemName(old[oldIndex], oldName) && oldName.exact &&
            oldName.text == path.parts[i];
    // A file's item never stands for a folder on the way to the new target.
    reuse = reuse && (last || (static_cast<unsigned char>(old[oldIndex][2]) & 0x01));
    if (reuse) {
      items += old[oldIndex];
      continue;
    }
    const bool folder = !last || targetIsFolder;
    const auto attributes = static_cast<std::uint16_t>(last ? link.FileAttributes() & 0xFFFF : 0x10);
    items += FreshEntryItem(path.parts[i], folder, attributes);
  }
  AppendLe16(items, 0);
  if (items.size() > 0xFFFF) return false;
  link.idList = items;
  return true;
}

// The rest of path after base, when path continues base at a separator.
bool TailAfter(const std::string& path, const std::string& base, std::string& tail) {
  if (base.empty() || path.size() <= base.size() || path.compare(0, base.size(), base) != 0) return false;
  if (EndsWithSeparator(base)) {
    tail = path.substr(base.size());
    return true;
  }
  if (path[base.size()] != '\\') return false;
  tail = path.substr(base.size() + 1);
  return true;
}

// The network part for a new share path. The common path suffix is shared with the local
// part, so a local base path (the folder the share exports) stays valid while the share
// does; for another share it is dropped.
bool RewriteNetworkPart(LinkInfoParts& info, const WindowsPath& path, std::string& suffix, std::string& localPath) {
  NetworkLinkParts parts;
  if (!ParseNetworkLink(info.networkLink, parts)) return false;
  const std::string oldName = NetworkName(parts).text;
  const bool sameShare = SameName(oldName, path.head);
  if (oldName != path.head) {
    parts.netName = Cp932Form(path.head, '?');
    parts.hasUnicode = parts.hasUnicode || !HasCp932Form(path.head);
    LinkSjisToUtf16(path.head, parts.netNameUnicode);
    if (parts.deviceNameUnicode.empty()) LinkSjisToUtf16(parts.deviceName, parts.deviceNameUnicode);
    // A drive letter mapped to the old share says nothing about a new one.
    if (!sameShare) parts.flags &= ~1u;
    info.networkLink = BuildNetworkLink(parts);
  }
  suffix = JoinComponents(path.parts);
  if ((info.flags & LI_VOLUME_AND_LOCAL_PATH) && sameShare) {
    const LinkText base = info.hasLocalBasePathUnicode ? FromUtf16(info.localBasePathUnicode)
                                                       : FromCodePage(info.localBasePath);
    localPath = Join(base, {suffix, true}).text;
  } else {
    info.flags &= ~LI_VOLUME_AND_LOCAL_PATH;
    info.volumeId.clear();
  }
  return true;
}

// The link info's paths for the new target. Returns the drive form of the target (for the
// ID list) in localPath, empty when there is none. A link info that cannot describe the new
// target (a local one for a network path or the reverse) is dropped.
bool RewriteLinkInfo(ShellLink& link, const std::string& target, const WindowsPath& path, std::string& localPath) {
  localPath = path.unc ? std::string() : target;
  LinkInfoParts info;
  if (!(link.Flags() & LNK_HAS_LINK_INFO) || !ParseLinkInfo(link.linkInfo, info)) return true;
  const bool network = info.flags & LI_NETWORK_AND_SUFFIX;
  const bool local = info.flags & LI_VOLUME_AND_LOCAL_PATH;
  std::string suffix;
  if (path.unc && network) {
    if (!RewriteNetworkPart(info, path, suffix, localPath)) return false;
  } else if (!path.unc && local) {
    info.flags &= ~LI_NETWORK_AND_SUFFIX;
    info.networkLink.clear();
    // A base path with a suffix after it stays where the new target still lies below it.
    const LinkText base = info.hasLocalBasePathUnicode ? FromUtf16(info.localBasePathUnicode)
                                                       : FromCodePage(info.localBasePath);
    const bool hadSuffix = !info.commonPathSuffix.empty() || !info.commonPathSuffixUnicode.empty();
    if (!(hadSuffix && base.exact && TailAfter(target, base.text, suffix))) {
      suffix.clear();
      info.localBasePath = Cp932Form(target, '?');
      LinkSjisToUtf16(target, info.localBasePathUnicode);
      info.hasLocalBasePathUnicode = info.hasLocalBasePathUnicode || info.headerSize >= 0x24 || !HasCp932Form(target);
    }
  } else {
    link.SetFlags(link.Flags() & ~LNK_HAS_LINK_INFO);
    link.linkInfo.clear();
    return true;
  }
  // Code page copies alone cannot hold such a path: add the Unicode ones.
  if (!HasCp932Form(target) && info.headerSize < 0x24) {
    info.headerSize = 0x24;
    if ((info.flags & LI_VOLUME_AND_LOCAL_PATH) && !info.hasLocalBasePathUnicode) {
      // Only a base path kept from the old link is still in code page form alone here.
      info.hasLocalBasePathUnicode = true;
      LinkSjisToUtf16(info.localBasePath, info.localBasePathUnicode);
    }
  }
  info.commonPathSuffix = Cp932Form(suffix, '?');
  info.hasCommonPathSuffixUnicode = info.headerSize >= 0x24;
  LinkSjisToUtf16(suffix, info.commonPathSuffixUnicode);
  link.linkInfo = BuildLinkInfo(info);
  return true;
}

// The relative path from the link's folder to the new target. The old relative path and
// the old target say where the link's folder lies (as far as its ".." steps go up); the new
// path climbs from there to the part it shares with the new target. False when the old
// relative path does not fit the old target.
bool RebaseRelativePath(const std::string& relative, const WindowsPath& oldTarget, const WindowsPath& newTarget,
                        std::string& out) {
  std::size_t up = 0;
  std::vector<std::string> tail;
  for (const std::string& part : SplitComponents(relative)) {
    if (part == ".") continue;
    if (part == "..") {
      if (!tail.empty()) return false;
      ++up;
    } else {
      tail.push_back(part);
    }
  }
  if (tail.size() > oldTarget.parts.size() || !SameName(oldTarget.head, newTarget.head)) return false;
  const std::size_t baseSize = oldTarget.parts.size() - tail.size();
  for (std::size_t i = 0; i < tail.size(); ++i)
    if (!SameName(tail[i], oldTarget.parts[baseSize + i])) return false;
  std::size_t common = 0;
  while (common < baseSize && common < newTarget.parts.size() &&
         SameName(oldTarget.parts[common], newTarget.parts[common]))
    ++common;
  const std::size_t climb = up + (baseSize - common);
  // Built by appending only: assigning over the text or prefixing a temporary
  // ("\\" + ...) makes g++ 12 inline a replace whose memcpy it then wrongly takes for an
  // overlapping one (-Wrestrict in optimised builds).
  out.clear();
  if (climb == 0) out += '.';
  for (std::size_t i = 0; i < climb; ++i) {
    if (i > 0) out += '\\';
    out += "..";
  }
  if (common < newTarget.parts.size()) {
    out += '\\';
    out += JoinComponents(newTarget.parts, common);
  }
  return true;
}

bool IsBlockOfOldTarget(std::uint32_t signature) {
  switch (signature) {
    case LNK_BLOCK_ENVIRONMENT:
    case LNK_BLOCK_TRACKER:
    case LNK_BLOCK_SPECIAL_FOLDER:
    case LNK_BLOCK_KNOWN_FOLDER:
    case LNK_BLOCK_VISTA_ID_LIST:
      return true;
    default:
      return false;
  }
}

bool ApplyTarget(ShellLink& link, const std::string& oldTarget, const std::string& target,
                 std::string& newRelative, bool& dropRelative) {
  WindowsPath path;
  if (!ParseWindowsPath(target, path)) return false;
  std::string localPath;
  if (!RewriteLinkInfo(link, target, path, localPath)) return false;
  if (link.Flags() & LNK_HAS_ID_LIST) {
    WindowsPath local;
    if (!localPath.empty() && ParseWindowsPath(localPath, local)) {
      if (!RebuildIdList(link, local)) return false;
    } else {
      link.SetFlags(link.Flags() & ~LNK_HAS_ID_LIST);
      link.idList.clear();
    }
  }
  if (!(link.Flags() & (LNK_HAS_ID_LIST | LNK_HAS_LINK_INFO))) return false;
  std::erase_if(link.blocks, [](const LinkExtraBlock& b) { return IsBlockOfOldTarget(b.signature); });
  link.SetFlags(link.Flags() & ~LNK_HAS_EXP_STRING);

  dropRelative = false;
  if (link.Flags() & LNK_HAS_RELATIVE_PATH) {
    const LinkText relative = LinkStringText(link, LNK_STR_RELATIVE_PATH);
    WindowsPath old;
    dropRelative = !relative.exact || !ParseWindowsPath(oldTarget, old) ||
                   !RebaseRelativePath(relative.text, old, path, newRelative);
  }
  return true;
}

bool FieldsEqual(const ShortcutFields& fields, const std::string& target, const std::string& description,
                 const std::string& workingDir) {
  return fields.target.text == target && fields.description.text == description &&
         fields.workingDir.text == workingDir;
}

}  // namespace

bool GetShortcutFields(std::string_view linkBytes, ShortcutFields& fields) {
  ShellLink link;
  return ParseShellLink(linkBytes, link) && ReadFields(link, fields);
}

ShortcutEdit EditShortcutFields(std::string_view linkBytes, const std::string& target,
                                const std::string& description, const std::string& workingDir,
                                std::string& out) {
  ShellLink link;
  ShortcutFields old;
  if (!ParseShellLink(linkBytes, link) || !ReadFields(link, old)) return ShortcutEdit::Refused;
  if (FieldsEqual(old, target, description, workingDir)) return ShortcutEdit::Unchanged;

  const bool targetChanged = target != old.target.text;
  const bool descriptionChanged = description != old.description.text;
  const bool workingDirChanged = workingDir != old.workingDir.text;
  std::u16string wide;
  if ((targetChanged && (target.empty() || !ToLinkUtf16(target, wide))) ||
      (descriptionChanged && !ToLinkUtf16(description, wide)) ||
      (workingDirChanged && !ToLinkUtf16(workingDir, wide)))
    return ShortcutEdit::Refused;

  std::string relative;
  bool dropRelative = false;
  if (targetChanged && !ApplyTarget(link, old.target.text, target, relative, dropRelative))
    return ShortcutEdit::Refused;
  const bool relativeChanged = targetChanged && (link.Flags() & LNK_HAS_RELATIVE_PATH) && !dropRelative;
  if (relativeChanged && !ToLinkUtf16(relative, wide)) dropRelative = true;
  if (dropRelative) SetLinkString(link, LNK_STR_RELATIVE_PATH, std::string());

  // An ANSI link keeps code page strings while every new one has a code page 932 form.
  if (!(link.Flags() & LNK_IS_UNICODE)) {
    const bool needUnicode = (descriptionChanged && !HasCp932Form(description)) ||
                             (workingDirChanged && !HasCp932Form(workingDir)) ||
                             (relativeChanged && !dropRelative && !HasCp932Form(relative));
    if (needUnicode && !SwitchToUnicode(link)) return ShortcutEdit::Refused;
  }
  if (descriptionChanged) SetLinkString(link, LNK_STR_NAME, description);
  if (workingDirChanged) SetLinkString(link, LNK_STR_WORKING_DIR, workingDir);
  if (relativeChanged && !dropRelative) SetLinkString(link, LNK_STR_RELATIVE_PATH, relative);

  out = SerializeShellLink(link);
  // The new link must read back as asked; anything else is not saved.
  ShortcutFields check;
  if (!GetShortcutFields(out, check) || !FieldsEqual(check, target, description, workingDir))
    return ShortcutEdit::Refused;
  return ShortcutEdit::Changed;
}

bool ReadShortcutFields(const std::string& path, ShortcutFields& fields) {
  std::string bytes;
  return ReadWholeFile(path, bytes) && GetShortcutFields(bytes, fields);
}

bool ReadShortcutFields(const std::string& path, std::string& target, std::string& description,
                        std::string& workingDir) {
  ShortcutFields fields;
  if (!ReadShortcutFields(path, fields)) return false;
  target = fields.target.text;
  description = fields.description.text;
  workingDir = fields.workingDir.text;
  return true;
}

bool WriteShortcutFields(const std::string& path, const std::string& target, const std::string& description,
                         const std::string& workingDir) {
  std::string bytes;
  if (!ReadWholeFile(path, bytes)) return false;
  std::string edited;
  switch (EditShortcutFields(bytes, target, description, workingDir, edited)) {
    case ShortcutEdit::Unchanged:
      return true;
    case ShortcutEdit::Changed:
      return RewriteFile(path, edited);
    case ShortcutEdit::Refused:
      break;
  }
  return false;
}

}  // namespace tarnel
