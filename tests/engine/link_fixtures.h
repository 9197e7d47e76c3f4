// Shell links built by the tests: the published sample link for C:\test\a.txt, and a small
// builder for links with chosen structures. Everything is written out byte by byte here,
// independently of the code under test.
#pragma once

#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnel::test {

inline std::string FromHex(std::string_view hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  return bytes;
}

// The sample in the format's documentation: a link to C:\test\a.txt with an ID list
// (computer, C:\, test, a.txt), local link info, the relative path .\a.txt, the working
// directory C:\test (Unicode strings) and a tracker block.
inline std::string MicrosoftExample() {
  return FromHex(
      "4c0000000114020000000000c0000000"
      "000000469b00080020000000d0e9eef2"
      "1515c901d0e9eef21515c901d0e9eef2"
      "1515c901000000000000000001000000"
      "000000000000000000000000bd001400"
      "1f50e04fd020ea3a6910a2d808002b30"
      "309d19002f433a5c0000000000000000"
      "00000000000000000000004600310000"
      "0000002c3969a3100074657374000032"
      "0007000400efbe2c3965a32c3969a326"
      "000000031e00000000f51e0000000000"
      "00000000007400650073007400000014"
      "0048003200000000002c3969a3200061"
      "2e74787400340007000400efbe2c3969"
      "a32c3969a3260000002d6e0000000096"
      "010000000000000000000061002e0074"
      "00780074000000140000003c0000001c"
      "000000010000001c0000002d00000000"
      "0000003b000000110000000300000081"
      "8a7a301000000000433a5c746573745c"
      "612e747874000007002e005c0061002e"
      "00740078007400070043003a005c0074"
      "0065007300740060000000030000a058"
      "0000000000000063687269732d787073"
      "000000000000004078c79447fac746b3"
      "565c2dc6b6d115ec46cd7b227fdd1194"
      "9900137216874a4078c79447fac746b3"
      "565c2dc6b6d115ec46cd7b227fdd1194"
      "9900137216874a00000000");
}
// Where the sample's parts start.
inline constexpr std::size_t kExampleIdListOffset = 0x4C;
inline constexpr std::size_t kExampleLinkInfoOffset = 0x10B;
inline constexpr std::size_t kExampleStringsOffset = 0x147;
inline constexpr std::size_t kExampleTrackerOffset = 0x167;

inline void Le16(std::string& out, std::uint32_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>((v >> 8) & 0xFF));
}
inline void Le32(std::string& out, std::uint32_t v) {
  Le16(out, v & 0xFFFF);
  Le16(out, v >> 16);
}
inline std::uint32_t GetLe32(std::string_view s, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(s[at + i]);
  return v;
}
inline std::string Utf16Le(std::u16string_view text) {
  std::string out;
  for (char16_t c : text) Le16(out, c);
  return out;
}

inline std::string Block(std::uint32_t signature, std::string_view payload) {
  std::string out;
  Le32(out, static_cast<std::uint32_t>(8 + payload.size()));
  Le32(out, signature);
  out.append(payload);
  return out;
}

// XP-style items without extension blocks: computer, volume, then one entry per name.
inline std::string IdListFor(char drive, const std::vector<std::string>& names, bool lastIsFile = true) {
  std::string out = FromHex("14001f50e04fd020ea3a6910a2d808002b30309d");
  std::string volume = FromHex("19002f");
  volume += std::string{drive, ':', '\\'};
  volume.resize(0x19, '\0');
  out += volume;
  for (std::size_t i = 0; i < names.size(); ++i) {
    std::string item(2, '\0');
    item.push_back(static_cast<char>(i + 1 == names.size() && lastIsFile ? 0x32 : 0x31));
    item.push_back('\0');
    Le32(item, 0);
    Le32(item, 0);
    Le16(item, i + 1 == names.size() && lastIsFile ? 0x20 : 0x10);
    item += names[i];
    item.push_back('\0');
    if (item.size() & 1) item.push_back('\0');
    item[0] = static_cast<char>(item.size());
    out += item;
  }
  Le16(out, 0);
  return out;
}

// Local link info; with a Unicode copy of the path when one is given (header 0x24).
inline std::string LocalLinkInfo(std::string_view ansiPath, std::optional<std::u16string> unicodePath = {}) {
  const std::uint32_t header = unicodePath ? 0x24 : 0x1C;
  std::string volume;
  Le32(volume, 0x11);
  Le32(volume, 3);           // fixed drive
  Le32(volume, 0x1234ABCD);  // serial number
  Le32(volume, 0x10);        // label offset
  volume.push_back('\0');
  const std::uint32_t local = header + static_cast<std::uint32_t>(volume.size());
  const std::uint32_t suffix = local + static_cast<std::uint32_t>(ansiPath.size()) + 1;
  const std::uint32_t localUnicode = suffix + 1;
  const std::uint32_t suffixUnicode = unicodePath ? localUnicode + 2 * (unicodePath->size() + 1) : 0;
  std::string body = volume;
  body.append(ansiPath);
  body.push_back('\0');
  body.push_back('\0');
  if (unicodePath) body += Utf16Le(*unicodePath) + std::string(4, '\0');
  std::string out;
  Le32(out, header + static_cast<std::uint32_t>(body.size()));
  Le32(out, header);
  Le32(out, 1);
  Le32(out, header);
  Le32(out, local);
  Le32(out, 0);
  Le32(out, suffix);
  if (unicodePath) {
    Le32(out, localUnicode);
    Le32(out, suffixUnicode);
  }
  return out + body;
}

// Network link info: share name and path suffix, no device.
inline std::string NetworkLinkInfo(std::string_view share, std::string_view suffix) {
  std::string network;
  Le32(network, static_cast<std::uint32_t>(0x14 + share.size() + 1));
  Le32(network, 2);        // the provider type is valid
  Le32(network, 0x14);     // share name offset
  Le32(network, 0);        // no device
  Le32(network, 0x20000);  // provider type
  network.append(share);
  network.push_back('\0');
  std::string out;
  const std::uint32_t suffixOffset = 0x1C + static_cast<std::uint32_t>(network.size());
  Le32(out, suffixOffset + static_cast<std::uint32_t>(suffix.size()) + 1);
  Le32(out, 0x1C);
  Le32(out, 2);
  Le32(out, 0);
  Le32(out, 0);
  Le32(out, 0x1C);
  Le32(out, suffixOffset);
  out += network;
  out.append(suffix);
  out.push_back('\0');
  return out;
}

struct TestLink {
  bool unicode = true;
  std::uint32_t extraFlags = 0;
  std::uint32_t attributes = 0x20;
  std::string idList;    // items and terminal id; empty: none
  std::string linkInfo;  // empty: none
  // Name, relative path, working directory, arguments, icon location, already encoded.
  std::array<std::optional<std::string>, 5> strings;
  std::vector<std::string> blocks;
  std::string trailing;
};

inline std::string BuildLink(const TestLink& t) {
  std::uint32_t flags = t.extraFlags | (t.unicode ? 0x80 : 0);
  if (!t.idList.empty()) flags |= 0x01;
  if (!t.linkInfo.empty()) flags |= 0x02;
  for (int i = 0; i < 5; ++i)
    if (t.strings[i]) flags |= 0x04u << i;
  std::string out = MicrosoftExample().substr(0, 0x4C);
  for (int i = 0; i < 4; ++i) out[20 + i] = static_cast<char>((flags >> (8 * i)) & 0xFF);
  for (int i = 0; i < 4; ++i) out[24 + i] = static_cast<char>((t.attributes >> (8 * i)) & 0xFF);
  if (!t.idList.empty()) {
    Le16(out, static_cast<std::uint32_t>(t.idList.size()));
    out += t.idList;
  }
  out += t.linkInfo;
  for (const auto& s : t.strings) {
    if (!s) continue;
    Le16(out, static_cast<std::uint32_t>(t.unicode ? s->size() / 2 : s->size()));
    out += *s;
  }
  for (const auto& b : t.blocks) out += b;
  Le32(out, 0);
  return out + t.trailing;
}

// A folder of its own under the system's temporary folder, removed at the end.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tarnel-lnk-XXXXXX").string();
    if (mkdtemp(pattern.data())) m_path = pattern;
  }
  ~TempFolder() {
    std::error_code ec;
    if (!m_path.empty()) std::filesystem::remove_all(m_path, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  std::string File(const std::string& name, const std::string& bytes) const {
    const std::string path = m_path + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  const std::string& Path() const { return m_path; }

 private:
  std::string m_path;
};

inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace tarnel::test
