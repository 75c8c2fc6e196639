#include "platform/charset_decoder.h"

#include <windows.h>

#include <algorithm>
#include <string>

#include "util/ascii_case.h"
#include "util/utf8.h"

// Windows decodes through its code pages. MultiByteToWideChar reports only
// that a text holds an invalid sequence, not where: a text that fails whole
// is walked one character at a time, each the shortest run of bytes that
// decodes alone. UTF-16 is decoded here, and so is ISO-2022-JP, whose code
// page (50220) not every Windows has (Wine has none): its shift states here,
// its JIS X 0208 characters through Shift_JIS (932), which holds them all.

namespace corvane::platform {
namespace {

constexpr UINT kUtf16Le = 1200;
constexpr UINT kUtf16Be = 1201;
constexpr UINT kGb18030 = 54936;
constexpr UINT kIso2022Jp = 50220;
constexpr UINT kShiftJis = 932;

struct NamedCodePage {
  std::string_view name;  // iconv's name, lower case
  UINT code_page;
  // Where the system lacks the code page: the nearest one it may have
  // (GBK, the two-byte part of GB18030, which Wine has alone); 0 for none.
  UINT fallback = 0;
};

constexpr NamedCodePage kCodePages[] = {
    {"windows-874", 874},
    {"cp874", 874},
    {"windows-1250", 1250},
    {"cp1250", 1250},
    {"windows-1251", 1251},
    {"cp1251", 1251},
    {"windows-1252", 1252},
    {"cp1252", 1252},
    {"windows-1253", 1253},
    {"cp1253", 1253},
    {"windows-1254", 1254},
    {"cp1254", 1254},
    {"windows-1255", 1255},
    {"cp1255", 1255},
    {"windows-1256", 1256},
    {"cp1256", 1256},
    {"windows-1257", 1257},
    {"cp1257", 1257},
    {"windows-1258", 1258},
    {"cp1258", 1258},
    {"cp932", 932},
    {"windows-31j", 932},
    {"shift_jis", 932},
    {"sjis", 932},
    {"cp936", 936},
    {"gbk", 936},
    {"gb18030", kGb18030, 936},
    {"cp949", 949},
    {"uhc", 949},
    {"big5", 950},
    {"big5-hkscs", 950},
    {"cp950", 950},
    {"euc-jp", 20932},
    {"iso-2022-jp", kIso2022Jp},
    {"koi8-r", 20866},
    {"koi8-u", 21866},
    {"iso-8859-1", 28591},
    {"iso-8859-2", 28592},
    {"iso-8859-3", 28593},
    {"iso-8859-4", 28594},
    {"iso-8859-5", 28595},
    {"iso-8859-6", 28596},
    {"iso-8859-7", 28597},
    {"iso-8859-8", 28598},
    {"iso-8859-9", 28599},
    {"iso-8859-13", 28603},
    {"iso-8859-15", 28605},
    {"ibm866", 866},
    {"cp866", 866},
    {"macintosh", 10000},
    {"utf-16le", kUtf16Le},
    {"utf-16be", kUtf16Be},
};

// The bytes a character that starts with `lead` needs (`next` is the byte
// after it, if any), when Windows calls it a lead byte; 0 when it is not one.
size_t lead_length(UINT code_page, unsigned char lead, std::string_view next) {
  if (code_page == kGb18030) {
    if (lead < 0x81 || lead == 0xFF) return 0;
    // Four bytes when the second is a digit.
    return (!next.empty() && next[0] >= '0' && next[0] <= '9') ? 4 : 2;
  }
  return IsDBCSLeadByteEx(code_page, lead) ? 2 : 0;
}

// The UTF-16 of `bytes`, or nullopt when they are not all valid characters.
std::optional<std::wstring> to_wide(UINT code_page, std::string_view bytes, DWORD flags) {
  if (bytes.empty()) return std::wstring();
  const int size = static_cast<int>(bytes.size());
  const int units = MultiByteToWideChar(code_page, flags, bytes.data(), size, nullptr, 0);
  if (units <= 0) return std::nullopt;
  std::wstring wide(static_cast<size_t>(units), L'\0');
  if (MultiByteToWideChar(code_page, flags, bytes.data(), size, wide.data(), units) != units) return std::nullopt;
  return wide;
}

void append_wide(const std::wstring& wide, std::string& out) {
  out += util::utf16_to_utf8(std::u16string_view(reinterpret_cast<const char16_t*>(wide.data()), wide.size()));
}

DecodeStep decode_utf16(std::string_view bytes, bool big_endian, std::string& out) {
  const auto unit_at = [&](size_t i) -> char32_t {
    const auto first = static_cast<unsigned char>(bytes[i]);
    const auto second = static_cast<unsigned char>(bytes[i + 1]);
    return big_endian ? (first << 8 | second) : (second << 8 | first);
  };
  size_t i = 0;
  while (i + 1 < bytes.size()) {
    const char32_t unit = unit_at(i);
    if (unit >= 0xDC00 && unit <= 0xDFFF) return {i, DecodeStop::Invalid};
    if (unit < 0xD800 || unit > 0xDBFF) {
      util::append_utf8(unit, out);
      i += 2;
      continue;
    }
    if (i + 3 >= bytes.size()) return {i, DecodeStop::Incomplete};
    const char32_t low = unit_at(i + 2);
    if (low < 0xDC00 || low > 0xDFFF) return {i, DecodeStop::Invalid};
    util::append_utf8(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00), out);
    i += 4;
  }
  if (i < bytes.size()) return {i, DecodeStop::Incomplete};
  return {i, DecodeStop::End};
}

enum class Jis { Ascii, Roman, X0208 };

// ISO-2022-JP as the C library reads it: ASCII, JIS X 0201 Roman and JIS X
// 0208 (1978 and 1983), switched by escape sequences.
DecodeStep decode_iso2022jp(std::string_view bytes, Jis& mode, std::string& out) {
  size_t i = 0;
  while (i < bytes.size()) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (byte == 0x1B) {
      const std::string_view rest = bytes.substr(i + 1);
      if (rest.size() < 2) return {i, DecodeStop::Incomplete};
      const std::string_view sequence = rest.substr(0, 2);
      if (sequence == "(B") {
        mode = Jis::Ascii;
      } else if (sequence == "(J") {
        mode = Jis::Roman;
      } else if (sequence == "$@" || sequence == "$B") {
        mode = Jis::X0208;
      } else {
        return {i, DecodeStop::Invalid};
      }
      i += 3;
      continue;
    }
    if (byte >= 0x80) return {i, DecodeStop::Invalid};
    if (mode != Jis::X0208) {
      if (mode == Jis::Roman && byte == 0x5C) {
        util::append_utf8(0xA5, out);  // YEN SIGN
      } else if (mode == Jis::Roman && byte == 0x7E) {
        util::append_utf8(0x203E, out);  // OVERLINE
      } else {
        out.push_back(static_cast<char>(byte));
      }
      ++i;
      continue;
    }
    if (i + 1 >= bytes.size()) return {i, DecodeStop::Incomplete};
    const auto first = byte;
    const auto second = static_cast<unsigned char>(bytes[i + 1]);
    if (first < 0x21 || first > 0x7E || second < 0x21 || second > 0x7E) return {i, DecodeStop::Invalid};
    // The same character's Shift_JIS bytes.
    const char shift_jis[2] = {
        static_cast<char>((first + 1) / 2 + (first <= 0x5E ? 0x70 : 0xB0)),
        static_cast<char>(second + ((first & 1) != 0 ? (second >= 0x60 ? 0x20 : 0x1F) : 0x7E)),
    };
    auto wide = to_wide(kShiftJis, std::string_view(shift_jis, 2), MB_ERR_INVALID_CHARS);
    if (!wide) return {i, DecodeStop::Invalid};
    append_wide(*wide, out);
    i += 2;
  }
  return {i, DecodeStop::End};
}

}  // namespace

struct CharsetDecoder::State {
  UINT code_page;
  // Once a text failed whole, the rest is walked (a whole try per skipped
  // byte would take quadratic time).
  bool walk = false;
  Jis jis = Jis::Ascii;
};

void CharsetDecoder::StateFree::operator()(State* state) const { delete state; }

std::optional<CharsetDecoder> CharsetDecoder::open(std::string_view charset) {
  const std::string name = util::ascii_lowercase(charset);
  for (const NamedCodePage& known : kCodePages) {
    if (known.name != name) continue;
    UINT code_page = known.code_page;
    if (code_page == kIso2022Jp) {
      code_page = IsValidCodePage(kShiftJis) ? code_page : 0;
    } else if (code_page != kUtf16Le && code_page != kUtf16Be && !IsValidCodePage(code_page)) {
      code_page = known.fallback != 0 && IsValidCodePage(known.fallback) ? known.fallback : 0;
    }
    if (code_page == 0) break;
    return CharsetDecoder(std::unique_ptr<State, StateFree>(new State{code_page}));
  }
  return std::nullopt;
}

DecodeStep CharsetDecoder::decode(std::string_view bytes, std::string& out) {
  const UINT code_page = state_->code_page;
  if (code_page == kUtf16Le || code_page == kUtf16Be) return decode_utf16(bytes, code_page == kUtf16Be, out);
  if (code_page == kIso2022Jp) return decode_iso2022jp(bytes, state_->jis, out);
  if (!state_->walk) {
    if (auto wide = to_wide(code_page, bytes, MB_ERR_INVALID_CHARS)) {
      append_wide(*wide, out);
      return {bytes.size(), DecodeStop::End};
    }
    state_->walk = true;
  }
  size_t i = 0;
  while (i < bytes.size()) {
    const size_t longest = std::min<size_t>(4, bytes.size() - i);
    bool decoded = false;
    for (size_t length = 1; length <= longest && !decoded; ++length) {
      if (auto wide = to_wide(code_page, bytes.substr(i, length), MB_ERR_INVALID_CHARS)) {
        append_wide(*wide, out);
        i += length;
        decoded = true;
      }
    }
    if (decoded) continue;
    const size_t needed = lead_length(code_page, static_cast<unsigned char>(bytes[i]), bytes.substr(i + 1));
    if (needed > bytes.size() - i) return {i, DecodeStop::Incomplete};
    return {i, DecodeStop::Invalid};
  }
  return {i, DecodeStop::End};
}

void CharsetDecoder::reset() { state_->jis = Jis::Ascii; }

void CharsetDecoder::finish(std::string&) {}

}  // namespace corvane::platform
