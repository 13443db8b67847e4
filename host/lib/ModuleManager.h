#pragma once
// Runs programs: finds a program's module library (<PROGRAM>C.so) in the
// work-library folders or beside the shell, loads it, drives its controller
// through the contract in slot order, shows the window modeless or modal,
// and frees the controller once the window is gone. Every failure is a
// result code, never an exception, so ExecWork can hand it to the caller.

#include <QObject>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "module/ControllerContract.h"
#include "platform/Variant.h"

namespace kv {

// Results of running a program, as ExecWork answers them.
enum RunResult : int {
  kRunOk = 0,
  kRunNotRunning = 1,  // an event found no running program to take it
  kRunNoLibrary = -1,
  kRunLoadFailed = -2,
  kRunNoCommonParts = -3,
  kRunRightsError = -4,
  kRunNoRight = -5,
  kRunInitFailed = -6,
  kRunUnexpected = -7,
};

// The user's text for a negative result, with the program's name filled in:
// "[%s]作业程序文档不存在!" and so on; empty for other results.
std::string runResultText(int result, const std::string& programName);

// Who runs the programs: the values of the host parameter array.
struct ProgramIdentity {
  std::string user;
  std::string company;
  std::string dbAccount;
  int64_t hostWindow = 0;
  Variant extra = Variant::array(0, 3);
};

struct RunRequest {
  std::string program;
  // Handed to SetParam when not empty: a text (a where-condition the window
  // opens with) or [text, variant].
  Variant argument;
  int openMode = 0;
  int rights = 0;  // host right bits asked for; 0: the user's own
  Variant modeParam;
  bool modal = false;
};

class ModuleManager : public QObject {
  Q_OBJECT

 public:
  // Answers whether the user may run a program: 0 yes, 2 no such program,
  // 5 no right; throws when the rights cannot be read.
  using RightsCheck = std::function<int(const std::string& program)>;

  struct Running {
    int id = 0;
    std::string program;
    std::string libraryPath;
    std::string title;  // from GetConnectInfo
    bool visible = false;
    TDLLBaseController* controller = nullptr;
  };

  explicit ModuleManager(QObject* parent = nullptr);
  ~ModuleManager() override;

  // Searched in order; the shell adds its own folder last.
  std::vector<std::string> searchFolders;
  Variant hostApp;
  ProgramIdentity identity;
  RightsCheck rightsCheck;
  int userRights = 255;  // host right bits of the user

  // A program code is letters and digits only (it becomes a file name).
  static bool validProgramCode(const std::string& program);
  // The library's path, empty when none of the folders has it.
  std::string findLibrary(const std::string& program) const;

  // Runs a program; for a modal run the window's return value goes to
  // `modalResult` when given.
  int run(const RunRequest& request, Variant* modalResult = nullptr);
  // Hands a value to the running windows of a program (SetParam) and brings
  // the first to the front: kRunOk, or kRunNotRunning.
  int sendEvent(const std::string& program, const Variant& value);

  const std::vector<Running>& running() const { return running_; }
  bool activate(int id);
  bool close(int id);
  void closeAll();

 signals:
  void runningChanged();
  void workEvent(QString program, QString value);

 private:
  static void onNotify(void* data, int code, TDLLBaseController* controller);
  void notified(int code, TDLLBaseController* controller);
  void release(int id);
  void* libraryHandle(const std::string& path, int& result);
  Running* byController(TDLLBaseController* c);

  std::vector<Running> running_;
  std::map<std::string, void*> libraries_;
  int nextId_ = 1;
};

}  // namespace kv
