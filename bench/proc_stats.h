// What the kernel counts for a process, read from /proc: CPU time on every thread (ns,
// from schedstat), the bytes and calls of its write-family system calls (from io), fields
// of its status (memory, context switches), and its scheduling state.
#pragma once
#include <dirent.h>
#include <sys/types.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace bench {

// The sum over the threads of `pid` of the first number in the file `name` of each task
// (/proc/PID/task/TID/name), after `key` when one is given; -1 when none can be read.
inline long long proc_task_sum(pid_t pid, const char* name, const char* key) {
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  DIR* dir = opendir(tasks.c_str());
  if (dir == nullptr) return -1;
  long long total = 0;
  int read_tasks = 0;
  while (dirent* e = readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    FILE* f = std::fopen((tasks + "/" + e->d_name + "/" + name).c_str(), "r");
    if (f == nullptr) continue;
    char line[256];
    long long value = 0;
    bool found = false;
    while (!found && std::fgets(line, sizeof line, f) != nullptr) {
      const size_t k = key != nullptr ? std::strlen(key) : 0;
      if (key != nullptr && (std::strncmp(line, key, k) != 0 || line[k] != ':')) continue;
      found = std::sscanf(line + (key != nullptr ? k + 1 : 0), "%lld", &value) == 1;
    }
    std::fclose(f);
    if (found) {
      total += value;
      ++read_tasks;
    }
  }
  closedir(dir);
  return read_tasks > 0 ? total : -1;
}

// CPU time of all threads of `pid` in ns (the first field of each task's schedstat); -1
// when it cannot be read (the process is gone).
inline long long proc_cpu_ns(pid_t pid) { return proc_task_sum(pid, "schedstat", nullptr); }

// The voluntary context switches of all threads of `pid`: one each time a thread sleeps
// again after something woke it; -1 when they cannot be read.
inline long long proc_voluntary_switches(pid_t pid) { return proc_task_sum(pid, "status", "voluntary_ctxt_switches"); }

// A number field of /proc/PID/status ("VmRSS", in kB); -1 when it cannot be read.
inline long long proc_status_field(pid_t pid, const char* field) {
  FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
  if (f == nullptr) return -1;
  char line[256];
  long long value = -1;
  const size_t k = std::strlen(field);
  while (std::fgets(line, sizeof line, f) != nullptr) {
    if (std::strncmp(line, field, k) == 0 && line[k] == ':' && std::sscanf(line + k + 1, "%lld", &value) == 1) break;
  }
  std::fclose(f);
  return value;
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
