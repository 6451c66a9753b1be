/*
 * Finds the model server's program and runs it as a child process. The search goes through an
 * ordered list of folders and yields a path, which the start function runs as given. The child's
 * exit status is collected on a separate thread, so starting does not wait for the server to end.
 */
#include "ai/server_program.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <string_view>
#include <sys/wait.h>
#include <vector>

#include "base/diag.h"
#include "base/files.h"

// Handed to posix_spawn so that the child gets this process's environment.
extern char** environ;

namespace quillora {
namespace {

constexpr std::string_view kProgramName = "ollama";

std::vector<std::filesystem::path> search_folders(std::span<const std::filesystem::path> fixed_folders) {
  std::vector<std::filesystem::path> folders;
  if (const char* path = std::getenv("PATH")) {
    const std::string_view rest(path);
    std::size_t start = 0;
    while (true) {
      const std::size_t colon = rest.find(':', start);
      // For the last element colon is npos, and the huge length makes substr take the rest.
      // "/a::/b" gives "/a", an empty folder and "/b".
      folders.emplace_back(rest.substr(start, colon - start));
      if (colon == std::string_view::npos) break;
      start = colon + 1;
    }
  }
  folders.insert(folders.end(), fixed_folders.begin(), fixed_folders.end());
  if (const char* home = std::getenv("HOME")) folders.push_back(std::filesystem::path(home) / ".local/bin");
  return folders;
}

// "Description (os error N)", the form the start errors take.
std::string os_error_text(int error_number) {
  return system_error_text(error_number) + " (os error " + std::to_string(error_number) + ")";
}

}  // namespace

std::optional<std::filesystem::path> find_ollama_binary(std::span<const std::filesystem::path> fixed_folders) {
  for (const auto& folder : search_folders(fixed_folders)) {
    // An empty folder yields the bare relative name, looked up in the working folder.
    auto candidate = folder / kProgramName;
    // With an error code, a folder that is missing or cannot be read counts as no match instead of
    // throwing and ending the search.
    std::error_code ec;
    if (std::filesystem::is_regular_file(candidate, ec)) return candidate;
  }
  return std::nullopt;
}

std::expected<pid_t, std::string> start_server_program(const std::filesystem::path& program, Runtime& runtime) {
  posix_spawn_file_actions_t actions;
  // The posix_spawn family returns its error number, so rc is reported and errno is not consulted.
  if (const int rc = posix_spawn_file_actions_init(&actions); rc != 0) return std::unexpected(os_error_text(rc));
  int rc = posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  // Must come after the open: the actions run in order in the child, and this one copies the
  // stdout that already points to /dev/null.
  if (rc == 0) rc = posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  if (rc != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return std::unexpected(os_error_text(rc));
  }

  // argv needs writable char pointers, so both strings are locals that stay alive until
  // posix_spawn has returned.
  std::string program_text = program.string();
  std::string serve = "serve";
  char* argv[] = {program_text.data(), serve.data(), nullptr};
  pid_t pid = 0;
  // posix_spawn, not posix_spawnp: the file found is the one started.
  rc = posix_spawn(&pid, program_text.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return std::unexpected(os_error_text(rc));

  // The server is left to run; its status is collected only so it leaves no zombie.
  auto reaped = runtime.start_detached_thread([pid] {
    int status = 0;
    // A signal can interrupt the wait, in which case it is started again; any other failure ends
    // the thread.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  });
  // Not returned as an error, because the server is already running and the caller still gets its
  // pid.
  if (!reaped) log_line("Could not watch the started model server: " + reaped.error());
  return pid;
}

}  // namespace quillora
