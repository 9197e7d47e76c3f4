// The command line of the desktop program: arguments and options split apart, the option
// flags and numbers read, and the program's own file and folder found. No Qt in here, so
// the parsing is tested on its own.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarnel {

// Option and start-up key flags of CCmdLineApp::m_dwFlags.
inline constexpr std::uint32_t CL_D = 0x00000001;
inline constexpr std::uint32_t CL_F = 0x00000002;
inline constexpr std::uint32_t CL_H = 0x00000004;
inline constexpr std::uint32_t CL_P = 0x00000008;
inline constexpr std::uint32_t CL_M = 0x00000010;
inline constexpr std::uint32_t CL_K = 0x00000020;
inline constexpr std::uint32_t CL_QUIT = 0x00008000;
inline constexpr std::uint32_t CL_COLOR = 0x00010000;  // also "vsplit"
inline constexpr std::uint32_t CL_CONVERT = 0x00020000;
inline constexpr std::uint32_t CL_NUMBER = 0x00040000;
inline constexpr std::uint32_t CL_CENTER = 0x00080000;
inline constexpr std::uint32_t CL_LEFT = 0x00100000;
inline constexpr std::uint32_t CL_RIGHT = 0x00200000;
inline constexpr std::uint32_t CL_TOP = 0x00300000;
inline constexpr std::uint32_t CL_BOTTOM = 0x00400000;
inline constexpr std::uint32_t CL_REVERSE = 0x00800000;  // also "v"
inline constexpr std::uint32_t CL_SHIFT = 0x01000000;
inline constexpr std::uint32_t CL_CONTROL = 0x02000000;
inline constexpr std::uint32_t CL_ANGLE = 0x04000000;
inline constexpr std::uint32_t CL_SCALE = 0x08000000;
inline constexpr std::uint32_t CL_MOVE = 0x10000000;
inline constexpr std::uint32_t CL_COPY = 0x20000000;
inline constexpr std::uint32_t CL_DELETE = 0x30000000;
inline constexpr std::uint32_t CL_RENAME = 0x40000000;
inline constexpr std::uint32_t CL_FIND = 0x60000000;
inline constexpr std::uint32_t CL_OPTION = 0xE0000000;

// Reads one element of an option argument at cursor (a leading "-" is stepped over) and
// moves the cursor past it. The result is the element's flag; a number element gives
// CL_NUMBER with the value's low 16 bits in the low 16 bits of the result. A character
// that is no element gives 0 and is stepped over whole (a multibyte character never
// yields its trailing bytes as letters). The cursor must point into a zero-terminated text.
std::uint32_t ParseOption(const char*& cursor);

// Collects the characters of "+-.0123456789Ee" from cursor on, moves past them and
// converts them as a decimal number (0 when they do not form one). Returns whether any
// character was taken. Independent of the locale.
bool ParseNumber(const char*& cursor, double& value);

// The start-up key flags for the modifier keys held when the program starts. Letter keys
// cannot be read on this platform without a focused window, so they set nothing.
std::uint32_t KeyFlags(bool shiftHeld, bool controlHeld);

// The full path of the running program (from /proc/self/exe, in its true case), or
// fallback when that cannot be read.
std::string ResolveProgramPath(const std::string& fallback);

class CCmdLineApp {
 public:
  // args: the process's arguments, the program path first. keyFlags: from KeyFlags().
  CCmdLineApp(const std::vector<std::string>& args, std::uint32_t keyFlags);
  virtual ~CCmdLineApp();
  CCmdLineApp(const CCmdLineApp&) = delete;
  CCmdLineApp& operator=(const CCmdLineApp&) = delete;

  // The start-up and end hooks of an application object; the derived object shows its window.
  bool InitInstance();
  int ExitInstance();
  // The n-th string of m_strParams (0 = the program path); empty at or past the end.
  virtual std::string_view GetArgument(int n) const;

  // Every argument, program path first, each followed by a zero byte, then one more zero.
  std::string m_strArgs;
  std::string m_strExePath;
  // Folder of the program file, ending with "/".
  std::string m_strExeFolder;
  // The program path and the arguments that are not options, in the same zero-separated form.
  std::string m_strParams;
  std::uint32_t m_dwFlags = 0;
  int m_nNumber = 0;
  double m_dAngle = 0;
  double m_dScale = 0;
  bool m_bHasNumber = false;

 private:
  void ParseArgument(const std::string& arg);
  void ParseOptionArgument(const std::string& arg);
};

}  // namespace tarnel
