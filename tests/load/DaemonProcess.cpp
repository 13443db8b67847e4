/*
 * Runs a server executable as a child process inside a private temporary folder. The constructor
 * picks a free loopback port and writes a registry.ini and a server ini holding the port, data
 * folder, database type and extra settings. start forks the executable with the environment
 * variable pointing at that registry, sends its stderr to a log file, and waits until the port
 * accepts connections. stop sends SIGTERM and returns the exit status, kill sends SIGKILL, and the
 * destructor kills any running child and removes the folder.
 */
#include "tests/load/DaemonProcess.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace kv::test {

int freePort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose a port, and getsockname reads the number back.
  a.sin_port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    throw std::runtime_error("no free port");
  }
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  int port = ntohs(a.sin_port);
  close(fd);
  return port;
}

namespace {

bool accepts(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  close(fd);
  return ok;
}

}  // namespace

DaemonProcess::DaemonProcess(std::string executable, Options options)
    : exe_(std::move(executable)) {
  std::random_device rd;
  // A random suffix keeps the folders of concurrent instances apart.
  dir_ = std::filesystem::temp_directory_path() / ("talus-test-" + std::to_string(rd()));
  std::filesystem::create_directories(dir_ / "server");
  port_ = freePort();
  // An empty dataFolder places the data inside the temporary folder, which the destructor removes.
  // A given folder is left in place.
  data_ = options.dataFolder.empty() ? dir_ / "data" : options.dataFolder;
  std::ofstream(dir_ / "registry.ini") << "[HKEY_LOCAL_MACHINE\\Software\\KVN\\Keelson]\n"
                                       << "ServerPath=" << (dir_ / "server").string() << "\n";
  // An empty postgresDsn selects SQLITE and leaves out the PgDsn line. extraSettings is appended
  // as it is, so lines without their own header land in the Talus section.
  std::ofstream(dir_ / "server" / "KeelsonS.ini")
      << "[DBE Setting]\n"
      << "MainDBType=" << (options.postgresDsn.empty() ? "SQLITE" : "POSTGRESQL") << "\n"
      << "MainDBName=" << options.account << "\n"
      << "[DBPasswordCtrl]\n"
      << "ServerPort=" << port_ << "\n"
      << "[Talus]\n"
      << "ListenAddress=127.0.0.1\n"
      << "DataFolder=" << data_.string() << "\n"
      << (options.postgresDsn.empty() ? std::string() : "PgDsn=" + options.postgresDsn + "\n")
      << options.extraSettings;
}

DaemonProcess::~DaemonProcess() {
  if (pid_ > 0) kill();
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

void DaemonProcess::start(int seconds) {
  if (pid_ > 0) throw std::logic_error("talus-server already running");
  std::string reg = (dir_ / "registry.ini").string();
  std::string out = (dir_ / "stderr.log").string();
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  // This runs in the child. _exit(127) is reached only if execl fails, and it skips the parent's
  // destructors and atexit handlers.
  if (pid_ == 0) {
    setenv("KEELSON_REGISTRY", reg.c_str(), 1);
    FILE* f = std::freopen(out.c_str(), "a", stderr);
    (void)f;
    execl(exe_.c_str(), exe_.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < until) {
    int status;
    // A child that exits during startup is reaped and reported with its log, instead of waiting
    // out the timeout.
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      throw std::runtime_error("talus-server exited at start: " + log());
    }
    if (accepts(port_)) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // On timeout the child is killed so that it does not outlive the failed start.
  kill();
  throw std::runtime_error("talus-server did not come up: " + log());
}

int DaemonProcess::stop() {
  // Returns -1 when no child is running.
  if (pid_ <= 0) return -1;
  ::kill(pid_, SIGTERM);
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
  // A normal exit gives its code, and a signal gives 128 plus its number; for example, SIGTERM
  // (15) gives 143.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void DaemonProcess::kill() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  int status;
  waitpid(pid_, &status, 0);
  pid_ = -1;
}

// Returns the whole stderr log, or an empty string if the file does not exist.
std::string DaemonProcess::log() const {
  std::ifstream in(dir_ / "stderr.log");
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace kv::test
