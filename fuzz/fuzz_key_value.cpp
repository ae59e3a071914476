// Fuzzes the key/value reader: look-ups on arbitrary bytes, and the writer/reader round trip.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "io/key_value_file.h"

using varnex::KeyValueFile;

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  KeyValueFile file;
  file.LoadBytes(bytes);
  Check(file.readText().size() <= size / 2);
  for (char16_t u : file.readText()) Check(u != 0);

  static const char* const kKeys[] = {"a=", "alpha=", "Nbr_of_lines=", "Connection[1]=",
                                      "theta[3]=", "x0[0]=", "=", "", "GnomonicPos="};
  for (const char* key : kKeys) {
    int32_t v0 = 7, v1 = 8, v2 = 9;
    bool found = file.GetInt3(key, v0, v1, v2);
    Check(found == file.Has(key));
    if (!found) Check(v0 == 7 && v1 == 8 && v2 == 9);
    (void)file.GetInt(key);
    (void)file.GetFloat(key);
    std::string s = "unchanged";
    file.GetString(key, s);
    if (!found) Check(s == "unchanged");
  }

  // A key made from the input's first bytes: look it up in the rest.
  if (size > 2) {
    size_t keyLength = std::min<size_t>(data[0] % 16, size - 1);
    std::string key(bytes.substr(1, keyLength));
    (void)file.GetInt(key);
    (void)file.GetFloat(key);
  }

  // The index answers what a plain search of the whole text answers: the first occurrence
  // anywhere, the value up to the next line end (LF alone in a text without CR LF). Keys are
  // taken from the text itself: every run ending at an "=", of a few lengths.
  const std::u16string& text = file.readText();
  const bool lf = text.find(u"\r\n") == std::u16string::npos && text.find(u'\n') != std::u16string::npos;
  auto plain = [&](const std::u16string& k) -> std::optional<std::u16string_view> {
    const size_t pos = text.find(k);
    if (pos == std::u16string::npos) return std::nullopt;
    const size_t end = text.find(lf ? u"\n" : u"\r\n", pos);
    if (end == std::u16string::npos || end < pos + k.size()) return std::u16string_view();
    return std::u16string_view(text).substr(pos + k.size(), end - pos - k.size());
  };
  int probes = 0;
  for (size_t e = text.find(u'='); e != std::u16string::npos && probes < 64;
       e = text.find(u'=', e + 1)) {
    for (size_t len : {size_t(1), size_t(2), size_t(4), size_t(9)}) {
      if (len > e + 1) break;
      const std::u16string k = text.substr(e + 1 - len, len);
      const std::string key = varnex::Utf16ToUtf8(k);
      if (varnex::Utf8ToUtf16(key) != k) continue;   // lone surrogates do not survive UTF-8
      ++probes;
      const auto expected = plain(k);
      const auto got = file.Find(key);
      Check(got.has_value() == expected.has_value());
      if (got) Check(*got == *expected);
    }
  }

  // Round trip: a line written by PutString reads back as its value when it is the only line.
  std::string key = "K=";
  std::string value;
  for (size_t i = 0; i < size && value.size() < 64; ++i)
    if (data[i] >= 0x20 && data[i] < 0x7F) value.push_back(static_cast<char>(data[i]));
  KeyValueFile out;
  out.PutString(key, value);
  KeyValueFile back;
  back.LoadBytes(out.OutputBytes());
  std::string read;
  back.GetString(key, read);
  Check(read == value);

  // UTF-16 text without lone surrogates survives the UTF-8 conversion unchanged.
  std::u16string units(file.readText());
  bool lone = false;
  for (size_t i = 0; i < units.size(); ++i) {
    char16_t u = units[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF) {
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      lone = true;
    }
  }
  if (!lone) Check(varnex::Utf8ToUtf16(varnex::Utf16ToUtf8(units)) == units);
  // Any bytes convert to UTF-16 and back without failing.
  (void)varnex::Utf16ToUtf8(varnex::Utf8ToUtf16(bytes));
  return 0;
}
