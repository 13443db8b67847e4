#pragma once
// UserDef.ini of the installation folder, section VoucherFormatDef: the
// default voucher format of this computer per program key and document
// type. Key = upper-case program key + "_" + document type with "=" written
// "$EQUAL$"; value = the format's caption. "<New>" stands for no default.

#include <string>

#include "platform/IniFile.h"

namespace kv {

class UserDefIni {
 public:
  // The file in `folder` (the installation folder when empty).
  explicit UserDefIni(std::string folder = {});

  std::string GetDefaultFormat(const std::string& programKey, const std::string& docType) const;
  // Writes the default; "<New>" (any case) removes it. False when the file
  // cannot be written.
  bool SetDefaultFormat(const std::string& programKey, const std::string& docType,
                        const std::string& caption);
  bool ClearDefaultFormat(const std::string& programKey, const std::string& docType);
  const std::string& path() const { return path_; }

  static std::string keyOf(const std::string& programKey, const std::string& docType);

 private:
  std::string path_;
  IniFile ini_;
};

}  // namespace kv
