#pragma once
// Small helpers the benchmarks share: memory figures, the raw size of what a
// dataset holds, and the reference join of the demo documents.

#include <dirent.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "platform/dataset/ClientDataSet.h"

namespace kv::bench {

// Bytes of the heap in use (after handing free pages back).
inline size_t heapInUse() {
  malloc_trim(0);
  return mallinfo2().uordblks;
}

// Peak resident set of a process ("self" or a pid), in MB; -1 when unknown.
inline double peakRssMb(const std::string& pid = "self") {
  std::ifstream in("/proc/" + pid + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
  return -1;
}

// Current resident set of a process, in MB; -1 when unknown.
inline double rssMb(const std::string& pid = "self") {
  std::ifstream in("/proc/" + pid + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
  return -1;
}

// CPU seconds a process has used so far (user and system, all threads); 0
// when it is gone.
inline double cpuSecondsOf(long pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  const size_t close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  // Fields after the command name (which may hold blanks): state is field 3,
  // utime and stime are fields 14 and 15.
  std::istringstream rest(stat.substr(close + 2));
  std::string field;
  double ticks = 0;
  for (int i = 3; i <= 15 && rest >> field; ++i)
    if (i >= 14) ticks += std::atof(field.c_str());
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Times the threads of a process gave up the CPU (waiting, or pushed off),
// summed over the threads alive now; 0 when it is gone.
inline long contextSwitchesOf(long pid) {
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  DIR* d = opendir(tasks.c_str());
  if (!d) return 0;
  long sum = 0;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    std::ifstream in(tasks + "/" + e->d_name + "/status");
    std::string line;
    while (std::getline(in, line))
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0 ||
          line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
        sum += std::atol(line.c_str() + line.find(':') + 1);
  }
  closedir(d);
  return sum;
}

// The same for this process, threads that have ended included.
inline long ownContextSwitches() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_nvcsw + u.ru_nivcsw;
}

// Bytes of the values a row holds: a text its bytes, a number 8, a Boolean
// 1, null nothing.
inline size_t rawBytes(const Field& f) {
  if (f.isNull() || f.dataType() == FieldType::DataSet) return 0;
  if (isTextType(f.dataType())) return f.asString().size();
  if (f.dataType() == FieldType::Boolean) return 1;
  return 8;
}

struct RawSize {
  size_t bytes = 0;
  size_t rows = 0;
};

// Raw value bytes of every row of a master dataset and of the lines nested
// in its first nested field (walks both; leaves the master at its end).
inline RawSize rawSizeWithLines(ClientDataSet& master) {
  RawSize r;
  Field* nested = nullptr;
  for (Field* f : master.fields())
    if (f->dataType() == FieldType::DataSet) nested = f;
  ClientDataSet lines("rawLines");
  if (nested) {
    lines.setDataSetField(nested);
    lines.open();
  }
  for (master.first(); !master.eof(); master.next()) {
    ++r.rows;
    for (Field* f : master.fields()) r.bytes += rawBytes(*f);
    if (!nested) continue;
    for (lines.first(); !lines.eof(); lines.next()) {
      ++r.rows;
      for (Field* f : lines.fields()) r.bytes += rawBytes(*f);
    }
  }
  return r;
}

// Every head with its item columns and lines with theirs, in document order:
// what the main provider reads, as one join (the plain-SQLite reference).
inline std::string referenceJoinSql(const std::string& company) {
  return "SELECT H.*, I.MB002, I.MB003, I.MB004, I.MB008, I.MB025, D.*, J.MB002, J.MB003, "
         "J.MB004, J.MB008, J.MB025 FROM BOMMC H LEFT JOIN INVMB I ON I.COMPANY = H.COMPANY AND "
         "I.MB001 = H.CC001 LEFT JOIN BOMMD D ON D.COMPANY = H.COMPANY AND D.CD001 = H.CC001 AND "
         "D.CD002 = H.CC002 LEFT JOIN INVMB J ON J.COMPANY = D.COMPANY AND J.MB001 = D.CD003 "
         "WHERE H.COMPANY = '" +
         company + "' ORDER BY H.CC001, H.CC002, D.CD003";
}

// The sqlite3 command running the reference join into /dev/null.
inline bool runSqlite3Join(const std::string& dbPath, const std::string& company = "KVN01") {
  std::string cmd = "sqlite3 " + dbPath + " \"" + referenceJoinSql(company) + "\" > /dev/null";
  return std::system(cmd.c_str()) == 0;
}

}  // namespace kv::bench
