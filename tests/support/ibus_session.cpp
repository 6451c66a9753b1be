#include "support/ibus_session.h"

#include <cstdlib>
#include <filesystem>

#include "support/eventually.h"

namespace quillora::testing {

std::string ibus_engine_in_use() {
  ChildProcess ibus({"ibus", "engine"}, true);
  const auto name = ibus.read_line(std::chrono::seconds(60));
  ibus.wait();
  return name.value_or("");
}

bool pick_ibus_engine(const std::string& name) {
  const bool picked = ChildProcess({"ibus", "engine", name}).wait() == 0;
  // The command also sets the engine's keyboard layout, as a panel would:
  // the session keeps its own.
  set_session_layouts();
  return picked;
}

void IbusSessionEnvironment::SetUp() {
  // A window manager that talks to the daemon through XIM hangs when the
  // daemon restarts: it starts before XMODIFIERS is set.
  ::unsetenv("XMODIFIERS");
  desktop_.SetUp();
  if (::testing::Test::HasFatalFailure()) return;
  // The daemon writes its address under the configuration folder, its
  // socket and caches under the cache folder: the session's own, so that
  // sessions in parallel never meet and the user's own settings stay
  // untouched.
  for (const auto& [variable, name] : {std::pair{"XDG_CONFIG_HOME", "config"}, std::pair{"XDG_CACHE_HOME", "cache"}}) {
    const auto folder = desktop_.runtime_folder() / name;
    std::filesystem::create_directories(folder);
    ::setenv(variable, folder.c_str(), 1);
  }
  ::unsetenv("IBUS_ADDRESS");
  // The daemon ends when its parent does: that is this process, which
  // lives as long as the session.
  daemon_ = std::make_unique<ChildProcess>(std::vector<std::string>{"ibus-daemon", "--xim", "--panel=disable"});
  ASSERT_TRUE(eventually([] { return pick_ibus_engine(kUsEngine); })) << "ibus-daemon did not start";
  ::setenv("GTK_IM_MODULE", "ibus", 1);
  ::setenv("QT_IM_MODULE", "ibus", 1);
  ::setenv("XMODIFIERS", "@im=ibus", 1);
}

void IbusSessionEnvironment::TearDown() {
  daemon_.reset();
  desktop_.TearDown();
}

}  // namespace quillora::testing
