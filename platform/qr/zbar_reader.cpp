/*
 * Draws a dot grid into a binary PBM file and runs zbarimg on it in a child process to decode a QR
 * symbol. WritePbm scales each dot to a square of pixels inside a light margin. ReadQrWithZbar
 * then spawns zbarimg with its standard output on a pipe, reads the pipe to the end and waits for
 * the child before judging its exit status.
 */
#include "platform/qr/zbar_reader.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <vector>

#include "platform/core/error.h"

extern char** environ;

namespace platform::qr {
namespace {

void WritePbm(const std::filesystem::path& file, int width, int height,
              const DotReader& dark, int scale, int margin) {
  // Pixel size including the margin on all four sides: 21 dots with margin 4 and scale 3 give (21
  // + 8) x 3 = 87 pixels.
  const int w = (width + 2 * margin) * scale;
  const int h = (height + 2 * margin) * scale;
  std::ofstream out(file, std::ios::binary);
  out << "P4\n" << w << ' ' << h << '\n';
  // P4 rows pack eight pixels to a byte, most significant bit first, padded to a whole byte, so 87
  // pixels take 11 bytes; a set bit is black.
  std::vector<char> row(static_cast<std::size_t>((w + 7) / 8));
  for (int y = 0; y < h; ++y) {
    std::fill(row.begin(), row.end(), 0);
    const int sy = y / scale - margin;
    for (int x = 0; x < w; ++x) {
      const int sx = x / scale - margin;
      if (sx >= 0 && sx < width && sy >= 0 && sy < height && dark(sx, sy)) {
        row[static_cast<std::size_t>(x / 8)] |=
            static_cast<char>(0x80 >> (x % 8));
      }
    }
    out.write(row.data(), static_cast<std::streamsize>(row.size()));
  }
  if (!out) throw core::IoError("cannot write " + file.string());
}

}  // namespace

std::optional<std::string> ReadQrWithZbar(int width, int height,
                                          const DotReader& dark,
                                          const std::filesystem::path& folder,
                                          const std::string& name, int scale,
                                          int margin) {
  const std::filesystem::path file = folder / (name + ".pbm");
  WritePbm(file, width, height, dark, scale, margin);

  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) throw core::IoError("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // In the child, standard output goes to the pipe's write end and the read end is closed, so the
  // parent's reads reach end of file once the child exits; error output is discarded.
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null",
                                   O_WRONLY, 0);
  const std::string path = file.string();
  std::vector<char*> argv = {
      const_cast<char*>("zbarimg"),    const_cast<char*>("--raw"),
      const_cast<char*>("-q"),         const_cast<char*>("-Sbinary"),
      const_cast<char*>(path.c_str()), nullptr};
  pid_t pid = -1;
  const int rc =
      ::posix_spawnp(&pid, "zbarimg", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[1]);
  // posix_spawnp searches PATH; a non-zero result means no child was started, so there is nothing
  // to wait for.
  if (rc != 0) {
    ::close(pipe_fds[0]);
    throw core::IoError("cannot run zbarimg");
  }
  std::string output;
  char buffer[4096];
  while (true) {
    const ssize_t n = ::read(pipe_fds[0], buffer, sizeof buffer);
    if (n > 0) {
      output.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // zbarimg exits 4 when it found no symbol.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || output.empty())
    return std::nullopt;
  // Only one trailing newline is removed, so data that end in a newline keep their own.
  if (output.back() == '\n') output.pop_back();
  return output;
}

}  // namespace platform::qr
