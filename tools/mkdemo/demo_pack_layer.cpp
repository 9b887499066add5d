#include "FilePacker/misc.h"
#include "core/etrace.h"
#include "tools/mkdemo/demo.h"

// The folders the pack layer and the start-up expect beside the packs: the
// plug-in folder (mounted at start-up, empty in the demo) and the loose data
// folder the game writes its own files into.
void demo_write_pack_layer(DemoContext& ctx) {
  for (const char* folder : {"plugins/", "data/"}) {
    std::string host = demo_host_path(ctx, folder);
    if (!misc_make_path(host.c_str())) ETRACE_FATAL("Unable to make the folder %s", host.c_str());
  }
}
