/*
 * Starts a program with its three standard streams on pipes, feeds it the input text, gathers both
 * outputs until they end, and then waits for its exit status. A failure to set up the pipes or
 * start the program throws, while a failure of the program itself shows in the exit code.
 */
#include "testing/run_command.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

namespace pixolt {

namespace test {

CommandResult RunCommand(const std::vector<std::string>& argv, const std::string& stdinText) {
  int inPipe[2], outPipe[2], errPipe[2];
  // Close-on-exec leaves the child only the copies made by dup2 below. If it inherited the write
  // end of its own input, it would never see the end of that input.
  if (pipe2(inPipe, O_CLOEXEC) || pipe2(outPipe, O_CLOEXEC) || pipe2(errPipe, O_CLOEXEC))
    throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, inPipe[0], 0);
  posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
  // The pointers lead into argv's strings, which outlive the call; the list must end with a null
  // pointer.
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  // The first argument is used as a path, without a search through PATH, and the child gets this
  // process's environment.
  const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The child's ends must be closed here, or the reads below would never reach the end of the
  // output.
  close(inPipe[0]);
  close(outPipe[1]);
  close(errPipe[1]);
  if (rc != 0) throw std::runtime_error("cannot start " + argv[0]);
  if (!stdinText.empty()) (void)!write(inPipe[1], stdinText.data(), stdinText.size());
  // Gives the child the end of its input, also when there was no text.
  close(inPipe[1]);
  CommandResult result;
  // Both pipes are watched together, so a child that fills one while the other is silent is not
  // blocked.
  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  int open = 2;
  char buf[4096];
  while (open > 0) {
    if (poll(fds, 2, -1) < 0) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
      const ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n <= 0) {
        close(fds[i].fd);
        // poll skips negative descriptors, so the other stream can go on alone.
        fds[i].fd = -1;
        --open;
      } else {
        (i == 0 ? result.out : result.err).append(buf, static_cast<std::size_t>(n));
      }
    }
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // A death by signal is reported as a shell does: signal 11 gives 139.
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

}  // namespace test

}  // namespace pixolt
