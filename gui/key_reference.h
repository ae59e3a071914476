// Every key command and mouse gesture, per panel, with its modifiers: one text shown on the Help
// panel's second page, printed by `varnex --help-keys` and kept in docs/USAGE.md.
//
//   for (std::string_view line : varnex::KeyReferenceLines()) std::puts(line.data());
//
// Lines that do not start with a blank are headings; "" separates the blocks. Every line is
// ASCII and at most kKeyReferenceWidth characters, so two columns fit the Help panel.
#pragma once

#include <span>
#include <string_view>

namespace varnex {

constexpr int kKeyReferenceWidth = 62;

std::span<const std::string_view> KeyReferenceLines();

// Where the reference is split into the Help panel's second column: the index of its first line.
int KeyReferenceSecondColumn();

}  // namespace varnex
