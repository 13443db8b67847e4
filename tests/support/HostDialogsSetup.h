#pragma once
// The host's dialogs (look-ups, dates, phrases, printing) installed on a
// host object as the desktop shell installs them, with their settings and
// print files in a folder of the caller's.

#include <filesystem>
#include <memory>

#include "host/dialogs/HostDialogs.h"
#include "host/lib/HostAutomation.h"

namespace kv::test {

inline std::unique_ptr<HostDialogs> installHostDialogs(const std::shared_ptr<HostAutomation>& host,
                                                       const std::filesystem::path& folder) {
  auto dialogs = std::make_unique<HostDialogs>(host);
  dialogs->userDefFolder = (folder / "install").string();
  dialogs->pdfFolder = QString::fromStdString((folder / "prints").string());
  std::filesystem::create_directories(folder / "install");
  dialogs->install();
  return dialogs;
}

}  // namespace kv::test
