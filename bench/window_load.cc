// kelvor's window for the benchmark: the program's own start-up, which
// prints the wall clock (CLOCK_REALTIME, nanoseconds) when the page has
// loaded and closes the window two seconds later.
#include <cstdio>
#include <ctime>

#include "shell/app.h"

int main() {
  const kelvor::shell::Kuzatuvchi k{[](const kelvor::shell::Oyna& o) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    std::printf("yuklandi %lld\n", static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
    std::fflush(stdout);
    g_timeout_add_seconds(
        2,
        [](gpointer w) -> gboolean {
          gtk_window_close(GTK_WINDOW(w));
          return G_SOURCE_REMOVE;
        },
        o.oyna);
  }};
  return kelvor::shell::ishga_tushir(&k);
}
