#include "net/charset.h"

#include "platform/charset_decoder.h"
#include "util/ascii_case.h"
#include "util/trim.h"
#include "util/utf8.h"

// Every charset goes through the system's converters (platform/charset_decoder),
// by iconv's names. Only the labels whose meaning on the web differs from
// iconv's are named here (the WHATWG encoding labels: ISO-8859-1 and ASCII
// decode as Windows-1252, "utf-16" is little endian, and the East Asian
// labels mean Microsoft's supersets).

namespace corvane {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

struct LabelMeaning {
  std::string_view label;
  const char* charset;  // iconv's name, which the system's converters know
};

constexpr LabelMeaning kWebMeanings[] = {
    {"windows-1252", "WINDOWS-1252"},
    {"cp1252", "WINDOWS-1252"},
    {"ansi_x3.4-1968", "WINDOWS-1252"},
    {"ascii", "WINDOWS-1252"},
    {"cp819", "WINDOWS-1252"},
    {"csisolatin1", "WINDOWS-1252"},
    {"ibm819", "WINDOWS-1252"},
    {"iso-8859-1", "WINDOWS-1252"},
    {"iso-ir-100", "WINDOWS-1252"},
    {"iso8859-1", "WINDOWS-1252"},
    {"iso88591", "WINDOWS-1252"},
    {"iso_8859-1", "WINDOWS-1252"},
    {"iso_8859-1:1987", "WINDOWS-1252"},
    {"l1", "WINDOWS-1252"},
    {"latin1", "WINDOWS-1252"},
    {"us-ascii", "WINDOWS-1252"},
    {"x-cp1252", "WINDOWS-1252"},
    {"iso-8859-9", "WINDOWS-1254"},
    {"latin5", "WINDOWS-1254"},
    {"l5", "WINDOWS-1254"},
    {"iso-8859-11", "WINDOWS-874"},
    {"tis-620", "WINDOWS-874"},
    {"csunicode", "UTF-16LE"},
    {"iso-10646-ucs-2", "UTF-16LE"},
    {"ucs-2", "UTF-16LE"},
    {"unicode", "UTF-16LE"},
    {"unicodefeff", "UTF-16LE"},
    {"utf-16", "UTF-16LE"},
    {"unicodefffe", "UTF-16BE"},
    {"gb2312", "GB18030"},
    {"gbk", "GB18030"},
    {"x-gbk", "GB18030"},
    {"shift_jis", "CP932"},
    {"sjis", "CP932"},
    {"x-sjis", "CP932"},
    {"euc-kr", "CP949"},
    {"ks_c_5601-1987", "CP949"},
    {"big5", "BIG5-HKSCS"},
};

// The charset the label means, by iconv's name; the label itself when the web gives it no
// other meaning.
std::string charset_name(std::string_view label) {
  for (const LabelMeaning& meaning : kWebMeanings) {
    if (meaning.label == label) return meaning.charset;
  }
  return std::string(label);
}

bool is_utf8_label(std::string_view label) {
  return label.empty() || label == "utf-8" || label == "utf8" || label == "unicode-1-1-utf-8";
}

// The whole text as UTF-8; a byte the system cannot decode becomes U+FFFD (in
// Windows-1252 the five bytes it leaves undefined are the C1 controls of the
// same number, as on the web), and so does a character cut short at the end.
std::string decode_with(platform::CharsetDecoder& decoder, std::string_view bytes, bool windows1252) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 2);
  while (!bytes.empty()) {
    const platform::DecodeStep step = decoder.decode(bytes, out);
    bytes.remove_prefix(step.consumed);
    if (step.stop == platform::DecodeStop::End) break;
    if (step.stop == platform::DecodeStop::Incomplete) {
      out += kReplacement;
      break;
    }
    const auto byte = static_cast<unsigned char>(bytes.front());
    if (windows1252 && byte >= 0x80 && byte < 0xA0) {
      util::append_utf8(byte, out);
    } else {
      out += kReplacement;
    }
    bytes.remove_prefix(1);
    decoder.reset();  // a clean state after the skipped byte
  }
  // Whatever a stateful charset still holds.
  decoder.finish(out);
  return out;
}

std::string decode_as(std::string_view bytes, const std::string& charset) {
  auto decoder = platform::CharsetDecoder::open(charset);
  // A charset the system does not know is read as UTF-8.
  if (!decoder) return util::utf8_lossy(bytes);
  std::string text = decode_with(*decoder, bytes, charset == "WINDOWS-1252");
  // A UTF-8 under a spelling the system accepts is passed through unchecked.
  if (!util::is_valid_utf8(text)) return util::utf8_lossy(text);
  return text;
}

}  // namespace

std::string content_type_charset(std::string_view content_type) {
  size_t semicolon = content_type.find(';');
  while (semicolon != std::string_view::npos) {
    content_type.remove_prefix(semicolon + 1);
    semicolon = content_type.find(';');
    std::string_view parameter = util::trim_spaces_and_tabs(content_type.substr(0, semicolon));
    size_t equals = parameter.find('=');
    if (equals == std::string_view::npos) continue;
    if (util::ascii_lowercase(util::trim_spaces_and_tabs(parameter.substr(0, equals))) != "charset") continue;
    std::string_view value = util::trim_spaces_and_tabs(parameter.substr(equals + 1));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
      value = value.substr(1, value.size() - 2);
    }
    return util::ascii_lowercase(util::trim_spaces_and_tabs(value));
  }
  return "";
}

std::string decode_text_body(std::string_view bytes, std::string_view content_type) {
  // A byte-order mark wins over the declared charset.
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") return util::utf8_lossy(bytes.substr(3));
  if (bytes.substr(0, 2) == "\xFF\xFE") return decode_as(bytes.substr(2), "UTF-16LE");
  if (bytes.substr(0, 2) == "\xFE\xFF") return decode_as(bytes.substr(2), "UTF-16BE");
  const std::string label = content_type_charset(content_type);
  if (is_utf8_label(label)) return util::utf8_lossy(bytes);
  return decode_as(bytes, charset_name(label));
}

}  // namespace corvane
