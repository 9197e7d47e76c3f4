// The encoding a match is read in, carried by the caller from one step to the next: while
// it is ENC_NONE each element is read in every encoding in turn, and the first multi-byte
// reading fixes it.
#pragma once

namespace tarnel {

// A letter per encoding, so that a state seen in a debugger names its encoding.
enum class EncodingState : int {
  ENC_NONE = 0,
  ENC_SJIS = 'c',
  ENC_EUC = 'e',
  ENC_UTF8 = '8',
};
using enum EncodingState;

}  // namespace tarnel
