// What the kernel counts for a process, read from /proc: CPU time on every thread (ns,
// from schedstat), the bytes and calls of its write-family system calls (from io), and
// its scheduling state.
#pragma once
#include <dirent.h>
#include <sys/types.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace bench {

// CPU time of all threads of `pid` in ns (the first field of each task's schedstat); -1
// when it cannot be read (the process is gone).
inline long long proc_cpu_ns(pid_t pid) {
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  DIR* dir = opendir(tasks.c_str());
  if (dir == nullptr) return -1;
  long long total = 0;
  int read_tasks = 0;
  while (dirent* e = readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    FILE* f = std::fopen((tasks + "/" + e->d_name + "/schedstat").c_str(), "r");
    if (f == nullptr) continue;
    long long ns = 0;
    if (std::fscanf(f, "%lld", &ns) == 1) {
      total += ns;
      ++read_tasks;
    }
    std::fclose(f);
  }
  closedir(dir);
  return read_tasks > 0 ? total : -1;
}

// One field of /proc/PID/io ("wchar", "syscw", ...); -1 when it cannot be read.
inline long long proc_io_field(pid_t pid, const char* field) {
  FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/io").c_str(), "r");
  if (f == nullptr) return -1;
  char name[64];
  long long value = -1, v = 0;
  while (std::fscanf(f, "%63[^:]: %lld\n", name, &v) == 2) {
    if (std::strcmp(name, field) == 0) value = v;
  }
  std::fclose(f);
  return value;
}

// The bytes `pid` has handed to write-family calls (to its terminal, when it writes nothing else).
inline long long proc_written_bytes(pid_t pid) { return proc_io_field(pid, "wchar"); }

// The state letter of /proc/PID/stat (R, S, D, Z, ...); 0 when it cannot be read.
inline char proc_state(pid_t pid) {
  FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
  if (f == nullptr) return 0;
  char buf[512];
  const size_t n = std::fread(buf, 1, sizeof buf - 1, f);
  std::fclose(f);
  buf[n] = '\0';
  const char* close = std::strrchr(buf, ')');  // the command name may hold blanks
  return close != nullptr && close[1] == ' ' ? close[2] : 0;
}

}  // namespace bench
