#pragma once
// The language library (libKvlanguage.so) loaded by name, with its five
// procedures. Found next to the library or program that contains this code
// first, then in the installation folder, then on the loader's search path.

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "language/Kvlanguage.h"

namespace kv {

inline constexpr const char* kLanguageLibrary = "libKvlanguage.so";

class TranslatorError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TTranslator {
 public:
  // Raises TranslatorError "Load Library %s Error!" when the library cannot
  // be loaded and "Get Library Procedure Address Error!" when it lacks
  // GBtoBIG5 or BIG5toGB.
  explicit TTranslator(const std::string& libraryName = kLanguageLibrary);
  ~TTranslator();
  TTranslator(const TTranslator&) = delete;
  TTranslator& operator=(const TTranslator&) = delete;

  // Without its procedure a conversion returns the text unchanged.
  std::string GBtoBIG5(std::string_view text) const;
  std::string BIG5toGB(std::string_view text) const;
  // Candidate forms of one character, preferred first.
  std::vector<std::string> GetBIG5Data(std::string_view character) const;
  std::vector<std::string> GetGBData(std::string_view character) const;
  bool SaveOrder(int direction, const std::string& character, const std::string& preferred) const;

  const std::string& libraryPath() const { return path_; }

  // Where a library of this name is looked for, in order (folders end in "/").
  static std::vector<std::string> searchFolders();
  // The folder of the binary (program or shared library) holding this code.
  static std::string moduleFolder();

 private:
  void* handle_ = nullptr;
  std::string path_;
  KvConvertProc gbToBig5_ = nullptr;
  KvConvertProc big5ToGb_ = nullptr;
  KvCandidatesProc getBig5Data_ = nullptr;
  KvCandidatesProc getGbData_ = nullptr;
  KvSaveOrderProc saveOrder_ = nullptr;
};

}  // namespace kv
