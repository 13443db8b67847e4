#pragma once
// A talus-server process for tests: its own registry file, settings file and
// data folder in a temp folder, started, stopped and killed on demand.

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace kv::test {

class DaemonProcess {
 public:
  struct Options {
    std::string account = "DEMO";      // MainDBName
    std::filesystem::path dataFolder;  // empty: a folder of its own
    std::string extraSettings;         // more KeelsonS.ini lines
    std::string postgresDsn;           // set: the store is this PostgreSQL database
  };
  // Creates the folder and files; does not start the server.
  explicit DaemonProcess(std::string executable)
      : DaemonProcess(std::move(executable), Options{}) {}
  DaemonProcess(std::string executable, Options options);
  ~DaemonProcess();

  // Starts the server and waits until it answers (at most `seconds`).
  void start(int seconds = 30);
  // SIGTERM, then waits for the exit; returns the exit status.
  int stop();
  // SIGKILL, as a crash would.
  void kill();
  bool running() const { return pid_ > 0; }

  int port() const { return port_; }
  pid_t pid() const { return pid_; }
  const std::filesystem::path& folder() const { return dir_; }
  std::filesystem::path dataFolder() const { return data_; }
  std::string log() const;

 private:
  std::string exe_;
  std::filesystem::path dir_;
  std::filesystem::path data_;
  int port_ = 0;
  pid_t pid_ = -1;
};

// A port nobody listens on right now.
int freePort();

}  // namespace kv::test
