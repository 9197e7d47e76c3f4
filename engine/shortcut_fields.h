// The three text fields of a shortcut (.lnk) file that a run replaces in: the target path,
// the description and the working directory, as Shift_JIS texts.
//
// The target path is the path the shell reports: the link info's local base path plus its
// common path suffix, or its network share name plus the suffix, or, without link info, the
// path the target ID list spells. Changing it changes where the link points: the ID list is
// rebuilt for the new path, the link info's paths are rewritten, the relative path is
// worked out again, and the blocks that describe the old target (environment path, special
// and known folder, the second ID list, the tracker) are dropped. Everything else is kept
// byte for byte.
#pragma once

#include <string>
#include <string_view>

namespace tarnel {

struct ShortcutField {
  std::string text;  // Shift_JIS
  // False when the field holds a character without a Shift_JIS code (text then has a
  // middle dot in its place), or, for the target, when the link names no path this code
  // can write back. Such a field must not be handed to a replacement: it would come back
  // changed.
  bool exact = true;
};

struct ShortcutFields {
  ShortcutField target;
  ShortcutField description;
  ShortcutField workingDir;
};

// The longest string (in UTF-16 units) written into a link: the shell reads each one into
// a MAX_PATH buffer of 260 units that also holds the terminator.
inline constexpr std::size_t SHORTCUT_MAX_CHARS = 259;

enum class ShortcutEdit { Unchanged, Changed, Refused };

// In-memory forms: the fields of a link's bytes, and the bytes of the link with new fields.
// A field equal to its current text is left as it is, byte for byte.
bool GetShortcutFields(std::string_view linkBytes, ShortcutFields& fields);
ShortcutEdit EditShortcutFields(std::string_view linkBytes, const std::string& target,
                                const std::string& description, const std::string& workingDir,
                                std::string& out);

// True when the file could be read, parsed and all three fields read.
bool ReadShortcutFields(const std::string& path, ShortcutFields& fields);
bool ReadShortcutFields(const std::string& path, std::string& target, std::string& description,
                        std::string& workingDir);
// True when the link was saved with the new fields, or already held them (then it is not
// rewritten). False leaves the file as it was: it does not parse, a field is too long or
// cannot be written faithfully, or the save failed.
bool WriteShortcutFields(const std::string& path, const std::string& target, const std::string& description,
                         const std::string& workingDir);

}  // namespace tarnel
