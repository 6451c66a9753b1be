// The GTK main loop on the test's thread, for the services that work by
// way of it, while the test's script runs on a thread of its own.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <thread>

#include "runtime/runtime.h"

namespace quillora::testing {

inline bool post_to_main(Task task) {
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) {
        (*static_cast<Task*>(data))();
        return G_SOURCE_REMOVE;
      },
      new Task(std::move(task)), [](gpointer data) { delete static_cast<Task*>(data); });
  return true;
}

// Call after gtk_init_check(); returns when `script` has.
inline void run_beside_main_loop(const std::function<void()>& script) {
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  std::thread driver([&] {
    script();
    post_to_main([loop] { g_main_loop_quit(loop); });
  });
  g_main_loop_run(loop);
  driver.join();
  g_main_loop_unref(loop);
}

}  // namespace quillora::testing
