// charset.h — text bodies to UTF-8: any charset a Content-Type header names
// that the system's converters know (labels read as the web reads them:
// ISO-8859-1 and ASCII as Windows-1252), a byte-order mark overriding it,
// undecodable bytes as U+FFFD.
#pragma once

#include <string>
#include <string_view>

namespace corvane {

// The charset parameter of a Content-Type value, ASCII-lower-cased and
// unquoted; "" when there is none.
std::string content_type_charset(std::string_view content_type);

// `bytes` as UTF-8, decoded by the charset the Content-Type names; UTF-8 when
// it names none or one the system does not know.
std::string decode_text_body(std::string_view bytes, std::string_view content_type);

}  // namespace corvane
