/* A fault for whole-suite tests, preloaded into a program (LD_PRELOAD): the
 * program is killed (SIGKILL) the moment it is about to rename a file over
 * "R1.TXT", or trade its place with "R1.TXT", whose first line begins with
 * the gate code in $QV_KILL_AT_ANSWER, i.e. after the back-end has done the
 * request's work and before its answer reaches the gateway. Without the
 * variable, rename(), renameat() and renameat2() are the C library's. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>

static int IsAnswerFile(const char* path) {
  const char* name = strrchr(path, '/');
  name = name != NULL ? name + 1 : path;
  return strcasecmp(name, "R1.TXT") == 0;
}

/* Whether the file's first bytes are `code` followed by a blank or a line
 * end. */
static int StartsWithCode(int folder, const char* path, const char* code) {
  char head[16];
  const size_t length = strlen(code);
  if (length == 0 || length + 1 > sizeof head) return 0;
  const int fd = openat(folder, path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  const ssize_t got = read(fd, head, length + 1);
  close(fd);
  return got == (ssize_t)(length + 1) && memcmp(head, code, length) == 0 &&
         (head[length] == ' ' || head[length] == '\r');
}

static void KillAtAnswer(int from_folder, const char* from, const char* to) {
  const char* code = getenv("QV_KILL_AT_ANSWER");
  if (code != NULL && IsAnswerFile(to) &&
      StartsWithCode(from_folder, from, code)) {
    raise(SIGKILL);
  }
}

int rename(const char* from, const char* to) {
  static int (*real_rename)(const char*, const char*);
  if (real_rename == NULL) {
    real_rename = (int (*)(const char*, const char*))dlsym(RTLD_NEXT, "rename");
  }
  KillAtAnswer(AT_FDCWD, from, to);
  return real_rename(from, to);
}

int renameat(int from_folder, const char* from, int to_folder, const char* to) {
  static int (*real_renameat)(int, const char*, int, const char*);
  if (real_renameat == NULL) {
    real_renameat = (int (*)(int, const char*, int, const char*))dlsym(
        RTLD_NEXT, "renameat");
  }
  KillAtAnswer(from_folder, from, to);
  return real_renameat(from_folder, from, to_folder, to);
}

int renameat2(int from_folder, const char* from, int to_folder, const char* to,
              unsigned int flags) {
  static int (*real_renameat2)(int, const char*, int, const char*,
                               unsigned int);
  if (real_renameat2 == NULL) {
    real_renameat2 = (int (*)(int, const char*, int, const char*,
                              unsigned int))dlsym(RTLD_NEXT, "renameat2");
  }
  KillAtAnswer(from_folder, from, to);
  return real_renameat2(from_folder, from, to_folder, to, flags);
}
