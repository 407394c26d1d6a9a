/* A fault for whole-suite tests, preloaded into a program (LD_PRELOAD): the
 * program is killed (SIGKILL) the moment it is about to rename a file over
 * "R1.TXT" whose first line begins with the gate code in $QV_KILL_AT_ANSWER,
 * i.e. after the back-end has done the request's work and before its answer
 * reaches the gateway. Without the variable, rename() is the C library's. */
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
static int StartsWithCode(const char* path, const char* code) {
  char head[16];
  const size_t length = strlen(code);
  if (length == 0 || length + 1 > sizeof head) return 0;
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  const ssize_t got = read(fd, head, length + 1);
  close(fd);
  return got == (ssize_t)(length + 1) && memcmp(head, code, length) == 0 &&
         (head[length] == ' ' || head[length] == '\r');
}

int rename(const char* from, const char* to) {
  static int (*real_rename)(const char*, const char*);
  if (real_rename == NULL) {
    real_rename = (int (*)(const char*, const char*))dlsym(RTLD_NEXT, "rename");
  }
  const char* code = getenv("QV_KILL_AT_ANSWER");
  if (code != NULL && IsAnswerFile(to) && StartsWithCode(from, code)) {
    raise(SIGKILL);
  }
  return real_rename(from, to);
}
