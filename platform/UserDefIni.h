#pragma once
// TUserDefIni: this workstation's default print format per program and
// document type, in UserDef.ini of the installation folder (section
// VoucherFormatDef): key program + "_" + document type, value the caption
// of the format; "<New>" stands for "no default". The module's print menu
// and the host's print dialog both read and write it, so both use this.
//
// Document types and captions are document values: "=" is written as
// "$EQUAL$" in keys; line breaks, quotes, "%" and blanks at either end are
// written %XX in keys and values, so a value reads back as it was written
// and none can start a line of its own. A write that fails is
// reported as a failure, not as done.

#include <string>
#include <vector>

namespace kv {

class TUserDefIni {
 public:
  static constexpr const char* Section = "VoucherFormatDef";
  static constexpr const char* NoDefault = "<New>";

  // folder: the installation folder (with or without a final "/").
  explicit TUserDefIni(std::string folder);

  const std::string& FileName() const { return path_; }

  std::string GetDefaultFormat(const std::string& programKey, const std::string& docType) const;
  // Writes the default, or removes it for "<New>" (any case); false when
  // the file could not be written.
  bool SetDefaultFormat(const std::string& programKey, const std::string& docType,
                        const std::string& caption);
  bool ClearDefaultFormat(const std::string& programKey, const std::string& docType);

  static std::string KeyOf(const std::string& programKey, const std::string& docType);

  // The section as "key=value" lines (what was read last).
  const std::vector<std::string>& Lines() const { return lines_; }

 private:
  void reload();
  std::string path_;
  std::vector<std::string> lines_;
};

}  // namespace kv
