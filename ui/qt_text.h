// Our strings are UTF-8 bytes; Qt's widgets take QString.
#pragma once

#include <QString>

#include <string>

namespace tarnel {

inline QString Qs(const std::string& utf8) {
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

}  // namespace tarnel
