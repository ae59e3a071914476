// The input vocabulary of the window's messages: the key codes (Windows virtual-key numbers,
// shared by the platform layer, the key table and the numeric fields) and the key-state flags
// of the pointer and key messages.
#pragma once

#include <cstdint>

namespace varnex {

// Key codes. Digits and letters are their ASCII codes ('0'..'9', 'A'..'Z').
enum InputKey : int32_t {
  kKeyBackspace = 8,
  kKeyEnter = 13,
  kKeyEscape = 27,
  kKeySpace = 32,
  kKeyLeft = 37,
  kKeyUp = 38,
  kKeyRight = 39,
  kKeyDown = 40,
  kKeyDelete = 46,
  kKeyF1 = 112,
  kKeyF2 = 113,
  kKeyF3 = 114,
  kKeyF4 = 115,
  kKeyF5 = 116,
  kKeyF6 = 117,
  kKeyMinus = 189,
  kKeyPeriod = 190,
};

// Key-state flags: the buttons held and the modifiers down when a message came.
enum InputFlag : uint32_t {
  kInputLeftButton = 1,
  kInputRightButton = 2,
  kInputShift = 4,
  kInputControl = 8,
};

}  // namespace varnex
